// Pure text operations on '/'-separated paths: cutting at the n-th separator from either end,
// the root and the last part of a path, the nesting of two folders, and joining two parts with
// one separator. They never touch the file system, and compare path text exactly (Linux names are
// case-sensitive). Functions named after the backslash keep their names and work on '/'.
#pragma once

#include <QString>
#include <QStringList>

// Positions count separators, not characters, from 1.
// The part before the n-th separator; n = 0 gives the empty text, fewer separators the path.
QString LeftToNthBackslash(const QString &path, int n);
// The part after the n-th separator; n = 0 gives the path, fewer separators the empty text.
QString RightOfNthBackslash(const QString &path, int n);
// The part after the n-th separator counted from the end; the path itself when there are fewer,
// when n = 0, or when that separator is the path's first character.
QString RightOfNthBackslashFromEnd(const QString &path, int n);

// A portable-device path begins with '#' and its device name ("#Phone/Internal/DCIM").
bool IsWpdPath(const QString &path);
// The root of a path: for a device path its "#" and device name; for an absolute path the mount
// point holding it (the longest of mountPoints that is the path or a whole-component prefix of it,
// "/" when none is); the empty text for a relative path.
QString GetPathRoot(const QString &path, const QStringList &mountPoints);
// The same with the live mount table.
QString GetPathRoot(const QString &path);
// The last part, ignoring one trailing separator.
QString LastPathPart(const QString &path);
// -1 when folder a holds folder b, 1 when b holds a, 3 when they are the same folder, 0 when
// unrelated; whole components only ("/a" does not hold "/ab"), exact case.
int ComparePathNesting(const QString &a, const QString &b);
// a and b joined by exactly one separator; b empty gives a, a empty gives the empty text.
QString JoinWithSeparatorChar(const QString &a, const QString &b, QChar separator);
QString AppendPathPart(const QString &a, const QString &b);
// Each line becomes head followed by its characters from 1-based position start on.
void ReplaceListItemsHead(QStringList &list, int start, const QString &head);
