/*
 * Small conversions with no shared state: two checks become a three-state byte, the head of a file
 * becomes text by its byte-order mark, version texts become integer pairs, and pixel-format values
 * become bit depths. The version functions are layered: ParseDecimal reads each side of the first
 * dot, TryVersionStrToNum answers false for a bad side, VersionStrToNum throws on that false, and
 * IsNewerVersion logs it and answers false.
 */
#include "startup/Conversions.h"

#include "core/Logs.h"

#include "platform/ErrorCodes.h"
#include "platform/FileRead.h"

#include <QStringDecoder>

uint8_t TriStateFromChecks(bool first, bool second) {
    if (!first) return 0;
    return second ? 255 : 1;
}

QString ReadTextFile(const QString &path, int maxBytes) {
    // A regular file only, read without waiting (a FIFO in its place is an error, not a hang).
    platform::TReadFile file;
    if (!file.Open(path))
        throw std::runtime_error("Cannot open file \"" + path.toStdString() + "\". " +
                                 platform::WinErrorText(platform::GetLastError()).toStdString());
    // A negative maxBytes gives an empty buffer, and a failed read (n < 0) or an empty file leaves
    // no bytes, so the text comes back empty.
    QByteArray bytes(qMax(0, maxBytes), Qt::Uninitialized);
    const int64_t n = file.ReadAt(0, bytes.data(), size_t(bytes.size()));
    bytes.resize(n > 0 ? qsizetype(n) : 0);
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        const qsizetype units = bytes.size() / 2; // an odd last byte is dropped
        QString text(units, Qt::Uninitialized);
        // Each pair of bytes is one UTF-16 unit, low byte first: FF FE 41 00 gives U+FEFF, then
        // 'A'.
        for (qsizetype i = 0; i < units; ++i)
            text[i] = QChar(char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8)));
        return text;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // Latin-1 maps every byte to a character, so this last step cannot fail.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

namespace {

bool ParseDecimal(const QByteArray &text, int32_t &value) {
    bool ok = false;
    // Blanks around a side are dropped first, so " 13" reads as 13 and "003" as 3; an empty side
    // is no number.
    value = text.trimmed().toInt(&ok, 10);
    return ok;
}

} // namespace

bool TryVersionStrToNum(const QByteArray &version, std::pair<int32_t, int32_t> &result) {
    result = {0, 0};
    const qsizetype dot = version.indexOf('.');
    if (dot < 0) return true;
    std::pair<int32_t, int32_t> v;
    // Only the first dot splits: "1.2.3" leaves "2.3" as the second side, which is no number, so
    // the text is refused.
    if (!ParseDecimal(version.left(dot), v.first) ||
        !ParseDecimal(version.mid(dot + 1, 999), v.second))
        return false;
    result = v;
    return true;
}

std::pair<int32_t, int32_t> VersionStrToNum(const QByteArray &version) {
    std::pair<int32_t, int32_t> result;
    if (!TryVersionStrToNum(version, result))
        throw std::invalid_argument("'" + version.toStdString() + "' is not a valid version");
    return result;
}

bool IsNewerVersion(const QByteArray &candidate, const QByteArray &current) {
    std::pair<int32_t, int32_t> a, b;
    if (!TryVersionStrToNum(candidate, a) || !TryVersionStrToNum(current, b)) {
        if (gLogs)
            gLogs->Log(QStringLiteral("Quellbrook"), __LINE__, QStringLiteral("IsNewerVersion"),
                       QStringLiteral("Unreadable version text"), llWarning,
                       QString::fromLatin1(candidate) + QStringLiteral(" / ") +
                           QString::fromLatin1(current));
        return false;
    }
    // Pairs compare by the first number, then the second: "13.10" gives (13, 10), which is newer
    // than "13.9" with (13, 9).
    return a > b;
}

int32_t GetAppIconIndex() {
    return 0;
}

uint8_t PixelFormatToBits(uint8_t format) {
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
    }
}

uint8_t JpegPixelFormatToBits(uint8_t format) {
    switch (format) {
    case jf24Bit: return 24;
    case jf8Bit: return 8;
    default: return 0;
    }
}
