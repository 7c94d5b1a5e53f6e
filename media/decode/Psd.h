// What the program needs of a Photoshop document without decoding its layers: the picture's
// size and bit depth, the EXIF block among its image resources (handed to the EXIF reader) and
// the embedded JPEG thumbnail that stands in for the picture. Every read is bounded by the data.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class TExifData;
class TBitmapEx;

class TPsd {
public:
    explicit TPsd(TExifData *exif = nullptr) : Exif(exif) {}
    TPsd(const TPsd &) = delete;
    TPsd &operator=(const TPsd &) = delete;

    // Reads the header and the image resources of the file (never the pixel data). Throws
    // ExceptionEx when the file cannot be read.
    int Open(const QString &path);
    // Parses a block held by the caller, which must outlive the use of the fields.
    int AnalyseData(const uint8_t *data, uint64_t size, const QString &fileName);
    // 0 parsed; 1 no data; 2 not a PSD of version 1.
    int Parse();
    // 1 no thumbnail; 0 loaded into bitmap; 2 the JPEG reader refused it.
    int LoadThumbnail(TBitmapEx &bitmap) const;

    QString FileName;
    uint64_t DataSize = 0;
    const uint8_t *Data = nullptr;
    TExifData *Exif = nullptr;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint16_t Depth = 0;
    const uint8_t *Thumbnail = nullptr;
    uint32_t ThumbnailSize = 0;
    // Blocks of the resource section walked by the last parse (for tests and reports).
    int ResourceBlocks = 0;

private:
    QByteArray Own;
};
