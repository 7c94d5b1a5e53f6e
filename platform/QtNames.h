// Names between the program and Qt's own file classes (QFileDialog, QFileSystemModel), which
// read a name's bytes with QFile::decodeName: each byte that is not UTF-8 becomes U+FFFD there,
// so a path Qt gives back may name nothing, or another file, when read as a name of ours.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The name as Qt reads the same bytes (QFile::decodeName); what a Qt dialog is handed.
QString NameForQt(const QString &name);

// The name of ours a path given by Qt stands for. Each component that holds U+FFFD is matched
// against the entries of its parent folder (read as bytes) whose Qt reading equals it: exactly
// one match gives that entry's own name; none keeps the text as it is (a new name typed in a save
// dialog stays as typed). Several matches (say "photo\xE9.jpg" beside a name that holds a real
// U+FFFD) make the path stand for no name: the result is empty, and alike, when given, receives
// the paths of those entries. A path without U+FFFD comes back unchanged.
QString NameFromQt(const QString &path, QStringList *alike = nullptr);

} // namespace platform
