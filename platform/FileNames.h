// File names between the file system (bytes) and the program (QString, UTF-16).
// Valid UTF-8 decodes as usual; each byte of an invalid sequence becomes the lone surrogate
// U+DC80 + byte and encodes back to that byte, so every name on disk round-trips exactly.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace platform {

QString NameFromBytes(const char *bytes, qsizetype length);
QString NameFromBytes(const QByteArray &bytes);
QByteArray NameToBytes(const QString &name);
QByteArray NameToBytes(QStringView name);

} // namespace platform
