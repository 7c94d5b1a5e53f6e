// The reader of a theme's "Theme.ini": sections and keys matched without regard to letter case,
// the first occurrence winning, values trimmed of blanks (and of one pair of enclosing quotes),
// lines without "=" ignored. Theme folders are user-made, so the reader is bounded: files above
// kMaxIniBytes are not read at all, and lines and values are cut at fixed lengths.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class TThemeIniFile {
public:
    static constexpr qsizetype kMaxIniBytes = 1 << 20;
    static constexpr qsizetype kMaxValueChars = 4096;
    static constexpr qsizetype kMaxEntries = 20000;

    TThemeIniFile() = default;
    // Reads the file; a missing, unreadable or oversized file gives an empty reader (every key
    // then takes its default). False in those cases.
    bool Load(const QString &path);
    // Parses the bytes (UTF-8, or UTF-16 with its byte-order mark).
    void Parse(const QByteArray &bytes);
    // The value text, or def when the section or key is missing. A key present with an empty
    // value gives the empty text.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    bool HasKey(const QString &section, const QString &key) const;
    int Count() const { return int(values_.size()); }

private:
    QHash<QString, QString> values_; // "section\nkey", both lower-cased
};
