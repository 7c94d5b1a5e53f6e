// File names between the file system (bytes) and the program (QString, UTF-16).
// Valid UTF-8 decodes as usual; each byte of an invalid sequence becomes the lone surrogate
// U+DC80 + byte and encodes back to that byte, so every name on disk round-trips exactly.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUrl>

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

// The file: URL of an absolute path with the name's own bytes percent-encoded, so that a name
// that is not UTF-8 still names its file (QUrl::fromLocalFile would encode the placeholder
// characters of such bytes instead). The path given back by FileUrlToName is the same name.
QUrl FileUrlOfName(const QString &path);
// The path of a file: URL (its percent-encoded bytes decoded as a name); empty for another
// scheme or a remote host.
QString FileUrlToName(const QUrl &url);

} // namespace platform
