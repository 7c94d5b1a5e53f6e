// The EXIF reader of one image file: recognises the container (JPEG, TIFF, PSD, camera raw),
// finds the TIFF block that carries the EXIF data and analyses it, then answers for size,
// bits, orientation, make and model and the embedded pictures. One object per file and thread.
#pragma once

#include "media/metadata/ExifData.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class TMemoryMappedFile;
namespace platform {
class TFileEnds;
}

class TExif {
public:
    TExif();
    ~TExif();
    TExif(const TExif &) = delete;
    TExif &operator=(const TExif &) = delete;

    // 0, or 1 when the file can't be opened (logged). Reads the file's head; Analyse reads the
    // rest only when the container needs it.
    int32_t Open(const QString &path);
    // 0 success (also for a format without metadata), nonzero failure (logged).
    int32_t Analyse();
    // The container walk over data already in memory (tests, fuzzing, PSD resources).
    int32_t AnalyseStep1(const uint8_t *data, uint64_t size);

    void GetDimensions(int32_t &width, int32_t &height) const;
    int32_t GetBitsPerPixel() const;
    int32_t GetOrientation() const;
    int32_t GetAngle() const;
    QByteArray GetSummaryText() const;
    bool HasUsablePicture() const;
    TExifPicture *GetSmallestPicture(int kind) const;
    TExifPicture *FindPicture(int32_t minWidth, int32_t minHeight, int kind,
                              int64_t areaLimit) const;
    TExifPicture *FindPictureInRange(int32_t minWidth, int32_t minHeight, bool largest,
                                     int32_t maxWidth, int32_t maxHeight) const;

    const TExifData *Data() const { return FAnalysis.get(); }
    uint32_t DetectionCode() const { return FDetection; }

private:
    int32_t AnalyseContainer(const uint8_t *data, uint64_t size);
    int32_t AnalyseBlock(const uint8_t *block, int64_t size, uint16_t magic, const uint8_t *data,
                         uint64_t dataSize);
    bool MapWhole();

    QString FFileName;
    std::unique_ptr<TMemoryMappedFile> FFile;
    std::unique_ptr<platform::TFileEnds> FEnds; // the "whole" file: its head and tail
    const uint8_t *FData = nullptr;
    uint64_t FSize = 0;
    bool FWhole = false; // FData holds the whole file
    uint32_t FDetection = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FBits = 0;
    std::unique_ptr<TExifData> FAnalysis;
};

// The rotation angle (0, 90, 180, 270) of an image file from its EXIF orientation; 0 when the
// file has none or can't be read.
int32_t GetExifAngle(const QString &path);

// Bytes of the file's head read first; enough for the EXIF segment of almost every JPEG.
constexpr uint64_t kExifHeadBytes = 4 * 65536;
// Of a container read "whole" (TIFF, PSD, most raw files), the bytes read at each end.
constexpr uint64_t kExifEdgeBytes = uint64_t(32) << 20;
