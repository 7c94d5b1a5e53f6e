/*
 * Reads a log back from disk and splits it into records. ReadLogBytes takes the bytes either from
 * a plain file or from the entry named Logs.dat inside a ".zip" archive, refusing anything over 1
 * GiB. ParseLog reads those bytes as little-endian UTF-16 and walks the units from start to end.
 * Framed runs are decoded by CharCrypt::DecodeLogForm and become one record each; readable runs
 * between frames are cut into records at their header lines by SplitPlain. FillHeader then pulls
 * the level name and Id out of each record's first line.
 */
#include "core/LogReader.h"

#include "core/CharCrypt.h"
#include "platform/FileNames.h"
#include "platform/FileRead.h"

#include <QRegularExpression>
#include <QtEndian>

#include <zip.h>

#include <memory>

namespace {

// The closing tag is the opening tag in reverse order; both must match the tags the log writer
// emits.
constexpr char16_t kFrameOpen[3] = {0x1A8D, 0xDC6D, 0x8897};
constexpr char16_t kFrameClose[3] = {0x8897, 0xDC6D, 0x1A8D};
// Refuse to load logs beyond this size into memory.
constexpr int64_t kMaxLogBytes = int64_t(1) << 30;

// The archive is only opened for reading, so it is discarded rather than closed.
struct ZipCloser {
    void operator()(zip_t *za) const { zip_discard(za); }
};

// A failed open returns an empty pointer, with error set from libzip's text for its code.
std::unique_ptr<zip_t, ZipCloser> OpenZip(const QString &path, QString &error) {
    int code = 0;
    zip_t *za = zip_open(platform::NameToBytes(path).constData(), ZIP_RDONLY, &code);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = QStringLiteral("cannot open %1: %2")
                    .arg(path, QString::fromLocal8Bit(zip_error_strerror(&ze)));
        zip_error_fini(&ze);
    }
    return std::unique_ptr<zip_t, ZipCloser>(za);
}

// The length check comes first, so the three reads never go past the last unit.
bool StartsFrame(const char16_t *p, qsizetype left) {
    return left >= 3 && p[0] == kFrameOpen[0] && p[1] == kFrameOpen[1] && p[2] == kFrameOpen[2];
}

void FillHeader(TLogRecordText &record) {
    // For example, "[Error]  Id:12 (…" gives Level "Error" and Id 12. A record whose first line
    // does not match keeps an empty Level and Id -1.
    static const QRegularExpression head(QStringLiteral("^\\[([^\\]\\r\\n]*)\\]  Id:(\\d+) "));
    const QRegularExpressionMatch m = head.match(record.Text);
    if (m.hasMatch()) {
        record.Level = m.captured(1);
        record.Id = m.captured(2).toLongLong();
    }
}

void SplitPlain(const QString &text, std::vector<TLogRecordText> &out) {
    // A header counts only at the very start of the text or right after a CR LF, and it must be
    // followed by " (".
    static const QRegularExpression start(
        QStringLiteral("(?:^|(?<=\\r\\n))\\[[^\\]\\r\\n]*\\]  Id:\\d+ \\("));
    std::vector<qsizetype> starts;
    for (auto it = start.globalMatch(text); it.hasNext();)
        starts.push_back(it.next().capturedStart());
    // Text before the first header, or text with no header at all, still becomes a record starting
    // at 0. For example, starts {40, 200} become {0, 40, 200}.
    if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
    for (size_t i = 0; i < starts.size(); ++i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        if (end <= starts[i]) continue;
        TLogRecordText record;
        record.Text = text.mid(starts[i], end - starts[i]);
        FillHeader(record);
        out.push_back(std::move(record));
    }
}

} // namespace

bool ListZipEntries(const QString &archivePath, QStringList &names, QString &error) {
    names.clear();
    auto za = OpenZip(archivePath, error);
    if (!za) return false;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // An entry without a name is listed as an empty string, so list positions still match
        // entry indexes.
        const char *name = zip_get_name(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        names.append(name ? QString::fromUtf8(name) : QString());
    }
    return true;
}

bool ReadLogBytes(const QString &path, QByteArray &bytes, QString &error) {
    bytes.clear();
    if (path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) {
        auto za = OpenZip(path, error);
        if (!za) return false;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(za.get(), "Logs.dat", 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            error = QStringLiteral("%1 holds no entry Logs.dat").arg(path);
            return false;
        }
        // The size is checked before the buffer is allocated.
        if (st.size > zip_uint64_t(kMaxLogBytes)) {
            error = QStringLiteral("Logs.dat in %1 is too large").arg(path);
            return false;
        }
        zip_file_t *zf = zip_fopen_index(za.get(), st.index, 0);
        if (!zf) {
            error = QStringLiteral("cannot read Logs.dat in %1").arg(path);
            return false;
        }
        bytes.resize(qsizetype(st.size));
        const zip_int64_t n = zip_fread(zf, bytes.data(), st.size);
        zip_fclose(zf);
        // A short read counts as damage, not as a partial log.
        if (n != zip_int64_t(st.size)) {
            error = QStringLiteral("Logs.dat in %1 is damaged").arg(path);
            bytes.clear();
            return false;
        }
        return true;
    }
    platform::TReadFile file;
    if (!file.Open(path)) {
        error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    const int64_t size = file.Size();
    if (size < 0 || size > kMaxLogBytes) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    bytes.resize(qsizetype(size));
    const int64_t n = file.ReadAt(0, bytes.data(), size_t(size));
    if (n < 0) {
        error = QStringLiteral("cannot read %1").arg(path);
        bytes.clear();
        return false;
    }
    // The file may have shrunk since Size was taken, so only the bytes actually read are kept.
    bytes.resize(qsizetype(n));
    return true;
}

TLogContent ParseLog(const QByteArray &bytes) {
    TLogContent content;
    qsizetype offset = 0;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        content.HasBom = true;
        offset = 2;
    }
    // An odd last byte is dropped. For example, 7 bytes with a BOM give (7 - 2) / 2 = 2 units.
    const qsizetype count = (bytes.size() - offset) / 2;
    std::vector<char16_t> units(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        units[size_t(i)] = qFromLittleEndian<char16_t>(bytes.constData() + offset + 2 * i);

    const char16_t *p = units.data();
    qsizetype pos = 0;
    while (pos < count) {
        if (StartsFrame(p + pos, count - pos)) {
            TLogRecordText record;
            const qsizetype used =
                CharCrypt::DecodeLogForm(p + pos + 3, count - pos - 3, record.Text);
            const qsizetype end = pos + 3 + used;
            // DecodeLogForm returns the units it consumed; 0 counts as failure. On a break, pos
            // stays at the frame's start, so TrailingUnits counts the whole cut-off frame.
            if (used == 0 || end + 3 > count || p[end] != kFrameClose[0] ||
                p[end + 1] != kFrameClose[1] || p[end + 2] != kFrameClose[2]) {
                break; // cut off: the rest is no complete record
            }
            record.Scrambled = true;
            FillHeader(record);
            content.Records.push_back(std::move(record));
            pos = end + 3;
            continue;
        }
        // Readable text runs to the next frame, if any.
        qsizetype end = pos;
        while (end < count && !StartsFrame(p + end, count - end)) ++end;
        SplitPlain(QString(reinterpret_cast<const QChar *>(p + pos), end - pos), content.Records);
        pos = end;
    }
    content.TrailingUnits = count - pos;
    return content;
}
