// Copies of the table files that land as one set: the restore from the backup folder and the
// backup itself. Either every file of a set is in its place or none is, whatever moment a kill
// lands, so tables from two moments never meet (a table's file ids name the rows of the others).
#pragma once

#include <QString>
#include <QStringList>

// Copies each source file into folder under its own name. Each is first written as "<name>.set"
// there; only when every copy succeeded is the commit mark written, then each copy is renamed
// over its place and the mark removed. Returns 0, or the Windows code of the first failure
// (failed then names the file); on failure the folder's previous files are left as they were.
uint32_t CopyTableSet(const QStringList &sources, const QString &folder, QString &failed);

// Run before the tables of folder are opened: finishes a set whose commit mark is there
// (a kill came between the mark and the last rename), removes the copies of a set that never
// reached its mark, and the remains of single copies that were killed (".qbcopy-*").
// Returns the number of files finished or removed.
int SettleTableSets(const QString &folder);

// The name of the commit mark in a folder.
inline constexpr const char *kTableSetMark = "TableSet.commit";
