// A theme's style sheet text through the picture-name resolution LoadStyle applies: any bytes,
// any folder. The names outside url() and every byte before, between and after the matches
// must come through unchanged.
#include "ui/theme/Themes.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\n');
    const QString folder = QString::fromUtf8(cut < 0 ? QByteArray() : bytes.left(cut));
    const QString sheet = QString::fromUtf8(cut < 0 ? bytes : bytes.mid(cut + 1));
    const QString out = ResolveSheetPictures(sheet, folder);
    // Resolving only ever adds the folder: a sheet without "url(" is returned as it is.
    if (!sheet.contains(QStringLiteral("url(")) && out != sheet) __builtin_trap();
    return 0;
}
