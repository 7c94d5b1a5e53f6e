// Conversions between program text and the 8-bit code pages named by Windows numbers (1252,
// 1251, 932, ...), through iconv. The language tables keep their texts in a code page's
// characters, so reading one turns those characters back into bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// True when the code page number names a conversion this system offers.
bool IsCodePageKnown(int codePage);

// Each character to its byte(s) in the code page; a character the code page cannot represent
// becomes '?' (the code page's default character). An unknown code page gives '?' for every
// character beyond ASCII.
QByteArray UnicodeToCodePage(const QString &text, int codePage);

// Bytes of the code page to text; a byte the code page leaves undefined (0x81 in 1252, for
// example) becomes the character of the same number, as Windows does for single-byte pages.
QString CodePageToUnicode(const QByteArray &bytes, int codePage);

} // namespace platform
