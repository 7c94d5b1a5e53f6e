/*
 * Parses a theme's ini text into one hash keyed by the lower-cased section and key joined with a
 * newline, so every lookup ignores letter case. Load reads the bounded file with ReadThemeFile and
 * passes the bytes to Parse, which picks UTF-16 by its byte-order mark or else UTF-8, then walks
 * the text line by line. ReadString and HasKey build the same key form to query it. Each call to
 * Load or Parse starts from an empty table.
 */
#include "ui/theme/ThemeIni.h"

#include "ui/theme/Themes.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// Blanks go first, then one pair of matching quotes: ` "Arial" ` gives Arial, while a lone `"` is
// kept because it is shorter than two.
QString Trimmed(QStringView v) {
    QStringView t = v.trimmed();
    if (t.size() >= 2 &&
        ((t.front() == u'"' && t.back() == u'"') || (t.front() == u'\'' && t.back() == u'\'')))
        t = t.mid(1, t.size() - 2);
    return t.toString();
}

// A parsed line never contains a newline, so the joined key cannot be mistaken for another section
// and key pair.
QString EntryKey(QStringView section, QStringView key) {
    return section.toString().toLower() + QChar(u'\n') + key.toString().toLower();
}

} // namespace

bool TThemeIniFile::Load(const QString &path) {
    values_.clear();
    // A regular file only, opened without waiting or following a link, and bounded.
    QByteArray bytes;
    // On failure the table stays empty, so every ReadString returns its default.
    if (!ReadThemeFile(path, kMaxIniBytes, bytes)) return false;
    Parse(bytes);
    return true;
}

void TThemeIniFile::Parse(const QByteArray &input) {
    values_.clear();
    // Parse bounds its input itself, for bytes that did not come through Load.
    const QByteArray bytes = input.left(kMaxIniBytes);
    QString text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                      : QStringConverter::Utf16BE);
        text = d.decode(bytes.mid(2));
    } else {
        text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    }
    QString section;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    // Once kMaxEntries distinct keys are stored, the lines after them are ignored.
    while (pos < n && values_.size() < kMaxEntries) {
        qsizetype end = pos;
        while (end < n && text[end] != u'\n' && text[end] != u'\r') ++end;
        const QStringView line = QStringView(text).mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.isEmpty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            const qsizetype close = line.indexOf(u']');
            section = (close > 0 ? line.mid(1, close - 1) : line.mid(1)).trimmed().toString();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines with no '=' and lines whose key is empty ("=5").
        if (eq <= 0) continue;
        const QString key = EntryKey(section, line.left(eq).trimmed());
        if (values_.contains(key)) continue; // the first occurrence wins
        values_.insert(key, Trimmed(line.mid(eq + 1)).left(kMaxValueChars));
    }
}

QString TThemeIniFile::ReadString(const QString &section, const QString &key,
                                  const QString &def) const {
    const auto it = values_.constFind(EntryKey(section, key));
    return it == values_.constEnd() ? def : *it;
}

bool TThemeIniFile::HasKey(const QString &section, const QString &key) const {
    return values_.contains(EntryKey(section, key));
}
