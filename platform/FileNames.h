// File names between the file system (bytes) and the program (QString, UTF-16).
// Valid UTF-8 decodes as usual; each byte of an invalid sequence becomes the lone surrogate
// U+DC80 + byte and encodes back to that byte, so every name on disk round-trips exactly.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <initializer_list>

namespace platform {

QString NameFromBytes(const char *bytes, qsizetype length);
QString NameFromBytes(const QByteArray &bytes);
QByteArray NameToBytes(const QString &name);
QByteArray NameToBytes(QStringView name);

// Orders two texts, each given as parts joined end to end, as their byte forms (NameToBytes of
// the joined text) compare byte by byte, a text that is the start of the other first; neither is
// made. Negative, 0 or positive.
int CompareNameBytes(std::initializer_list<QStringView> a, std::initializer_list<QStringView> b);

} // namespace platform
