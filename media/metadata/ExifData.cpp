/*
 * Parses TIFF-structured EXIF blocks and the JPEG segment headers that lead to them. TJpegInfo
 * walks a JPEG's markers up to the start of scan, recording the frame size and the first Exif APP1
 * segment. TExifData::ReadTiffBlock follows the chain of top-level directories; ReadIFD and
 * WalkEntries decode each entry into the typed tag maps and GPS fields, recurse into
 * sub-directories, and fill one TExifPicture per directory, whose LocateData then finds its pixel
 * or JPEG data. After the walk, ResolvePictureOrientations checks that the pictures agree and
 * assigns implied orientations, which the picture searches rely on. Bounds checks throw, and
 * AnalyseData turns the throw into result 1.
 */
#include "media/metadata/ExifData.h"
#include "media/decode/ImageLimits.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "core/TextConv.h"
#include "media/metadata/ExifTagNames.h"
#include "media/metadata/MediaInfo.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString kUnit = QStringLiteral("MetadataImage");

inline uint16_t Be16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint16_t Le16(const uint8_t *p) {
    return uint16_t(p[1] << 8 | p[0]);
}
inline uint32_t Be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

void LogException(const ExceptionEx &e) {
    if (gLogs) gLogs->LogExceptionEx(e);
}

// 8-bit tag text in the Windows-1252 code page the files of this kind are written in.
QString AnsiText(const QByteArray &bytes) {
    // Bytes below 0x80 read the same in Latin-1, so the code-page conversion runs only when some
    // byte is 0x80 or higher.
    for (char c : bytes)
        if (uint8_t(c) >= 0x80) return platform::CodePageToUnicode(bytes, 1252);
    return QString::fromLatin1(bytes);
}

} // namespace

// ---- JPEG segment walk ----

void TJpegInfo::CheckOutOfData(uint64_t offset, uint64_t count) const {
    // count is compared with the bytes left after offset, rather than offset + count with Size, so
    // the sum can't overflow.
    if (offset > Size || count > Size - offset)
        throw ExceptionEx(kUnit, 46, QStringLiteral("CheckOutOfData"),
                          QStringLiteral("Exif Out of data!"), llWarning,
                          QStringLiteral("Filename=") + FileName, -1);
}

int32_t TJpegInfo::WalkMarkers(uint8_t flags) {
    Soi = Data;
    CheckOutOfData(0, 2);
    // Soi points at the start of the data, which must hold FF D8.
    if (Data[0] != 0xFF || Data[1] != 0xD8) return 1;
    uint64_t off = 2;
    // Fill bytes (a run of FF) may stand before any marker code.
    auto skipFill = [&] {
        // Each step requires two readable bytes, so a run of FF bytes reaching the end throws
        // rather than reading past it. The run stops on the last FF, which forms the marker with
        // the byte after it.
        for (;;) {
            CheckOutOfData(off, 2);
            if (Data[off] == 0xFF && Data[off + 1] == 0xFF)
                ++off;
            else
                return;
        }
    };
    skipFill();
    int counter = 0;
    for (;;) {
        const uint8_t *seg = Data + off;
        const uint16_t marker = Be16(seg);
        // skipFill already checked the marker's two bytes; the 2-byte length comes next.
        CheckOutOfData(off + 2, 2);
        const uint32_t length = Be16(seg + 2);
        auto readFrame = [&] {
            // The frame is read only when bit 0 of flags is set. Precision, height, width and
            // component count lie at segment offsets 4 to 9.
            if (!(flags & 1)) return;
            CheckOutOfData(off + 4, 6);
            Precision = seg[4];
            Height = Be16(seg + 5);
            Width = Be16(seg + 7);
            Components = seg[9];
        };
        switch (marker) {
        case 0xFFC0:
            // Only these two frame kinds set the size. If a file has both, the later one wins.
            Sof0 = seg;
            readFrame();
            break;
        case 0xFFC1: Sof1 = seg; break;
        case 0xFFC2:
            Sof2 = seg;
            readFrame();
            break;
        case 0xFFD9: Eoi = seg; break;
        case 0xFFDA: Sos = seg; break;
        case 0xFFE0: App0 = seg; break;
        case 0xFFE1:
            // Only the first APP1 segment whose payload starts with the Exif identifier is kept.
            if (!App1Exif) {
                CheckOutOfData(off + 4, 6);
                if (std::memcmp(seg + 4, "Exif\0\0", 6) == 0) App1Exif = seg;
            }
            break;
        default: break;
        }
        // The length counts its own two bytes but not the marker, hence the + 2. A length of 16 at
        // offset 2 moves the walk to offset 20.
        off += uint64_t(length) + 2;
        skipFill();
        // After kJpegMaxSegments segments without a start of scan, the walk gives up with 1.
        if (++counter > kJpegMaxSegments) return 1;
        // Success means reaching the start of scan. The entropy-coded data after it is never
        // walked, so an end marker is recorded only when it comes earlier.
        if (Be16(Data + off) == 0xFFDA) return 0;
    }
}

int32_t TJpegInfo::AnalyseData(const uint8_t *data, uint64_t size, const QString &fileName,
                               uint8_t flags) {
    Data = data;
    // A null pointer counts as empty data, so the first bounds check throws and the result is 1.
    Size = data ? size : 0;
    FileName = fileName;
    try {
        return WalkMarkers(flags);
    } catch (const ExceptionEx &e) {
        // Out-of-data errors are logged only when LogFailures is set; any other exception is
        // always logged.
        if (LogFailures) LogException(e);
    } catch (const std::exception &e) {
        if (gLogs)
            gLogs->LogException(kUnit, 246, QStringLiteral("AnalyseData"), e, llError,
                                QStringLiteral("Filename=") + FileName);
    }
    return 1;
}

// ---- Embedded pictures ----

namespace {

uint32_t ElementSize(uint16_t type) {
    // Bytes per element for the integer-like TIFF types the strip entries may use. Every other
    // type gives 0.
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11: return 4;
    default: return 0;
    }
}

// Element i of a strip entry; false when it lies outside the block.
bool StripElement(const TExifData &exif, const TDirEntry &e, uint32_t i, uint32_t &value) {
    const uint32_t size = ElementSize(e.Type);
    value = 0;
    // An element of unknown size reads as 0 but still counts as found.
    if (size == 0) return true;
    // Up to 4 bytes of elements sit inline, already in element order after DecodeEntry. Two shorts
    // 0x0010 and 0x0020 give Value 0x00200010, so element 1 is 0x0020. A long fits only as element
    // 0.
    if (uint64_t(e.Count) * size <= 4) {
        if (uint64_t(i + 1) * size > 4) return false;
        value = size == 4 ? e.Value : (e.Value >> (8 * size * i)) & (size == 2 ? 0xFFFFu : 0xFFu);
        return true;
    }
    // Otherwise Value is an offset from the block start, and the whole element must lie inside the
    // block.
    const uint64_t at = uint64_t(e.Value) + uint64_t(i) * size;
    if (at > exif.BlockSize || size > exif.BlockSize - at) return false;
    const uint8_t *p = exif.Block + at;
    if (size == 1)
        value = p[0];
    else if (size == 2)
        value = exif.LittleEndian ? Le16(p) : Be16(p);
    else
        value = exif.LittleEndian ? Le32(p) : Be32(p);
    return true;
}

bool InBlock(const TExifData &exif, uint64_t offset, uint64_t length) {
    // offset + length is never computed, so a huge length can't wrap around.
    return offset <= exif.BlockSize && length <= exif.BlockSize - offset;
}

} // namespace

namespace {
// Ceiling on the joined strips of one picture: 32 MiB.
constexpr uint64_t kJoinedStripsMax = uint64_t(32) << 20;
} // namespace

const uint8_t *TExifPicture::JoinStrips(const TExifData &exif) {
    // Concatenates the strips into Stream in two passes. The first sums their lengths to refuse
    // oversized pictures and to size the reservation; the second copies.
    if (!Stream) Stream = std::make_unique<std::vector<uint8_t>>();
    const uint32_t n = StripOffsetsEntry.Count;
    // The strips of one picture can't together be larger than the block they lie in.
    uint64_t total = 0;
    // The sizing pass stops at the first strip it can't read, and the copy pass then returns null
    // at that same strip.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t count = 0, offset = 0;
        if (!StripElement(exif, StripByteCountsEntry, i, count) ||
            !StripElement(exif, StripOffsetsEntry, i, offset) || !InBlock(exif, offset, count))
            break;
        total += count;
        // A picture this large is the file's main image, not a preview: it is decoded by the
        // image readers, never copied here.
        if (total > exif.BlockSize || total > kJoinedStripsMax) return nullptr;
    }
    // Space is reserved only for an empty stream. Content already in Stream is appended to, and
    // the size check below counts it.
    if (Stream->empty()) Stream->reserve(size_t(std::min<uint64_t>(total, exif.BlockSize)));
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t count = 0, offset = 0;
        if (!StripElement(exif, StripByteCountsEntry, i, count) ||
            !StripElement(exif, StripOffsetsEntry, i, offset) || !InBlock(exif, offset, count))
            return nullptr;
        // The running size, including anything already in Stream, may never exceed the block.
        if (Stream->size() + count > exif.BlockSize) return nullptr;
        Stream->insert(Stream->end(), exif.Block + offset, exif.Block + offset + count);
    }
    return Stream->data();
}

bool TExifPicture::AnalyseJpeg(int32_t *width, int32_t *height, uint32_t *bits) const {
    // Only data that starts with FF D8 FF is analysed as JPEG.
    if (!JpegData || DataLength < 3 || JpegData[0] != 0xFF || JpegData[1] != 0xD8 ||
        JpegData[2] != 0xFF)
        return false;
    TJpegInfo info;
    const bool wanted = width || height || bits;
    // Frame fields are parsed only when some output is wanted. The walk's own result is not used;
    // the frame pointers decide the answer.
    info.AnalyseData(JpegData, DataLength, QString(), wanted ? 1 : 0);
    if (width) *width = info.Width;
    if (height) *height = info.Height;
    if (bits) *bits = info.Precision * info.Components;
    // True when a baseline or progressive frame was found, even if the walk failed after it.
    return info.Sof0 || info.Sof2;
}

void TExifPicture::LocateData(const TExifData &exif) {
    // Pictures stored as separate planes per component are refused.
    if (PlanarConfig == 2) {
        State = ePictureState::UnusableImage;
        return;
    }
    const bool stripsPresent =
        StripOffsetsEntry.Tag == 0x0111 && StripByteCountsEntry.Tag == 0x0117;
    const bool joinable =
        StripOffsetsEntry.Count >= 2 && StripOffsetsEntry.Count == StripByteCountsEntry.Count;
    uint32_t c = Compression;
    // A picture without a compression value but with a JPEG offset and length is handled as
    // compression 6.
    if (c == 0 && JpegOffset && JpegLength) c = 6;
    const int64_t area = int64_t(Width) * Height;
    switch (c) {
    case 0:
        // Without data, the picture keeps OnlyData when it has a size or an orientation, and
        // Undefined otherwise; ReadIFD drops Undefined pictures.
        State =
            (Width && Height) || Orientation ? ePictureState::OnlyData : ePictureState::Undefined;
        return;
    case 1: {
        // Uncompressed data is accepted only with photometric 2, 8-bit samples, and 1, 3 or 4
        // samples per pixel.
        if (Photometric != 2 || BitsPerSample != 8 ||
            (SamplesPerPixel != 1 && SamplesPerPixel != 3 && SamplesPerPixel != 4)) {
            State = ePictureState::UnusableImage;
            return;
        }
        // The data is looked for first at the JPEG offset and length, then in the strips: several
        // strips with matching counts are joined, and a single strip is used in place.
        if (JpegOffset && JpegLength) {
            if (InBlock(exif, JpegOffset, JpegLength)) {
                RawData = exif.Block + JpegOffset;
                DataLength = JpegLength;
            }
        } else if (stripsPresent) {
            if (joinable) {
                RawData = JoinStrips(exif);
                DataLength = RawData ? uint32_t(Stream->size()) : 0;
            } else if (InBlock(exif, StripOffsetsEntry.Value, StripByteCountsEntry.Value)) {
                RawData = exif.Block + StripOffsetsEntry.Value;
                DataLength = StripByteCountsEntry.Value;
            }
        }
        // If no data was located, the state stays as it was.
        if (!RawData) return;
        if (area <= 0) {
            // Nothing to draw: a picture without a size can't be used.
            State = ePictureState::UnusableImage;
            return;
        }
        // Depth comes from the data size. A 160x120 picture with 57600 bytes gives 57600 * 8 /
        // 19200 = 24 bits per pixel, and it is usable because 57600 divides evenly by 19200.
        BitsPerPixel = uint32_t(uint64_t(DataLength) * 8 / uint64_t(area));
        State = uint64_t(DataLength) % uint64_t(area) == 0 ? ePictureState::UsableImage
                                                           : ePictureState::UnusableImage;
        return;
    }
    case 6:
    case 7: {
        if (c == 7) {
            // Compression 7 requires photometric 6 and nonzero strip entries, and is refused when
            // a JPEG tables entry with a value is present.
            if (Photometric != 6 || !stripsPresent || !StripOffsetsEntry.Value ||
                !StripByteCountsEntry.Value) {
                State = ePictureState::UnusableImage;
                return;
            }
            if (JpegTablesEntry.Tag == 0x015B && JpegTablesEntry.Value) {
                State = ePictureState::UnusableImage;
                return;
            }
            JoinStrips(exif);
            // JpegData takes Stream's contents whatever JoinStrips returned. AnalyseJpeg below
            // decides whether they form a usable JPEG.
            JpegData = Stream->data();
            DataLength = uint32_t(Stream->size());
        } else if (JpegOffset && JpegLength) {
            if (InBlock(exif, JpegOffset, JpegLength)) {
                JpegData = exif.Block + JpegOffset;
                DataLength = JpegLength;
            }
        } else if (stripsPresent && StripOffsetsEntry.Value && StripByteCountsEntry.Value) {
            if (joinable) {
                JpegData = JoinStrips(exif);
                DataLength = JpegData ? uint32_t(Stream->size()) : 0;
            } else if (InBlock(exif, StripOffsetsEntry.Value, StripByteCountsEntry.Value)) {
                JpegData = exif.Block + StripOffsetsEntry.Value;
                DataLength = StripByteCountsEntry.Value;
            }
        } else {
            State = ePictureState::UnusableImage;
            return;
        }
        // A found frame's size and depth replace the directory's values. The picture is usable
        // only with a found frame and a nonzero size.
        int32_t w = Width, h = Height;
        uint32_t bits = BitsPerPixel;
        const bool ok = AnalyseJpeg(&w, &h, &bits);
        if (ok) {
            Width = w;
            Height = h;
            BitsPerPixel = bits;
        }
        State = ok && Width && Height ? ePictureState::UsableImage : ePictureState::UnusableImage;
        return;
    }
    default: State = ePictureState::UnusableImage; return;
    }
}

int32_t TExifPicture::GetAngle() const {
    return OrientationToAngle(uint8_t(Orientation), false);
}

int32_t TExifPicture::LoadInto(QImage &image) const {
    if (JpegData) {
        QImage decoded;
        // A decode failure gives 2 and leaves image unchanged.
        if (!DecodePictureInMemory(JpegData, DataLength, "JPG", decoded)) return 2;
        image = std::move(decoded);
        return 0;
    }
    // 1 means neither JPEG nor raw data was located.
    if (!RawData) return 1;
    const int64_t area = int64_t(Width) * Height;
    // Depth is recomputed from the data as in LocateData. 32, 24 and 8 bits map to RGBA, RGB and
    // greyscale; any other depth gives a null image with result 0.
    const uint32_t bits = area > 0 ? uint32_t(uint64_t(DataLength) * 8 / uint64_t(area)) : 0;
    QImage::Format format = QImage::Format_Invalid;
    int bytes = 0;
    switch (bits) {
    case 32:
        format = QImage::Format_RGBA8888; // rows stored R, G, B, A
        bytes = 4;
        break;
    case 24:
        format = QImage::Format_RGB888; // rows stored R, G, B
        bytes = 3;
        break;
    case 8:
        format = QImage::Format_Grayscale8;
        bytes = 1;
        break;
    default: break;
    }
    if (format == QImage::Format_Invalid || Width <= 0 || Height <= 0) {
        image = QImage();
        return 0;
    }
    // Rows may carry padding, so each row's length is the data divided by the height. 57600 bytes
    // over 120 rows give 480-byte rows for 160 RGB pixels, and only the first Width * bytes of
    // each row are copied.
    const uint64_t rowLength = DataLength / uint64_t(Height);
    if (rowLength < uint64_t(Width) * bytes) {
        image = QImage();
        return 0;
    }
    QImage out(Width, Height, format);
    if (out.isNull()) return 2;
    for (int y = 0; y < Height; ++y)
        std::memcpy(out.scanLine(y), RawData + rowLength * uint64_t(y), size_t(Width) * bytes);
    image = std::move(out);
    return 0;
}

// ---- The analysis ----

void TExifData::CheckOutOfData(const uint8_t *p, uint64_t count) const {
    // Only the low 32 bits of BlockSize count. Pointers before the block, or reads that cross its
    // end, throw.
    const uint64_t limit = BlockSize & 0xFFFFFFFFu;
    if (p < Block || uint64_t(p - Block) > limit || count > limit - uint64_t(p - Block))
        throw ExceptionEx(kUnit, 274, QStringLiteral("CheckOutOfData"),
                          QStringLiteral("Exif Out of data!"), llWarning,
                          QStringLiteral("Filename=") + FileName, -1, 0);
}

QString TExifData::GetTagText(uint16_t tag, bool *found) const {
    const auto it = TextTags.find(tag);
    // found, when given, distinguishes a stored 0 or empty value from a missing tag; the same
    // holds for the three getters below.
    if (found) *found = it != TextTags.end();
    return it != TextTags.end() ? it->second : QString();
}

int64_t TExifData::GetTagInteger(uint16_t tag, bool *found) const {
    const auto it = IntTags.find(tag);
    if (found) *found = it != IntTags.end();
    return it != IntTags.end() ? it->second : 0;
}

TRational TExifData::GetTagRational(uint16_t tag, bool *found) const {
    const auto it = RationalTags.find(tag);
    if (found) *found = it != RationalTags.end();
    return it != RationalTags.end() ? it->second : TRational{};
}

float TExifData::GetTagFloat(uint16_t tag, bool *found) const {
    const auto it = FloatTags.find(tag);
    if (found) *found = it != FloatTags.end();
    return it != FloatTags.end() ? it->second : 0.0f;
}

QByteArray TExifData::GetMakeModel() const {
    // Make and Model are joined by a colon, so two empty values give ":".
    return Make + ':' + Model;
}

namespace {

// Reads of one block in its byte order, each bounded by the block.
struct TBlockReader {
    // Each read goes through CheckOutOfData first, so any out-of-block access throws before memory
    // is touched.
    const TExifData &exif;
    uint16_t U16(const uint8_t *p) const {
        exif.CheckOutOfData(p, 2);
        return exif.LittleEndian ? Le16(p) : Be16(p);
    }
    uint32_t U32(const uint8_t *p) const {
        exif.CheckOutOfData(p, 4);
        return exif.LittleEndian ? Le32(p) : Be32(p);
    }
    // The value area at offset from the block's start, count bytes, inside the block.
    const uint8_t *At(uint32_t offset, uint64_t count) const {
        // An offset past the block is checked from the block start over offset + count bytes,
        // which always throws, so p is never formed out of range.
        if (uint64_t(offset) > exif.BlockSize)
            exif.CheckOutOfData(exif.Block, uint64_t(offset) + count);
        const uint8_t *p = exif.Block + offset;
        exif.CheckOutOfData(p, count);
        return p;
    }
};

// Whether count elements fit in the 4-byte value field: up to 4 bytes, 2 shorts or 1 long. Any
// other type is always stored at an offset.
bool InlineValue(uint16_t type, uint32_t count) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return count <= 4;
    case 3:
    case 8: return count <= 2;
    case 4:
    case 9:
    case 11: return count <= 1;
    default: return false;
    }
}

// The entry at p decoded to host order (the value field as TDirEntry describes it).
TDirEntry DecodeEntry(const TExifData &exif, const uint8_t *p) {
    TDirEntry e;
    // Little-endian blocks read the value field as one number, which also puts inline elements in
    // order with element 0 lowest.
    if (exif.LittleEndian) {
        e.Tag = Le16(p);
        e.Type = Le16(p + 2);
        e.Count = Le32(p + 4);
        e.Value = Le32(p + 8);
        return e;
    }
    e.Tag = Be16(p);
    e.Type = Be16(p + 2);
    e.Count = Be32(p + 4);
    const uint8_t *v = p + 8;
    // In big-endian blocks the layout depends on the type. Offsets and longs read as one number.
    // Shorts are read one by one, with element 0 in the low half. Bytes are read low-first to keep
    // their file order.
    if (!InlineValue(e.Type, e.Count) || e.Type == 4 || e.Type == 9 || e.Type == 11)
        e.Value = Be32(v);
    else if (e.Type == 3 || e.Type == 8)
        e.Value = uint32_t(Be16(v)) | uint32_t(Be16(v + 2)) << 16;
    else
        e.Value = Le32(v); // byte arrays stay in file order
    return e;
}

// The 8-bit text of an ASCII-like entry: at most count bytes, up to the first NUL.
QByteArray EntryText(const TBlockReader &r, const TDirEntry &e, const uint8_t *valueField) {
    if (e.Count == 0) return QByteArray();
    // Text of up to 4 bytes sits in the value field; longer text is read at its offset, inside the
    // block.
    const uint8_t *p = e.Count <= 4 ? valueField : r.At(e.Value, e.Count);
    // Text stops at the first NUL; a string without one keeps all count bytes.
    const uint8_t *end = static_cast<const uint8_t *>(std::memchr(p, 0, e.Count));
    const size_t n = end ? size_t(end - p) : size_t(e.Count);
    return QByteArray(reinterpret_cast<const char *>(p), qsizetype(n));
}

double RationalValue(const TBlockReader &r, const TDirEntry &e, uint32_t index) {
    // Only types 5 and 10 give a value. An index past the count, or a zero denominator, gives 0.
    // The whole array must lie in the block, even for index 0.
    if (e.Type != 5 && e.Type != 10) return 0.0;
    if (index >= e.Count) return 0.0;
    const uint8_t *p = r.At(e.Value, uint64_t(e.Count) * 8);
    const uint32_t num = r.U32(p + 8 * index);
    const uint32_t den = r.U32(p + 8 * index + 4);
    return den ? double(num) / double(den) : 0.0;
}

// Whole metres in 32 bits, truncated toward zero; saturated for values out of range.
int32_t WholeMetres(double v) {
    // NaN gives 0, and the bounds keep the conversion to int32_t within range.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

void StoreGps(TExifData &exif, uint16_t which) {
    // Each GPS entry recomputes its coordinate from the fields seen so far, so whichever of
    // reference and value comes last fixes the stored result.
    if (which == 1 || which == 2) {
        // The parts combine into decimal degrees: 52, 30 and 36 give 52 + 0.5 + 0.01 = 52.51,
        // negated for 'S'.
        float v = exif.LatDeg + exif.LatMin / 60.0f + exif.LatSec / 3600.0f;
        if (exif.LatitudeRef == 'S') v = -v;
        exif.FloatTags[kGpsLatitudeKey] = v;
    } else if (which == 3 || which == 4) {
        float v = exif.LonDeg + exif.LonMin / 60.0f + exif.LonSec / 3600.0f;
        if (exif.LongitudeRef == 'W') v = -v;
        exif.FloatTags[kGpsLongitudeKey] = v;
    } else {
        const int64_t m = exif.AltitudeMetres;
        // A nonzero altitude reference stores the altitude as negative.
        exif.IntTags[kGpsAltitudeKey] = exif.AltitudeRef != 0 ? -m : m;
    }
}

void GpsEntry(TExifData &exif, const TBlockReader &r, const TDirEntry &e) {
    switch (e.Tag) {
    case 1:
        // The reference is the first character of the inline text, which DecodeEntry leaves in the
        // low byte for either byte order.
        exif.LatitudeRef = char(e.Value & 0xFF);
        StoreGps(exif, 1);
        break;
    case 2:
        exif.LatitudePresent = true;
        exif.LatDeg = float(RationalValue(r, e, 0));
        exif.LatMin = float(RationalValue(r, e, 1));
        exif.LatSec = float(RationalValue(r, e, 2));
        StoreGps(exif, 2);
        break;
    case 3:
        exif.LongitudeRef = char(e.Value & 0xFF);
        StoreGps(exif, 3);
        break;
    case 4:
        exif.LongitudePresent = true;
        exif.LonDeg = float(RationalValue(r, e, 0));
        exif.LonMin = float(RationalValue(r, e, 1));
        exif.LonSec = float(RationalValue(r, e, 2));
        StoreGps(exif, 4);
        break;
    case 5:
        exif.AltitudeRef = e.Value;
        StoreGps(exif, 5);
        break;
    case 6:
        exif.AltitudePresent = true;
        exif.AltitudeMetres = WholeMetres(RationalValue(r, e, 0));
        StoreGps(exif, 6);
        break;
    default: break;
    }
}

[[noreturn]] void ThrowWalk(const TExifData &exif, int32_t line, const QString &text) {
    // Every walk failure is reported under ReadIFD at warning level; the function never returns.
    throw ExceptionEx(kUnit, line, QStringLiteral("ReadIFD"), text, llWarning,
                      QStringLiteral("Filename=") + exif.FileName, -1, 0);
}

// The walk of one directory's entries; the picture record is the caller's.
void WalkEntries(TExifData &exif, const uint8_t *dir, uint16_t count, TExifPicture &pic,
                 uint16_t dirTag, int depth) {
    const TBlockReader r{exif};
    // A directory counts as the main image when it is the 0x8769 sub-directory or the first in its
    // chain. An 0x00FE entry below can change that.
    bool mainImage = dirTag == 0x8769 || pic.DirIndex == 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *p = dir + 2 + 12 * i;
        exif.CheckOutOfData(p, 12);
        TDirEntry e = DecodeEntry(exif, p);
        const uint8_t *valueField = p + 8;
        uint16_t type = e.Type;
        // Some type-7 tags are read as text, and two are read as one byte. Every other type-7
        // entry stores no value.
        if (type == 7) {
            if (e.Tag == 0x9000 || e.Tag == 0xA000 || e.Tag == 0x9286)
                type = 2;
            else if (e.Tag == 0x9101 || e.Tag == 0xA300)
                type = 0x107; // LONG taken from the first byte
        }
        // Sub-directory pointers hold a single inline offset or a list at an offset. Each target
        // is walked with the current orientation passed down and its list position as index.
        if (e.Tag == 0x8769 || e.Tag == 0x014A || e.Tag == 0x8825) {
            if (e.Type != 4 || e.Count == 0) continue;
            const uint8_t *list = e.Count == 1 ? nullptr : r.At(e.Value, uint64_t(e.Count) * 4);
            for (uint32_t k = 0; k < e.Count; ++k) {
                const uint32_t off = e.Count == 1 ? e.Value : r.U32(list + 4 * k);
                if (uint64_t(off) > exif.BlockSize)
                    exif.CheckOutOfData(exif.Block, uint64_t(off) + 2);
                const uint8_t *sub = exif.Block + off;
                // A directory pointing to itself, one already on WalkPath, a nesting past
                // kExifMaxDepth, or a total past kExifMaxDirectories each abort the walk.
                if (sub == dir) ThrowWalk(exif, 2140, QStringLiteral("Exif Dead loop!"));
                // A directory further up the path, or a nesting without end, loops as well.
                if (std::find(exif.WalkPath.begin(), exif.WalkPath.end(), sub) !=
                        exif.WalkPath.end() ||
                    depth + 1 > kExifMaxDepth || exif.DirectoriesWalked >= kExifMaxDirectories)
                    ThrowWalk(exif, 2140, QStringLiteral("Exif Dead loop!"));
                ReadIFD(exif, sub, e.Tag, pic.Orientation, k, depth + 1);
            }
            continue;
        }
        bool hasInt = false;
        int64_t intValue = 0;
        QByteArray text;
        bool isText = false;
        if (dirTag == 0x8825) {
            // Entries of a GPS directory set only the GPS fields, not the typed tag maps.
            GpsEntry(exif, r, e);
        } else {
            switch (type) {
            case 1:
            case 6: {
                // Only the first byte of a byte array is kept.
                const uint8_t *v = e.Count <= 4 ? valueField : r.At(e.Value, 1);
                intValue = v[0];
                hasInt = true;
                break;
            }
            case 0x107:
                intValue = e.Count <= 4 ? valueField[0] : r.At(e.Value, 1)[0];
                hasInt = true;
                break;
            case 2:
                text = EntryText(r, e, valueField);
                isText = true;
                exif.TextTags[e.Tag] = AnsiText(text);
                break;
            case 3:
            case 8:
                // Shorts and longs keep only their first element, from the value field or from the
                // start of the array.
                intValue = e.Count <= 2 ? (e.Value & 0xFFFF) : r.U16(r.At(e.Value, 2));
                hasInt = true;
                break;
            case 4:
            case 9:
                intValue = e.Count <= 1 ? e.Value : r.U32(r.At(e.Value, 4));
                hasInt = true;
                break;
            case 5:
            case 10: {
                const uint8_t *v = r.At(e.Value, 8);
                // Only the first rational of an array is stored, with numerator and denominator as
                // read.
                exif.RationalTags[e.Tag] = TRational{r.U32(v), r.U32(v + 4)};
                break;
            }
            case 7: break;
            case 11: {
                const uint32_t bits = e.Count <= 1 ? e.Value : r.U32(r.At(e.Value, 4));
                float f;
                // The 32 bits are reinterpreted as a float.
                std::memcpy(&f, &bits, 4);
                exif.FloatTags[e.Tag] = f;
                break;
            }
            case 12: {
                const uint8_t *v = r.At(e.Value, 8);
                // The double is built from two 32-bit reads whose order follows the block's byte
                // order, then narrowed to float.
                const uint64_t hi = r.U32(v + (exif.LittleEndian ? 4 : 0));
                const uint64_t lo = r.U32(v + (exif.LittleEndian ? 0 : 4));
                const uint64_t bits = hi << 32 | lo;
                double d;
                std::memcpy(&d, &bits, 8);
                exif.FloatTags[e.Tag] = float(d);
                break;
            }
            // Any other type aborts the walk of the whole block.
            default: ThrowWalk(exif, 2316, QStringLiteral("Undefined EXIF type!"));
            }
            if (hasInt) exif.IntTags[e.Tag] = intValue;
        }
        // What the directory tells of its picture and, for the main image, of the file.
        switch (e.Tag) {
        // Make and Model keep the raw 8-bit text, and a non-text entry clears them.
        case 0x010F: exif.Make = isText ? text : QByteArray(); break;
        case 0x0110: exif.Model = isText ? text : QByteArray(); break;
        case 0x0111: pic.StripOffsetsEntry = e; break;
        case 0x0117: pic.StripByteCountsEntry = e; break;
        case 0x015B: pic.JpegTablesEntry = e; break;
        default: break;
        }
        if (!hasInt) continue;
        const uint32_t v = uint32_t(intValue);
        switch (e.Tag) {
        // An 0x00FE value of 0 marks the main image only from this entry on; entries already read
        // keep their assignment.
        case 0x00FE: mainImage = intValue == 0; break;
        case 0x0100:
        case 0xA002:
            pic.Width = int32_t(v);
            if (mainImage) exif.MainWidth = int32_t(v);
            break;
        case 0x0101:
        case 0xA003:
            pic.Height = int32_t(v);
            if (mainImage) exif.MainHeight = int32_t(v);
            break;
        case 0x0102:
            pic.BitsPerSample = uint16_t(v);
            if (mainImage) exif.BitsPerSample = v;
            break;
        case 0x0103: pic.Compression = uint16_t(v); break;
        case 0x0106: pic.Photometric = uint16_t(v); break;
        case 0x0112:
            pic.Orientation = uint16_t(v);
            if (mainImage) exif.Orientation = int32_t(v);
            break;
        case 0x0115:
            pic.SamplesPerPixel = uint16_t(v);
            if (mainImage) exif.SamplesPerPixel = v;
            break;
        case 0x011C: pic.PlanarConfig = uint16_t(v); break;
        case 0x0201:
            // The JPEG offset and length are taken only from single-value entries.
            if (e.Count == 1) pic.JpegOffset = v;
            break;
        case 0x0202:
            if (e.Count == 1) pic.JpegLength = v;
            break;
        default: break;
        }
    }
}

} // namespace

uint16_t ReadIFD(TExifData &exif, const uint8_t *dir, uint16_t dirTag, uint16_t orientation,
                 uint32_t index, int depth) {
    // The entry count must be readable before anything else is done.
    exif.CheckOutOfData(dir, 2);
    auto pic = std::make_unique<TExifPicture>();
    pic->Orientation = orientation;
    ++exif.DirectoriesWalked;
    try {
        const uint16_t count = exif.LittleEndian ? Le16(dir) : Be16(dir);
        // An oversized directory is logged and skipped, but its count is still returned, so
        // ReadTiffBlock looks for the next-directory offset past those entries.
        if (count > kExifMaxEntries) {
            const QString line = QStringLiteral("EXIF TAG 0x") +
                                 QString::number(dirTag, 16).toUpper().rightJustified(4, '0') +
                                 QStringLiteral(" \"") + ExifTagToStr(dirTag) +
                                 QStringLiteral("\" SKIPPED: Too much entries. #=") +
                                 QString::number(count) + QStringLiteral(" entries! Filename=") +
                                 exif.FileName + QStringLiteral("\r\n");
            if (gLogs)
                gLogs->Log(kUnit, 2093, QStringLiteral("ReadIFD"), QStringLiteral("Exif"),
                           llWarning, line, -1);
            return count;
        }
        pic->DirTag = dirTag;
        pic->DirIndex = index;
        // The directory stays on WalkPath while its entries and sub-directories are walked. The
        // guard pops it on return and on exception alike.
        exif.WalkPath.push_back(dir);
        struct PathPop {
            TExifData &exif;
            ~PathPop() { exif.WalkPath.pop_back(); }
        } pop{exif};
        WalkEntries(exif, dir, count, *pic, dirTag, depth);
        // Data is located only after all entries are read, because it needs compression, strips
        // and size together. Undefined pictures are not kept.
        pic->LocateData(exif);
        if (pic->State != ePictureState::Undefined) exif.Pictures.push_back(std::move(pic));
        return count;
    } catch (const ExceptionEx &e) {
        LogException(e);
        // Each level logs and rethrows, so a nested failure is logged once for every directory it
        // passes through.
        throw;
    } catch (const std::exception &e) {
        if (gLogs)
            gLogs->Log(kUnit, 2468, QStringLiteral("ReadIFD"), QString::fromLocal8Bit(e.what()),
                       llError, QString(), -1);
        // Other exceptions are rethrown as ExceptionEx, so callers only need to catch that one
        // type.
        throw ExceptionEx::FromException(kUnit, 2473, QStringLiteral("ReadIFD"), e, llError,
                                         QString(), -1, 0);
    }
}

int32_t TExifData::ReadTiffBlock(const uint8_t *block, uint64_t size, uint16_t magic) {
    Block = block;
    BlockSize = block ? size : 0;
    // Eight bytes are needed: byte order, magic and the first directory offset.
    if (BlockSize < 8) return 1;
    if (block[0] == 'I' && block[1] == 'I')
        LittleEndian = true;
    else if (block[0] == 'M' && block[1] == 'M')
        LittleEndian = false;
    else
        return 1;
    const TBlockReader r{*this};
    if (r.U16(block + 2) != magic) return 1;
    uint32_t offset = r.U32(block + 4);
    // A first offset of zero, or one past the block, skips the walk, but the orientation pass
    // below still runs.
    if (offset != 0 && offset < BlockSize) {
        std::set<uint32_t> visited;
        uint32_t index = 0;
        for (;;) {
            // visited catches chains that loop back, and the directory cap counts every directory
            // walked, sub-directories included.
            if (!visited.insert(offset).second || DirectoriesWalked >= kExifMaxDirectories) {
                // A chain that comes back to a directory already read ends here.
                if (gLogs)
                    gLogs->Log(kUnit, 2140, QStringLiteral("ReadTiffBlock"),
                               QStringLiteral("Exif Dead loop!"), llWarning,
                               QStringLiteral("Filename=") + FileName, -1);
                break;
            }
            if (uint64_t(offset) > BlockSize) CheckOutOfData(Block, uint64_t(offset) + 2);
            const uint8_t *dir = Block + offset;
            const uint16_t count = ReadIFD(*this, dir, 0, 0, index, 0);
            // An empty directory ends the chain. Otherwise the next offset follows the entries, 2
            // + 12 * count bytes into the directory.
            if (count == 0) break;
            offset = r.U32(dir + 2 + 12 * uint64_t(count));
            if (offset == 0) break;
            ++index;
        }
    }
    PicturesConsistent =
        ResolvePictureOrientations(&Orientation, &OrientationClass, &MainWidth, &MainHeight);
    return 0;
}

int32_t TExifData::AnalyseData(const uint8_t *block, uint64_t size, uint16_t magic,
                               const QString &fileName, uint32_t) {
    FileName = fileName;
    const QString dump = QStringLiteral("Filename=") + fileName;
    try {
        return ReadTiffBlock(block, size, magic);
    } catch (const ExceptionEx &e) {
        LogException(e);
    } catch (const std::exception &e) {
        if (gLogs)
            gLogs->LogException(kUnit, 0, QStringLiteral("AnalyseData"), e, llError, dump, -1);
    }
    return 1;
}

// ---- Orientation agreement and choice ----

bool TExifData::ResolvePictureOrientations(int32_t *orientation, uint8_t *orientationClass,
                                           int32_t *width, int32_t *height) {
    // The main image's own code seeds the agreement: a file whose only rotated directory has
    // no size (IFD0 with an Orientation entry and nothing else) keeps its rotation.
    int o = Orientation == 3 || Orientation == 6 || Orientation == 8 ? Orientation : 0;
    // k is the class shared by all sized pictures, and 255 until the first one is seen.
    uint8_t k = 255;
    int32_t bestW = 0, bestH = 0;
    for (const auto &pic : Pictures) {
        if (!pic->Width || !pic->Height) continue;
        uint8_t cls;
        if (pic->Orientation == 0) {
            // A picture without its own code is classed under the rotation agreed so far, or under
            // 1.
            cls = GetOrientation(pic->Width, pic->Height, o ? o : 1);
        } else {
            cls = GetOrientation(pic->Width, pic->Height, pic->Orientation);
            if (o == 0) {
                if (pic->Orientation == 3 || pic->Orientation == 6 || pic->Orientation == 8)
                    o = pic->Orientation;
            } else if (pic->Orientation != 1 && pic->Orientation != o) {
                return false;
            }
        }
        // Every sized picture must fall in one class. The first mismatch returns false before any
        // output is written.
        if (k == 255)
            k = cls;
        else if (cls != k)
            return false;
        // The largest sized picture supplies the reported size.
        if (int64_t(pic->Width) * pic->Height > int64_t(bestW) * bestH) {
            bestW = pic->Width;
            bestH = pic->Height;
        }
    }
    if (o == 0) o = 1;
    if (orientation) *orientation = o;
    const bool side = o == 6 || o == 8, upright = o == 1 || o == 3;
    bool swap = false;
    // The size is swapped to fit class and rotation. Class 1 with code 6 and a 4000x3000 largest
    // picture reports 3000x4000.
    if (k == 1) swap = (side && bestW > bestH) || (upright && bestW < bestH);
    if (k == 0) swap = (side && bestW < bestH) || (upright && bestW > bestH);
    if (width) *width = swap ? bestH : bestW;
    if (height) *height = swap ? bestW : bestH;
    if (orientationClass) *orientationClass = k;
    for (const auto &pic : Pictures) {
        // Each non-square picture without its own code gets o when its class under o matches k,
        // and 1 otherwise, and is marked implicit. Square ones keep 0, so Candidate never offers
        // them.
        if (pic->Orientation != 0 || pic->Width == pic->Height) continue;
        pic->OrientationImplicit = true;
        pic->Orientation = GetOrientation(pic->Width, pic->Height, o) == k ? uint16_t(o) : 1;
    }
    return true;
}

namespace {

bool Candidate(const TExifPicture &p, int kind) {
    // A picture is offered only when it is usable and has an orientation. Kind 1 wants explicit
    // codes, kind 2 implied ones, and kind 0 either.
    if (p.State != ePictureState::UsableImage || p.Orientation == 0) return false;
    switch (kind) {
    case 0: return true;
    case 1: return !p.OrientationImplicit;
    case 2: return p.OrientationImplicit;
    default: return false;
    }
}

int64_t Area(const TExifPicture &p) {
    return int64_t(p.Width) * p.Height;
}

} // namespace

TExifPicture *TExifData::FindPicture(int32_t minWidth, int32_t minHeight, int kind,
                                     int64_t areaLimit) const {
    TExifPicture *inside = nullptr, *over = nullptr, *small = nullptr;
    auto keep = [](TExifPicture *&slot, TExifPicture *p) {
        if (!slot || Area(*p) > Area(*slot)) slot = p;
    };
    for (const auto &pic : Pictures) {
        // Pictures larger than the minimum on both sides are split by areaLimit into inside and
        // over, and all others count as small. The largest of each group is kept, and the answer
        // prefers inside, then small, then over.
        if (!Candidate(*pic, kind)) continue;
        if (pic->Width > minWidth && pic->Height > minHeight)
            keep(Area(*pic) < areaLimit ? inside : over, pic.get());
        else
            keep(small, pic.get());
    }
    return inside ? inside : small ? small : over;
}

TExifPicture *TExifData::FindPictureInRange(int32_t minWidth, int32_t minHeight, bool largest,
                                            int32_t maxWidth, int32_t maxHeight) const {
    // Nothing is offered when the orientations disagreed or no pictures exist.
    if (!PicturesConsistent || Pictures.empty()) return nullptr;
    // Explicitly oriented pictures are searched first, and implied ones only when none of the
    // explicit ones fits the range.
    for (bool implicit : {false, true}) {
        TExifPicture *kept = nullptr;
        for (const auto &pic : Pictures) {
            if (pic->State != ePictureState::UsableImage || pic->Orientation == 0 ||
                pic->OrientationImplicit != implicit)
                continue;
            if (pic->Width < minWidth || pic->Width > maxWidth || pic->Height < minHeight ||
                pic->Height > maxHeight)
                continue;
            // On equal areas, the first picture found stays.
            if (!kept || (largest ? Area(*pic) > Area(*kept) : Area(*pic) < Area(*kept)))
                kept = pic.get();
        }
        if (kept) return kept;
    }
    return nullptr;
}

TExifPicture *TExifData::AddJpegPicture(const uint8_t *data, uint64_t length) {
    TJpegInfo info;
    // Only data the JPEG walk accepts is added, which requires a start of scan within
    // kJpegMaxSegments segments.
    if (info.AnalyseData(data, length, QString(), 1) != 0) return nullptr;
    auto pic = std::make_unique<TExifPicture>();
    pic->JpegData = data;
    pic->DataLength = uint32_t(std::min<uint64_t>(length, UINT32_MAX));
    pic->Width = info.Width;
    pic->Height = info.Height;
    // Bits per pixel are set to 8 rather than taken from the frame.
    pic->BitsPerPixel = 8;
    Pictures.push_back(std::move(pic));
    return Pictures.back().get();
}

QString TExifData::Dump() const {
    QString s;
    auto hex = [](uint16_t tag) {
        return QString::number(tag, 16).toUpper().rightJustified(4, '0');
    };
    for (const auto &[tag, v] : TextTags)
        s += QStringLiteral("text 0x%1 %2 = \"%3\"\n").arg(hex(tag), ExifTagToStr(tag), v);
    for (const auto &[tag, v] : IntTags)
        s += QStringLiteral("int 0x%1 %2 = %3\n").arg(hex(tag), ExifTagToStr(tag)).arg(v);
    for (const auto &[tag, v] : RationalTags)
        s += QStringLiteral("rational 0x%1 %2 = %3/%4\n")
                 .arg(hex(tag), ExifTagToStr(tag))
                 .arg(v.Num)
                 .arg(v.Den);
    for (const auto &[tag, v] : FloatTags)
        s += QStringLiteral("real 0x%1 %2 = %3\n")
                 .arg(hex(tag), ExifTagToStr(tag))
                 .arg(double(v), 0, 'g', 9);
    // The state names are indexed by the enum's value, masked so the index stays within the four
    // names.
    static const char *const kStates[] = {"Undefined", "UsableImage", "UnusableImage", "OnlyData"};
    int i = 0;
    for (const auto &p : Pictures) {
        s += QStringLiteral("picture %1: dir 0x%2 index %3 %4 %5x%6 bits %7 orientation %8%9 "
                            "compression %10 length %11\n")
                 .arg(i++)
                 .arg(hex(uint16_t(p->DirTag)))
                 .arg(p->DirIndex)
                 .arg(QLatin1String(kStates[int(p->State) & 3]))
                 .arg(p->Width)
                 .arg(p->Height)
                 .arg(p->BitsPerPixel)
                 .arg(p->Orientation)
                 .arg(p->OrientationImplicit ? QStringLiteral(" (implicit)") : QString())
                 .arg(p->Compression)
                 .arg(p->DataLength);
    }
    return s;
}
