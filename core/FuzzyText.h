// Text helpers of three kinds: tagged values of the program's HTTP exchanges and the XOR
// scrambling of their byte strings; UTF-8 tag texts of audio files with trailing NULs removed;
// and comparison of names and metadata texts with a tolerance (normalisation, edit distance, and a
// name test that is a wildcard match or an edit-distance match). Pure; safe from any thread.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>

// opening + value + closing; an empty closing tag is the opening tag with '/' after its first
// character ("<x>" gives "</x>").
QString EncloseInTags(const QString &value, const QString &open, const QString &close = QString());
// The text between the first opening tag and the first closing tag after it. Throws ExceptionEx
// ("No Match", level Warning, dump open + "..." + close) when either is missing.
QString ExtractValueStr(const QString &text, const QString &open, const QString &close = QString());
// data[i] ^= key[(start + i) mod key length], in place; twice restores the data. An empty key
// leaves the data as it is.
void XorBytesWithKey(QByteArray &data, const QByteArray &key, int start);

// n bytes decoded as UTF-8 (invalid sequences become U+FFFD); with trim, trailing NULs removed.
QString Utf8BytesToStr(const char *bytes, int n, bool trim);
// Removes every NUL at the end of the text; NULs elsewhere stay.
void TrimTrailingNuls(QString &text);

// Latin letters with accents (U+00C0..U+017E) to their base letter; every other unit unchanged.
char16_t FoldAccent(char16_t unit);
// Flag bits of NormalizeText, applied in this order.
enum : int { ntRemoveSpaces = 1, ntFoldAccents = 2, ntLowerCase = 4 };
QString NormalizeText(const QString &text, int flags);

// Levenshtein distance over UTF-16 code units (insert, delete, substitute each 1), one row of
// dynamic programming.
int EditDistance(const QChar *a, int m, const QChar *b, int n);
// The same by the bit-vector method in one 64-bit word: -1 when the shorter text has more than
// 64 code units.
int EditDistanceBits(const QChar *a, int m, const QChar *b, int n);

// Lengths differing by more than tolerance: false. Otherwise equal ignoring case, with up to
// tolerance edits. Case is folded per UTF-16 unit as CompareTextNoCase folds it ("Été" and "été"
// are one name) and at every tolerance, so raising the tolerance never rejects a pair that a
// lower one accepts.
bool SameTextFuzzy(const QString &a, const QString &b, int tolerance);
// With wildcard: b is a mask matched against a (not in path mode); else SameTextFuzzy.
bool MatchNameFuzzy(const QString &a, const QString &b, int tolerance, bool wildcard, QChar escape);
