// The EXIF analysis of one TIFF block: the JPEG segment walk that finds the block in a JPEG,
// the walk of its image file directories into four tag maps, the pictures those directories
// describe (thumbnails, previews, strips), their orientation agreement and the choice among
// them. Everything reads untrusted bytes in place; every read is bounded by the data it walks.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

// ---- JPEG segment walk ----

// The segment layout of one JPEG held in memory. Zero-filled by the caller; the walk only sets.
struct TJpegInfo {
    const uint8_t *Data = nullptr;
    uint64_t Size = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint32_t Precision = 0;
    uint32_t Components = 0;
    QString FileName;
    const uint8_t *Soi = nullptr;
    const uint8_t *App0 = nullptr;     // last APP0
    const uint8_t *App1Exif = nullptr; // first APP1 "Exif\0\0"
    const uint8_t *Sof0 = nullptr;     // last of each SOF kind
    const uint8_t *Sof1 = nullptr;
    const uint8_t *Sof2 = nullptr;
    const uint8_t *Sos = nullptr; // only when it is the first marker after SOI
    const uint8_t *Eoi = nullptr;
    // false: an out-of-data failure is not logged (a caller that retries with more data).
    bool LogFailures = true;

    // 0 when the walk reached the start of scan, 1 otherwise; flags bit 0 reads the frame size.
    // Failures are logged here and never thrown.
    int32_t AnalyseData(const uint8_t *data, uint64_t size, const QString &fileName, uint8_t flags);
    int32_t WalkMarkers(uint8_t flags);
    // Throws ExceptionEx "Exif Out of data!" when count bytes at offset lie outside the data.
    void CheckOutOfData(uint64_t offset, uint64_t count) const;
};

constexpr int kJpegMaxSegments = 1001;

// ---- Embedded pictures ----

enum class ePictureState : int32_t {
    Undefined = 0,
    UsableImage = 1,
    UnusableImage = 2,
    OnlyData = 3
};

// One directory entry with its fields in host order; the value field as decoded (see ReadIFD).
struct TDirEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint32_t Value = 0;
};

class TExifData;

struct TExifPicture {
    uint32_t DirTag = 0;
    uint32_t DirIndex = 0;
    uint32_t JpegOffset = 0;
    uint32_t JpegLength = 0;
    uint16_t BitsPerSample = 0;
    uint16_t SamplesPerPixel = 0;
    uint16_t Compression = 0;
    uint16_t Photometric = 0;
    uint16_t PlanarConfig = 0;
    uint16_t Orientation = 0;
    bool OrientationImplicit = false;
    TDirEntry JpegTablesEntry;
    TDirEntry StripOffsetsEntry;
    TDirEntry StripByteCountsEntry;
    ePictureState State = ePictureState::Undefined;
    int32_t Width = 0;
    int32_t Height = 0;
    uint32_t BitsPerPixel = 0;
    const uint8_t *JpegData = nullptr;
    const uint8_t *RawData = nullptr;
    uint32_t DataLength = 0;
    std::unique_ptr<std::vector<uint8_t>> Stream; // joined strips

    // Classifies the directory's picture; exif gives the block, its size and byte order.
    void LocateData(const TExifData &exif);
    // Appends every strip to Stream; null when a strip lies outside the block or the strips
    // together are larger than the block.
    const uint8_t *JoinStrips(const TExifData &exif);
    bool AnalyseJpeg(int32_t *width, int32_t *height, uint32_t *bits) const;
    int32_t GetAngle() const;
    // 0 loaded, 1 no image data, 2 the data did not decode. image is changed only on success.
    int32_t LoadInto(QImage &image) const;
};

// ---- The analysis ----

struct TRational {
    uint32_t Num = 0;
    uint32_t Den = 0;
};

enum : uint16_t { kGpsLongitudeKey = 0x5001, kGpsLatitudeKey = 0x5002, kGpsAltitudeKey = 0x5003 };

class TExifData {
public:
    TExifData() = default;
    TExifData(const TExifData &) = delete;
    TExifData &operator=(const TExifData &) = delete;

    // Reads the block; 0 or 1. Failures are logged here (never thrown); what was read before
    // stays. magic: 42 for TIFF, 0x4F52 / 0x5352 for two raw kinds.
    int32_t AnalyseData(const uint8_t *block, uint64_t size, uint16_t magic,
                        const QString &fileName, uint32_t formatCode = 0);
    int32_t ReadTiffBlock(const uint8_t *block, uint64_t size, uint16_t magic);
    // Throws "Exif Out of data!" unless count bytes at p lie inside the block.
    void CheckOutOfData(const uint8_t *p, uint64_t count) const;

    QString GetTagText(uint16_t tag, bool *found = nullptr) const;
    int64_t GetTagInteger(uint16_t tag, bool *found = nullptr) const;
    TRational GetTagRational(uint16_t tag, bool *found = nullptr) const;
    float GetTagFloat(uint16_t tag, bool *found = nullptr) const;

    bool ResolvePictureOrientations(int32_t *orientation, uint8_t *orientationClass, int32_t *width,
                                    int32_t *height);
    TExifPicture *FindPicture(int32_t minWidth, int32_t minHeight, int kind,
                              int64_t areaLimit) const;
    TExifPicture *FindPictureInRange(int32_t minWidth, int32_t minHeight, bool largest,
                                     int32_t maxWidth, int32_t maxHeight) const;
    TExifPicture *AddJpegPicture(const uint8_t *data, uint64_t length);
    QByteArray GetMakeModel() const;
    // One line per map entry and picture; the same for II and MM forms of one block.
    QString Dump() const;

    QString FileName;
    const uint8_t *Block = nullptr;
    uint64_t BlockSize = 0;
    bool LittleEndian = false;
    std::map<uint16_t, QString> TextTags;
    std::map<uint16_t, int64_t> IntTags;
    std::map<uint16_t, TRational> RationalTags;
    std::map<uint16_t, float> FloatTags;
    int32_t MainWidth = 0;
    int32_t MainHeight = 0;
    int32_t Orientation = 0;
    uint32_t BitsPerSample = 0;
    uint32_t SamplesPerPixel = 0;
    uint8_t OrientationClass = 255;
    bool PicturesConsistent = false;
    QByteArray Make;
    QByteArray Model;
    // GPS working values.
    bool LatitudePresent = false, LongitudePresent = false, AltitudePresent = false;
    char LatitudeRef = 0, LongitudeRef = 0;
    float LatDeg = 0, LatMin = 0, LatSec = 0, LonDeg = 0, LonMin = 0, LonSec = 0;
    uint32_t AltitudeRef = 0;
    int32_t AltitudeMetres = 0;
    std::vector<std::unique_ptr<TExifPicture>> Pictures;

    // Walk bookkeeping: directories on the current path and directories walked in all.
    std::vector<const uint8_t *> WalkPath;
    int DirectoriesWalked = 0;
};

// Directories nested deeper than this, or more directories than kExifMaxDirectories in one
// analysis, end the walk with "Exif Dead loop!".
constexpr int kExifMaxDepth = 16;
constexpr int kExifMaxDirectories = 512;
constexpr uint32_t kExifMaxEntries = 1000;

// Walks one directory at dir (inside exif's block); returns its declared entry count. Throws
// ExceptionEx on failure after logging it.
uint16_t ReadIFD(TExifData &exif, const uint8_t *dir, uint16_t dirTag, uint16_t orientation,
                 uint32_t index, int depth = 0);
