// Helpers of the metadata tests: a log the test reads back, byte builders for TIFF blocks and
// JPEG segments, and the media tools (ImageMagick, ffmpeg, exiftool) that make real files.
#pragma once

#include "support/TestEnv.h"
#include "core/LogReader.h"
#include "core/Logs.h"
#include "media/decode/FFmpegLib.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace mdtest {

// A log in a temporary folder for the test's life; Records() gives the records written so far.
class LogCapture {
public:
    // Makes the new log the global gLogs, so code under test writes into this temporary folder
    // while the object lives.
    LogCapture() {
        log_ = new TLogs(3, false, dir_.path());
        gLogs = log_;
    }
    ~LogCapture() { delete log_; }
    QStringList Records() {
        // Flushes first so buffered records reach Logs.dat before it is read; a read failure is
        // recorded as a non-fatal expectation failure.
        log_->Flush();
        QByteArray bytes;
        QString error;
        EXPECT_TRUE(ReadLogBytes(dir_.file("Logs.dat"), bytes, error));
        QStringList list;
        for (const TLogRecordText &r : ParseLog(bytes).Records) list.append(r.Text);
        // Drops the first two parsed records; each call rereads the whole file, so later calls
        // also see records written since.
        return list.mid(2);
    }
    // Counts records that contain the text at all, so a record holding it twice adds 1; each call
    // flushes and rereads through Records().
    int Count(const QString &text) {
        int n = 0;
        for (const QString &r : Records()) n += r.contains(text) ? 1 : 0;
        return n;
    }

private:
    qbtest::TempDir dir_;
    TLogs *log_;
};

// The FFmpeg libraries, as the start-up loads them.
inline void EnsureFFmpeg() {
    // Loads only when nothing is loaded yet, so calling it from many tests loads once.
    if (!FFmpegLoaded()) LoadRessources(QString());
}

// Runs a tool; false when it is missing or fails.
inline bool RunTool(const QString &program, const QStringList &args) {
    // A missing tool gives false without a test failure, so callers can treat it as absent; a tool
    // that runs and fails adds a non-fatal failure with its merged output.
    if (QStandardPaths::findExecutable(program).isEmpty()) return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Waits at most 120000 ms (two minutes); a timeout, a crash and a nonzero exit code all count
    // as failure.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAll().toStdString();
        return false;
    }
    return true;
}

// GTEST_SKIP returns from the enclosing function, so this ends the test only when used in the test
// body itself; the caller supplies the closing semicolon.
#define MD_NEED_TOOL(name)                                                                         \
    if (QStandardPaths::findExecutable(name).isEmpty()) GTEST_SKIP() << name << " is not installed"

// One TIFF entry. Values by type: SHORT/LONG/BYTE in Values, RATIONAL as num, den pairs in
// Values, ASCII in Text (NUL added unless Count is given), DOUBLE in Doubles, raw bytes of
// an UNDEFINED entry in Bytes.
struct TiffEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    std::vector<uint32_t> Values;
    QByteArray Text;
    QByteArray Bytes;
    std::vector<double> Doubles;
    int64_t Count = -1;                  // -1: from the values
    // When more than one reference is set, BuildTiff uses DirRef first, then RawValue, then
    // AreaRef; any of them leaves the entry without a value area of its own.
    int DirRef = -1;                     // value field: the offset of this directory
    int64_t RawValue = -1;               // value field as given (an offset outside the block, ...)
    std::pair<int, int> AreaRef{-1, -1}; // value field: the value area of entry (dir, entry)
};

struct TiffDir {
    std::vector<TiffEntry> Entries;
    // NextRaw wins over Next; with both at -1 the next pointer is written as 0, which ends the
    // chain.
    int Next = -1;        // the next directory of the chain (index), -1: 0
    int64_t NextRaw = -1; // or a raw offset
};

// Bytes per element by TIFF type code; codes not listed count as 4.
inline uint32_t ElementSize(uint16_t type) {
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
    case 5:
    case 10:
    case 12: return 8;
    default: return 4;
    }
}

// The TIFF block of the directories, the first at firstOffset (-1: right after the header).
inline QByteArray BuildTiff(bool le, const std::vector<TiffDir> &dirs, uint16_t magic = 42,
                            int64_t firstRaw = -1) {
    // ASCII counts its terminating NUL, so "Cam" gives 4; rationals count pairs, so {1, 60} gives
    // 1.
    auto count = [](const TiffEntry &e) -> uint32_t {
        if (e.Count >= 0) return uint32_t(e.Count);
        switch (e.Type) {
        case 2: return uint32_t(e.Text.size() + 1);
        case 5:
        case 10: return uint32_t(e.Values.size() / 2);
        case 7: return uint32_t(e.Bytes.size());
        case 12: return uint32_t(e.Doubles.size());
        default: return uint32_t(e.Values.size());
        }
    };
    // Values over 4 bytes get an area padded to an even size (5 bytes take 6); values of up to 4
    // bytes fit the value field, and referencing entries get none.
    auto areaSize = [&](const TiffEntry &e) -> uint32_t {
        const uint64_t n = uint64_t(count(e)) * ElementSize(e.Type);
        return n > 4 && e.DirRef < 0 && e.RawValue < 0 && e.AreaRef.first < 0
                   ? uint32_t((n + 1) & ~1ull)
                   : 0;
    };
    std::vector<uint32_t> dirOff(dirs.size());
    std::vector<std::vector<uint32_t>> areaOff(dirs.size());
    // Layout: an 8-byte header, then each directory (2 + 12 per entry + 4) followed directly by
    // its entries' areas. In the threaded test, ifd0 covers 8..49 with no areas, so exif starts at
    // 50, its directory ends at 92, the rational takes 92..99 and the 20-byte date takes 100..119,
    // for 120 bytes in all.
    uint32_t pos = 8;
    for (size_t d = 0; d < dirs.size(); ++d) {
        dirOff[d] = pos;
        pos += 2 + 12 * uint32_t(dirs[d].Entries.size()) + 4;
        for (const TiffEntry &e : dirs[d].Entries) {
            areaOff[d].push_back(pos);
            pos += areaSize(e);
        }
    }
    // The zero fill leaves unused inline bytes and padding at 0 and gives ASCII text its NUL
    // without writing it.
    QByteArray b(pos, '\0');
    auto u8 = reinterpret_cast<uint8_t *>(b.data());
    // For example, 0x1234 becomes 34 12 when le is set and 12 34 otherwise; w32 writes its two
    // halves in the matching order.
    auto w16 = [&](uint32_t at, uint32_t v) {
        if (le) {
            u8[at] = uint8_t(v);
            u8[at + 1] = uint8_t(v >> 8);
        } else {
            u8[at] = uint8_t(v >> 8);
            u8[at + 1] = uint8_t(v);
        }
    };
    auto w32 = [&](uint32_t at, uint32_t v) {
        if (le) {
            w16(at, v & 0xFFFF);
            w16(at + 2, v >> 16);
        } else {
            w16(at, v >> 16);
            w16(at + 2, v & 0xFFFF);
        }
    };
    b[0] = b[1] = le ? 'I' : 'M';
    w16(2, magic);
    // firstRaw changes only the header pointer; directories are still placed from offset 8.
    w32(4, firstRaw >= 0 ? uint32_t(firstRaw) : (dirs.empty() ? 0 : dirOff[0]));
    for (size_t d = 0; d < dirs.size(); ++d) {
        const TiffDir &dir = dirs[d];
        uint32_t at = dirOff[d];
        w16(at, uint32_t(dir.Entries.size()));
        for (size_t i = 0; i < dir.Entries.size(); ++i) {
            const TiffEntry &e = dir.Entries[i];
            // Each entry is tag, type, count and then the 4-byte value field at p + 8.
            const uint32_t p = at + 2 + 12 * uint32_t(i);
            w16(p, e.Tag);
            w16(p + 2, e.Type);
            w32(p + 4, count(e));
            const bool inlineValue =
                areaSize(e) == 0 && e.DirRef < 0 && e.RawValue < 0 && e.AreaRef.first < 0;
            if (e.DirRef >= 0) {
                // DirRef and AreaRef index dirOff and areaOff directly, so they must name an
                // existing directory and entry.
                w32(p + 8, dirOff[size_t(e.DirRef)]);
                continue;
            }
            if (e.RawValue >= 0) {
                w32(p + 8, uint32_t(e.RawValue));
                continue;
            }
            if (e.AreaRef.first >= 0) {
                w32(p + 8, areaOff[size_t(e.AreaRef.first)][size_t(e.AreaRef.second)]);
                continue;
            }
            // Inline data goes into the value field itself; otherwise the field gets the area
            // offset and the data goes into the area.
            const uint32_t v = inlineValue ? p + 8 : areaOff[d][i];
            if (!inlineValue) w32(p + 8, v);
            switch (e.Type) {
            case 2: std::memcpy(u8 + v, e.Text.constData(), size_t(e.Text.size())); break;
            case 7: std::memcpy(u8 + v, e.Bytes.constData(), size_t(e.Bytes.size())); break;
            case 1:
            case 6:
                // BYTE and SBYTE keep only the low 8 bits of each value.
                for (size_t k = 0; k < e.Values.size(); ++k) u8[v + k] = uint8_t(e.Values[k]);
                break;
            case 3:
            case 8:
                for (size_t k = 0; k < e.Values.size(); ++k) w16(v + 2 * uint32_t(k), e.Values[k]);
                break;
            case 12:
                // The 64-bit pattern is written as two 32-bit halves, the high half first for
                // big-endian and second for little-endian, so all 8 bytes come out in the chosen
                // order.
                for (size_t k = 0; k < e.Doubles.size(); ++k) {
                    uint64_t bits;
                    std::memcpy(&bits, &e.Doubles[k], 8);
                    w32(v + 8 * uint32_t(k) + (le ? 4 : 0), uint32_t(bits >> 32));
                    w32(v + 8 * uint32_t(k) + (le ? 0 : 4), uint32_t(bits));
                }
                break;
            default:
                // Covers LONG, SLONG, FLOAT, rationals (numerator and denominator each as a 32-bit
                // word, so {1, 60} writes two words) and unknown types.
                for (size_t k = 0; k < e.Values.size(); ++k) w32(v + 4 * uint32_t(k), e.Values[k]);
                break;
            }
        }
        const uint32_t nextAt = at + 2 + 12 * uint32_t(dir.Entries.size());
        w32(nextAt, dir.NextRaw >= 0 ? uint32_t(dir.NextRaw)
                    : dir.Next >= 0  ? dirOff[size_t(dir.Next)]
                                     : 0);
    }
    return b;
}

// The factories leave Count at -1, so the written count follows the values given.
inline TiffEntry Short(uint16_t tag, std::vector<uint32_t> v) {
    TiffEntry e;
    e.Tag = tag;
    e.Type = 3;
    e.Values = std::move(v);
    return e;
}
inline TiffEntry Long(uint16_t tag, std::vector<uint32_t> v) {
    TiffEntry e;
    e.Tag = tag;
    e.Type = 4;
    e.Values = std::move(v);
    return e;
}
inline TiffEntry Rational(uint16_t tag, std::vector<uint32_t> v) {
    TiffEntry e;
    e.Tag = tag;
    e.Type = 5;
    e.Values = std::move(v);
    return e;
}
inline TiffEntry Ascii(uint16_t tag, const QByteArray &t) {
    TiffEntry e;
    e.Tag = tag;
    e.Type = 2;
    e.Text = t;
    return e;
}
// The value field gets the offset of directory index dir from the same BuildTiff call.
inline TiffEntry SubDir(uint16_t tag, int dir) {
    TiffEntry e;
    e.Tag = tag;
    e.Type = 4;
    e.Count = 1;
    e.DirRef = dir;
    return e;
}

// JPEG segments: marker, big-endian length, body.
inline QByteArray Segment(uint8_t code, const QByteArray &body) {
    QByteArray s;
    s.append(char(0xFF)).append(char(code));
    // The length counts its own two bytes and the body but not the marker: a 10-byte body gives 00
    // 0C.
    const int n = int(body.size()) + 2;
    s.append(char(n >> 8)).append(char(n & 0xFF));
    return s + body;
}
inline QByteArray Sof(uint8_t code, int width, int height, int precision = 8, int components = 3) {
    QByteArray body;
    body.append(char(precision)).append(char(height >> 8)).append(char(height & 0xFF));
    body.append(char(width >> 8)).append(char(width & 0xFF)).append(char(components));
    // The body holds precision, big-endian height and width, the component count, then 3 bytes per
    // component, all 0x11; with the defaults the body is 15 bytes and the length 17.
    body.append(QByteArray(3 * components, '\x11'));
    return Segment(code, body);
}
inline QByteArray Soi() {
    return QByteArray("\xFF\xD8", 2);
}
inline QByteArray SosMarker() {
    return QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
}

} // namespace mdtest
