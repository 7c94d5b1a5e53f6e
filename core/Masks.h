// Wildcard masks for the name and folder filters the user types: the matcher of one text against
// one mask, the test whether a text holds wildcards, and TMaskList, a list of masks built from one
// user text. The matcher compares UTF-16 code units exactly; callers that want case-insensitive
// matching lower-case both sides first.
//
// Mask language: the escape character takes the next mask character literally (it is tested
// before every other meaning); '*' any run (the empty one too); '?' exactly one character; '[set]'
// and '[!set]' one character in or not in the set ("x-y" ranges of code units; a ']' right after
// '[' or '[!' closes an empty set; an unclosed set runs to the end of the mask); any other
// character itself. A mask matches the whole text. In path mode a single '*' never crosses a '/',
// while '**' does.
//
// Matching runs in time bounded by text length x mask length, whatever the mask.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Escape characters: '/' in name masks (a name never holds one); '\' in folder-path masks, where
// '/' is the separator.
constexpr char16_t kNameMaskEscape = u'/';
constexpr char16_t kPathMaskEscape = u'\\';
constexpr char16_t kMaskPathSeparator = u'/';

// True when mask matches all of text. escape 0: no escape character.
bool MatchWildcard(QStringView text, QStringView mask, bool pathMode, QChar escape);
// True when the text holds '*', '?', '[' or ']'; with an escape character, when one of them occurs
// more often than the escape followed by it.
bool HasWildcards(QStringView text, QChar escape);
bool HasWildcardsStr(const QString &text, QChar escape);

class TMaskList {
public:
    // escape must not be 0.
    explicit TMaskList(QChar escape);
    ~TMaskList() = default;

    // Splits maskText at every occurrence of separator (case-sensitive; also at line breaks),
    // one mask per piece, untrimmed; a separator at the very end adds no mask.
    void SetMasks(const QString &maskText, const QString &separator);
    // With wildcards in the last mask text: true when any mask matches the text. Without: true
    // when a mask equals the text exactly. False for an empty list.
    bool Matches(QStringView text, bool pathMode) const;

    QChar Escape;
    QStringList Masks;
    bool HasWildcard = false;
};

namespace masks_detail {
// The table-driven matcher every mode can use; MatchWildcard takes a faster single-backtrack
// path outside path mode. Exposed so that tests and fuzzing can hold the two against each other.
bool MatchByTable(QStringView text, QStringView mask, bool pathMode, QChar escape);
} // namespace masks_detail
