// Small conversions used from several places: a three-state value from two check boxes, the start
// of a text file as text (the results grid's preview), version texts as number pairs (the
// new-version check), the application icon's index and the bits per pixel of the platform's
// bitmap and JPEG pixel formats (the image decoders).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <utility>

// 0 when first is false; 1 first only; 255 both.
uint8_t TriStateFromChecks(bool first, bool second);

// The first maxBytes bytes of the file as text: FF FE at the start means UTF-16LE (the U+FEFF
// stays as the first character, an odd last byte is dropped); otherwise UTF-8, or Latin-1 when
// the bytes are not UTF-8. Throws std::runtime_error when the file cannot be opened.
QString ReadTextFile(const QString &path, int maxBytes);

// "13.003" gives (13, 3); no "." gives (0, 0). Throws std::invalid_argument when a part is not a
// decimal number.
std::pair<int32_t, int32_t> VersionStrToNum(const QByteArray &version);
// The same without throwing: false (and (0, 0)) for a text VersionStrToNum would refuse.
bool TryVersionStrToNum(const QByteArray &version, std::pair<int32_t, int32_t> &result);
// True when candidate names a later version than current. A text that cannot be read is never
// newer: it gives false and, when the log exists, one Warning naming it.
bool IsNewerVersion(const QByteArray &candidate, const QByteArray &current);

int32_t GetAppIconIndex();

// The platform's bitmap pixel formats, in their order.
enum TPixelFormat : uint8_t {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};
enum TJPEGPixelFormat : uint8_t { jf24Bit, jf8Bit };

uint8_t PixelFormatToBits(uint8_t format);
uint8_t JpegPixelFormatToBits(uint8_t format);
