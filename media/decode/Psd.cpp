/*
 * Reads the parts of a Photoshop document that TPsd reports. Open copies the header through the
 * end of the image resource section into Own but does not parse it, while AnalyseData points at a
 * caller's buffer and parses it. Parse reads the size and depth from Data, walks the resource
 * blocks and hands block 0x0422 to Exif. It leaves Thumbnail pointing inside Data, so the
 * thumbnail is valid only while those bytes are.
 */
#include "media/decode/Psd.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "media/decode/BitmapEx.h"
#include "media/metadata/ExifData.h"
#include "platform/FileRead.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t Be16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Largest resource section read from a file: far above any real one, far below memory.
constexpr uint64_t kMaxResourceBytes = uint64_t(256) << 20;

} // namespace

int TPsd::Open(const QString &path) {
    platform::TReadFile file;
    if (!file.Open(path))
        throw ExceptionEx(QStringLiteral("Psd"), __LINE__, QStringLiteral("Open"),
                          QStringLiteral("CreateFile failed!"), llError, path, -1);
    const int64_t size = file.Size();
    // The header and the colour mode length first, then everything up to the resources' end.
    uint8_t head[34] = {};
    const int64_t got = size > 0 ? file.ReadAt(0, head, sizeof(head)) : 0;
    uint64_t want = uint64_t(std::max<int64_t>(got, 0));
    if (got >= 30) {
        // Colour mode data starts at byte 30, after its length at 26, and the resource length
        // follows it. Example: a 768-byte colour table gives colourEnd 798, and a 20000-byte
        // resource section makes want 798 + 4 + 20000 = 20802, cut to the file size.
        const uint64_t colourEnd = 30 + uint64_t(Be32(head + 26));
        uint8_t len[4];
        if (colourEnd + 4 <= uint64_t(size) && file.ReadAt(colourEnd, len, 4) == 4)
            want = std::min<uint64_t>(
                colourEnd + 4 + std::min<uint64_t>(Be32(len), kMaxResourceBytes), uint64_t(size));
        else
            want = std::min<uint64_t>(uint64_t(size), colourEnd + 4);
    }
    // Past 257 MiB only the 34 header bytes are kept, so Parse finds the resource length beyond
    // the data and stops after the size fields.
    if (want > kMaxResourceBytes + (uint64_t(1) << 20)) want = 34; // a colour table beyond reason
    Own.resize(qsizetype(want));
    int64_t done = 0;
    // ReadAt may return short counts, so the loop repeats until want is reached or a read fails,
    // and Own is then trimmed to what arrived.
    while (done < int64_t(want)) {
        const int64_t n =
            file.ReadAt(uint64_t(done), Own.data() + done, size_t(int64_t(want) - done));
        if (n <= 0) break;
        done += n;
    }
    Own.resize(qsizetype(done));
    FileName = path;
    Data = reinterpret_cast<const uint8_t *>(Own.constData());
    DataSize = uint64_t(Own.size());
    return 0;
}

int TPsd::AnalyseData(const uint8_t *data, uint64_t size, const QString &fileName) {
    Data = data;
    DataSize = size;
    if (!fileName.isEmpty()) FileName = fileName;
    return Parse();
}

int TPsd::Parse() {
    Thumbnail = nullptr;
    ThumbnailSize = 0;
    ResourceBlocks = 0;
    // The thumbnail and the block count are cleared first, so a failed parse keeps no pointer into
    // older data.
    if (!Data || DataSize == 0) return 1;
    const uint8_t *d = Data;
    const uint64_t n = DataSize;
    if (n < 26 || std::memcmp(d, "8BPS", 4) != 0 || Be16(d + 4) != 1) return 2;
    Height = Be32(d + 14);
    Width = Be32(d + 18);
    Depth = Be16(d + 22);
    if (n < 30) return 0;
    const uint64_t lengthAt = 30 + uint64_t(Be32(d + 26));
    if (lengthAt + 4 > n) return 0;
    const uint64_t r = Be32(d + lengthAt);
    if (r == 0) return 0;
    // The section ends R bytes after its length field, and never past the data.
    const uint64_t end = std::min<uint64_t>(lengthAt + 4 + r, n);
    uint64_t at = lengthAt + 4;
    while (at + 6 <= end && std::memcmp(d + at, "8BIM", 4) == 0) {
        const uint16_t id = Be16(d + at + 4);
        uint64_t p = at + 6;
        if (p >= end) break;
        const uint64_t nameLength = d[p];
        // The name is a length byte plus its text, padded to an even total: length 0 takes 2
        // bytes, 3 takes 4 and 4 takes 6.
        p += (nameLength % 2 == 0) ? nameLength + 2 : nameLength + 1;
        if (p + 4 > end) break;
        const uint64_t s = Be32(d + p);
        p += 4;
        if (s > end - p) break; // the block claims more than the section holds
        const uint8_t *block = d + p;
        ++ResourceBlocks;
        if (id == 0x0422 && Exif) {
            Exif->AnalyseData(block, s, 42, FileName);
        } else if (id == 0x040C && s >= 28 && Be32(block) == 1 && Be16(block + 24) == 24 &&
                   Be16(block + 26) == 1) {
            // A block whose 32-bit field at 0 is 1 and whose 16-bit fields at 24 and 26 are 24 and
            // 1 holds a JPEG. The JPEG's length is at offset 20 and its bytes start at 28. It is
            // kept only when it lies inside the block and has FF D8 at its start and FF D9 at its
            // end.
            const uint64_t jpeg = Be32(block + 20);
            if (jpeg >= 4 && 28 + jpeg <= s && block[28] == 0xFF && block[29] == 0xD8 &&
                block[28 + jpeg - 2] == 0xFF && block[28 + jpeg - 1] == 0xD9) {
                Thumbnail = block + 28;
                ThumbnailSize = uint32_t(jpeg);
            }
        }
        // Block data is padded to an even length: s = 5 moves at to p + 6.
        at = p + s + (s & 1);
    }
    return 0;
}

int TPsd::LoadThumbnail(TBitmapEx &bitmap) const {
    if (!Thumbnail || ThumbnailSize == 0) return 1;
    return LoadJpegFromBuffer(bitmap, Thumbnail, ThumbnailSize, true) == kBitmapJpeg ? 0 : 2;
}
