/*
 * Writes the marked items of result groups as CSV, HTML, XML or JSON, either to a file through
 * ExportGroups or to memory through ExportText. Each format writer walks the groups in order,
 * numbering them by position from 1, and takes every written item through ForEachWrittenItem and
 * ValuesOf. It hands the bytes to a Sink: MemorySink collects them, FileSink forwards them to an
 * atomic write file whose commit decides the result. Names whose bytes are not UTF-8 arrive as
 * lone surrogates; each format shows them with U+FFFD and carries the exact bytes in hex beside
 * them. ExportGroups reads the file times ahead on several threads once there are 256 or more
 * items.
 */
#include "results/Export.h"
#include "results/ResultCellHint.h"

#include "core/DateTimeText.h"
#include "core/Logs.h"
#include "platform/FileNames.h"
#include "platform/SystemTime.h"
#include "platform/WriteFile.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "startup/Lang.h"
#include "ui/VisibleText.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// The source name of every log record this file writes.
const QString kLogSource = QStringLiteral("ScanGrid");

// ---- Escaping -----------------------------------------------------------------------------

bool IsLoneSurrogate(const QString &s, qsizetype i) {
    const char16_t u = s.at(i).unicode();
    if (QChar::isHighSurrogate(u))
        return !(i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode()));
    if (QChar::isLowSurrogate(u))
        return !(i > 0 && QChar::isHighSurrogate(s.at(i - 1).unicode()));
    return false;
}

// Characters XML 1.0 cannot hold at all, not even as a character reference.
bool XmlForbidden(const QString &s, qsizetype i) {
    const char16_t u = s.at(i).unicode();
    // Below the space character only tab, LF and CR are allowed. U+FFFE and U+FFFF are excluded
    // outright.
    if (u < 0x20) return u != 0x9 && u != 0xA && u != 0xD;
    if (u == 0xFFFE || u == 0xFFFF) return true;
    return IsLoneSurrogate(s, i);
}

// Text for XML character data or an HTML cell: & < > (and " for HTML attributes' sake) as
// references, CR as a reference so a parser's line-end folding keeps it. forbidden marks the
// characters the format cannot carry; they become U+FFFD and *lossy is set.
template <class Forbidden>
QString EscapeMarkup(const QString &s, bool quotes, Forbidden forbidden, bool *lossy) {
    QString out;
    out.reserve(s.size() + 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // A forbidden unit is replaced, not escaped, because no escape could carry it. *lossy is
        // only ever set here, never cleared, so one flag can collect the losses of several calls.
        if (forbidden(s, i)) {
            out += QChar(0xFFFD);
            *lossy = true;
            continue;
        }
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        // XML parsers turn a raw CR or CR LF into LF; the reference keeps the CR.
        case '\r': out += QLatin1String("&#13;"); break;
        // Only the HTML text escapes the quotation mark; XML character data keeps it as it is.
        case '"':
            if (quotes)
                out += QLatin1String("&quot;");
            else
                out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

QString XmlText(const QString &s, bool *lossy) {
    // XML character data: quotation marks kept, units XmlForbidden names replaced.
    return EscapeMarkup(s, false, XmlForbidden, lossy);
}

// HTML keeps control characters as they are (a parser passes them through); only what UTF-8
// cannot encode is lost.
QString HtmlText(const QString &s, bool *lossy) {
    return EscapeMarkup(s, true, IsLoneSurrogate, lossy);
}

QString JsonText(const QString &s) {
    QString out;
    out.reserve(s.size() + 8);
    static const char hex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); continue;
        case '\\': out += QLatin1String("\\\\"); continue;
        case '\b': out += QLatin1String("\\b"); continue;
        case '\f': out += QLatin1String("\\f"); continue;
        case '\n': out += QLatin1String("\\n"); continue;
        case '\r': out += QLatin1String("\\r"); continue;
        case '\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        if (u < 0x20 || IsLoneSurrogate(s, i)) {
            out += QLatin1String("\\u");
            // Four hex digits from the highest nibble down, with shifts of 12, 8, 4 and 0.
            for (int shift = 12; shift >= 0; shift -= 4) out += QChar(hex[(u >> shift) & 0xF]);
        } else {
            out += QChar(u);
        }
    }
    return out;
}

// Whether a name holds bytes that are not UTF-8 (kept as lone surrogates).
bool HoldsRawBytes(const QString &s) {
    for (qsizetype i = 0; i < s.size(); ++i)
        if (IsLoneSurrogate(s, i)) return true;
    return false;
}

// A name as text a strict reader accepts: U+FFFD for each byte that is not UTF-8. The formats
// that write it carry the exact bytes beside it (NameHex).
QString ReadableName(const QString &s) {
    // The name itself comes back when nothing needs replacing.
    if (!HoldsRawBytes(s)) return s;
    QString out = s;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (IsLoneSurrogate(s, i)) out[i] = QChar(0xFFFD);
    return out;
}

// The exact bytes of a name in lower-case hex, as the HTML and XML exports give them.
QString NameHex(const QString &name) {
    // NameToBytes gives the name as bytes; toHex writes two lower-case digits per byte.
    return QString::fromLatin1(platform::NameToBytes(name).toHex());
}

// A CSV field: quoted when it holds the separator, a quotation mark, CR or LF, with inner
// quotation marks doubled; otherwise as it is.
QString CsvField(const QString &s, const QString &separator) {
    // An empty separator is never searched for, so it forces no quoting.
    const bool quote = s.contains(u'"') || s.contains(u'\r') || s.contains(u'\n') ||
                       (!separator.isEmpty() && s.contains(separator));
    if (!quote) return s;
    QString out = s;
    // With ',' as separator, a,b becomes "a,b", and say "hi" becomes "say ""hi""".
    out.replace(u'"', QLatin1String("\"\""));
    return u'"' + out + u'"';
}

// UTF-16LE code units as they are (the names' lone surrogates are replaced before).
QByteArray Utf16Le(const QString &s) {
    // Two bytes per code unit, low byte first. The array is sized exactly, two bytes per
    // character.
    QByteArray out(s.size() * 2, Qt::Uninitialized);
    char *o = out.data();
    for (QChar c : s) {
        const char16_t u = c.unicode();
        *o++ = char(u & 0xFF);
        *o++ = char(u >> 8);
    }
    return out;
}

// ---- Values of one item ---------------------------------------------------------------------

struct ItemValues {
    // The text of each column for one item. A value that is unknown, or that the item's slot does
    // not have, stays an empty string.
    QString Path, Name;
    QString Created, Accessed, Written;
    QString Size, Dimension, Duration;
    // Whether the slot has dimension and duration values; XML and JSON write those elements only
    // when it does.
    bool HasDimension = false, HasDuration = false;
};

QString DateText(uint64_t fileTime, int32_t order) {
    platform::SYSTEMTIME st;
    // A zero time, or one that cannot be converted, gives an empty cell rather than an invented
    // date.
    if (fileTime == 0 || !platform::FileTimeToSystemTime(fileTime, st)) return QString();
    return DateTimeToStrByOrder(st.wDay, st.wMonth, st.wYear, st.wHour, st.wMinute, st.wSecond,
                                order);
}

bool ReadTimesOfFile(const TScanItem &item, platform::FileTimes &times) {
    // A zero result from ReadFileTimes means the times were read.
    return platform::ReadFileTimes(item.FullPath(), times, true) == 0;
}

ItemValues ValuesOf(const TScanItem &item, int32_t slot, const TExportSettings &settings) {
    ItemValues v;
    v.Path = item.FolderText();
    v.Name = item.NameText();
    platform::FileTimes times;
    // A caller's ReadTimes, such as the prefetch that ExportGroups installs, takes the place of
    // the read from disk.
    const bool known =
        settings.ReadTimes ? settings.ReadTimes(item, times) : ReadTimesOfFile(item, times);
    if (known) {
        // Without a birth time the file system's creation time is not known: left empty
        // rather than shown as the last write.
        if (times.HasBirthTime) v.Created = DateText(times.Creation, settings.DateFormat);
        v.Accessed = DateText(times.LastAccess, settings.DateFormat);
        v.Written = DateText(times.LastWrite, settings.DateFormat);
    } else if (gLogs) {
        gLogs->Log(kLogSource, 0, QStringLiteral("Export"),
                   QStringLiteral("File times unknown"), llVerbose, item.FullPath());
    }
    v.Size = QString::number(ShownSize(item));
    // Slot 1 has a dimension, slot 3 a duration and slot 2 both; any other slot has neither.
    v.HasDimension = slot == 1 || slot == 2;
    v.HasDuration = slot == 2 || slot == 3;
    if (v.HasDimension)
        v.Dimension = QString::number(item.Media().Width) + QLatin1String(" x ") +
                      QString::number(item.Media().Height);
    // The duration is written as an unsigned 32-bit number of milliseconds.
    if (v.HasDuration) v.Duration = QString::number(uint32_t(item.Media().DurationMs));
    return v;
}

// ---- Output ---------------------------------------------------------------------------------

class Sink {
public:
    virtual ~Sink() = default;
    // Returns false when the bytes could not be taken; the writers stop at the first false.
    virtual bool Put(const QByteArray &bytes) = 0;
};

class MemorySink : public Sink {
public:
    bool Put(const QByteArray &bytes) override {
        // Memory never refuses bytes, so ExportText always gets all the text the writer produced.
        text += bytes;
        return true;
    }
    QByteArray text;
};

class FileSink : public Sink {
public:
    // Holds a reference, so the file must outlive the sink.
    explicit FileSink(platform::TAtomicWriteFile &file) : file_(file) {}
    bool Put(const QByteArray &bytes) override { return file_.Write(bytes); }

private:
    platform::TAtomicWriteFile &file_;
};

QString TitleText(const TExportSettings &settings) {
    // Without interface texts (the developer tool) the built-in English word.
    QString results = GetLangString(10001);
    if (results.isEmpty()) results = QStringLiteral("Results");
    // For example "Results 7" for search 7 when no interface texts are loaded.
    return results + u' ' + QString::number(settings.SearchId);
}

int32_t SlotOf(const nsScan::TGroupItems &group) {
    // A group without an owner counts as slot 0, so it gets no dimension or duration values.
    return group.Owner ? group.Owner->PoolIndex : 0;
}

// Calls fn(item) for each written item of a group: the not-hidden items by index while there
// is one, those marked.
template <class Fn>
void ForEachWrittenItem(const nsScan::TGroupItems &group, Fn fn) {
    // Items come by visible index from 0, and the walk stops at the first index with no visible
    // item. Only items whose link is checked reach fn.
    for (int32_t i = 0; i < group.Count(); ++i) {
        TScanItem *item = group.GetVisibleItem(i);
        if (!item) break;
        if (item->Link && item->Link->Checked) fn(*item);
    }
}

struct Counts {
    // items counts the written items and groups the groups that gave at least one. ExportGroups
    // reports them only after a successful commit.
    int64_t items = 0, groups = 0;
};

// Whether a written item's folder or name holds bytes that are not UTF-8.
bool AnyRawName(const std::vector<nsScan::TGroupItems *> &groups) {
    bool any = false;
    for (const nsScan::TGroupItems *group : groups) {
        ForEachWrittenItem(*group, [&](const TScanItem &item) {
            // Within a group the test stops being evaluated once a raw name is found, and the
            // outer loop then returns at once.
            any = any || HoldsRawBytes(item.FolderText()) || HoldsRawBytes(item.NameText());
        });
        if (any) return true;
    }
    return false;
}

bool WriteCsv(Sink &out, const std::vector<nsScan::TGroupItems *> &groups,
              const TExportSettings &settings, Counts &counts) {
    QString sep = settings.CsvSeparator;
    // A separator given as the two characters backslash and t stands for a tab.
    sep.replace(QLatin1String("\\t"), QLatin1String("\t"));
    // The UTF-16LE byte order mark, FF FE, opens the file.
    if (!out.Put(QByteArray("\xFF\xFE", 2))) return false;
    // Every field goes through the quoting rule, so a separator such as a blank, '/' or ':'
    // cannot split a label or a date either.
    QStringList labels{"GroupId",         "Path",          "Filename",
                       "Creation Time",   "Last Access Time", "Last Write Time",
                       "File size (bytes)", "Dimension (pixels)", "Duration (ms)"};
    // UTF-16 cannot hold a byte that is not UTF-8: such a name reads with U+FFFD, and two last
    // columns, only in a file that has such a name, give its exact bytes in hex.
    const bool hexColumns = AnyRawName(groups);
    if (hexColumns) labels << QStringLiteral("Path (hex)") << QStringLiteral("Filename (hex)");
    // With a blank separator, for example, Creation Time is written inside quotation marks.
    for (QString &label : labels) label = CsvField(label, sep);
    const QString header = labels.join(sep) + QLatin1String("\r\n");
    if (!out.Put(Utf16Le(header))) return false;
    int64_t number = 0;
    for (const nsScan::TGroupItems *group : groups) {
        // Group numbers count every group given, so a group with nothing written leaves a gap in
        // the numbers.
        ++number;
        const int32_t slot = SlotOf(*group);
        bool ok = true, any = false;
        ForEachWrittenItem(*group, [&](const TScanItem &item) {
            // After a failed write the group's remaining items are skipped, and ok then ends the
            // export.
            if (!ok) return;
            const ItemValues v = ValuesOf(item, slot, settings);
            QStringList fields{QString::number(number), ReadableName(v.Path),
                               ReadableName(v.Name),    v.Created,
                               v.Accessed,              v.Written,
                               v.Size,                  v.Dimension,
                               v.Duration};
            // Hex cells are filled only for a path or name that has raw bytes; the others stay
            // empty.
            if (hexColumns)
                fields << (HoldsRawBytes(v.Path) ? NameHex(v.Path) : QString())
                       << (HoldsRawBytes(v.Name) ? NameHex(v.Name) : QString());
            QString line;
            for (qsizetype f = 0; f < fields.size(); ++f) {
                if (f > 0) line += sep;
                line += CsvField(fields[f], sep);
            }
            line += QLatin1String("\r\n");
            ok = out.Put(Utf16Le(line));
            ++counts.items;
            any = true;
        });
        if (!ok) return false;
        if (any) ++counts.groups;
    }
    return true;
}

// A cell of a name, for people to read: the name as the program's dialogs show it (a bidi
// control or a line break made visible, so "x<RLO>gnp.exe" cannot read as "xexe.png"), isolated
// from the text around it, and the exact bytes whenever the shown text differs from the name.
QString HtmlNameCell(const QString &name) {
    const QString shown = VisibleName(name);
    bool lossy = false;
    const QString text = QLatin1String("<bdi>") + HtmlText(shown, &lossy) + QLatin1String("</bdi>");
    // With nothing lost and nothing made visible, the cell holds the text alone. Otherwise
    // data-hex carries the exact bytes of the name.
    if (!lossy && shown == name) return QLatin1String("<td>") + text;
    return QLatin1String("<td data-hex=\"") +
           QString::fromLatin1(platform::NameToBytes(name).toHex()) + QLatin1String("\">") + text;
}

bool WriteHtml(Sink &out, const std::vector<nsScan::TGroupItems *> &groups,
               const TExportSettings &settings, Counts &counts) {
    bool lossy = false;
    const QString head =
        QLatin1String("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                      "\"http://www.w3.org/TR/html4/loose.dtd\">"
                      "\r\n<html>\r\n<head>\r\n<title>") +
        HtmlText(TitleText(settings), &lossy) +
        QLatin1String("</title>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                      "charset=UTF-8\">\r\n"
                      "<style type=\"text/css\"><!--\r\n"
                      "table { border: 1px solid #669bdc; background:#48688e; margin-top: "
                      "50px;border-spacing: 1px;}"
                      "tr.odd {background:#dbeafb;}"
                      "tr.even {background:#dbfbf0;}"
                      "tr.header {background:#285080; color:#FFFFFF;}"
                      "th,td {padding:4px 6px;}"
                      "--></style>\r\n"
                      "</head>\r\n<body>\r\n<center>\r\n<table>\r\n");
    // The meta tag declares UTF-8, and the page is written as UTF-8.
    if (!out.Put(head.toUtf8())) return false;
    // The header always has nine columns. There are no hex columns, since the name cells carry
    // their bytes in data-hex.
    if (!out.Put(QByteArray("<tr class=\"header\">\r\n\t<th>GroupId</th><th>Path</th><th>Filename"
                            "</th><th>Creation Time</th><th>Last Access Time</th><th>Last Write "
                            "Time</th><th>File size (bytes)</th><th>Dimension (pixels)</th><th>"
                            "Duration (ms)</th>\r\n</tr>\r\n")))
        return false;
    int64_t number = 0;
    for (const nsScan::TGroupItems *group : groups) {
        ++number;
        // Empty groups are passed over but still take their number.
        if (group->Count() == 0) continue;
        const int32_t slot = SlotOf(*group);
        // Odd group numbers get the odd row class and even ones the even class, so the colours
        // alternate by group, not by row.
        const QString rowStart = QLatin1String(number % 2 ? "<tr class=\"odd\">\r\n\t<td>"
                                                          : "<tr class=\"even\">\r\n\t<td>") +
                                 QString::number(number) + QLatin1String("</td>\r\n\t");
        bool ok = true, any = false;
        ForEachWrittenItem(*group, [&](const TScanItem &item) {
            if (!ok) return;
            const ItemValues v = ValuesOf(item, slot, settings);
            QString row = rowStart + HtmlNameCell(v.Path) + QLatin1String("</td>\r\n\t") +
                          HtmlNameCell(v.Name) + QLatin1String("</td>\r\n\t<td>") + v.Created +
                          QLatin1String("</td>\r\n\t<td>") + v.Accessed +
                          QLatin1String("</td>\r\n\t<td>") + v.Written +
                          QLatin1String("</td>\r\n\t<td>") + v.Size;
            // The trailing cells depend on the slot. Slot 1 gets a dimension, slot 2 a dimension
            // and a duration, slot 3 an empty dimension cell and a duration, and other slots two
            // empty cells.
            switch (slot) {
            case 1:
                row += QLatin1String("</td>\r\n\t<td>") + v.Dimension +
                       QLatin1String("</td><td>\r\n");
                break;
            case 2:
                row += QLatin1String("</td>\r\n\t<td>") + v.Dimension +
                       QLatin1String("</td>\r\n<td>") + v.Duration + QLatin1String("</td>\r\n");
                break;
            case 3:
                row += QLatin1String("</td>\r\n\t<td></td>\r\n\t<td>") + v.Duration +
                       QLatin1String("</td>\r\n");
                break;
            default: row += QLatin1String("</td>\r\n<td></td>\r\n<td>\r\n"); break;
            }
            row += QLatin1String("</tr>\r\n");
            ok = out.Put(row.toUtf8());
            ++counts.items;
            any = true;
        });
        if (!ok) return false;
        if (any) ++counts.groups;
    }
    return out.Put(QByteArray("\r\n</table>\r\n</center>\r\n</body>\r\n</html>"));
}

// An element of a name: escaped text, with the exact bytes as attribute Hex when the text had
// to change.
QString XmlNameElement(const char *tag, const QString &name) {
    bool lossy = false;
    // lossy is set only by characters XML cannot hold. An escaped & or < loses nothing, so it adds
    // no Hex attribute.
    const QString text = XmlText(name, &lossy);
    const QString t = QLatin1String(tag);
    QString open = QLatin1String("\t\t\t<") + t;
    if (lossy)
        open += QLatin1String(" Hex=\"") +
                QString::fromLatin1(platform::NameToBytes(name).toHex()) + u'"';
    // For example, the name a&b gives a Filename element holding a&amp;b, followed by CR LF.
    return open + u'>' + text + QLatin1String("</") + t + QLatin1String(">\r\n");
}

QString XmlElement(const char *tag, const QString &text) {
    // The text is written as given; callers escape it first wherever that is needed.
    const QString t = QLatin1String(tag);
    return QLatin1String("\t\t\t<") + t + u'>' + text + QLatin1String("</") + t +
           QLatin1String(">\r\n");
}

bool WriteXml(Sink &out, const std::vector<nsScan::TGroupItems *> &groups,
              const TExportSettings &settings, Counts &counts) {
    bool lossy = false;
    const QString opening =
        QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Export>\r\n\t<title>") +
        XmlText(TitleText(settings), &lossy) + QLatin1String("</title>\r\n");
    if (!out.Put(opening.toUtf8())) return false;
    int64_t number = 0;
    for (const nsScan::TGroupItems *group : groups) {
        ++number;
        const int32_t slot = SlotOf(*group);
        // The group's items are gathered first because the Group element's Num attribute comes
        // before them and must give the count of written items.
        QString body;
        int64_t count = 0;
        ForEachWrittenItem(*group, [&](const TScanItem &item) {
            const ItemValues v = ValuesOf(item, slot, settings);
            bool unused = false;
            body += QLatin1String("\t\t<Duplicate>\r\n") + XmlNameElement("Path", v.Path) +
                    XmlNameElement("Filename", v.Name) +
                    XmlElement("CreationTime", XmlText(v.Created, &unused)) +
                    XmlElement("LastAccessTime", XmlText(v.Accessed, &unused)) +
                    XmlElement("LastWriteTime", XmlText(v.Written, &unused)) +
                    XmlElement("FileSize", v.Size);
            if (v.HasDimension) body += XmlElement("Dimension", v.Dimension);
            if (v.HasDuration) body += XmlElement("Duration", v.Duration);
            body += QLatin1String("\t\t</Duplicate>\r\n");
            ++count;
        });
        // A group with nothing written leaves no element, though its number is still taken.
        if (count == 0) continue;
        const QString text = QLatin1String("\t<Group Id=\"") + QString::number(number) +
                             QLatin1String("\" Num=\"") + QString::number(count) +
                             QLatin1String("\">\r\n") + body + QLatin1String("\t</Group>\r\n");
        if (!out.Put(text.toUtf8())) return false;
        counts.items += count;
        ++counts.groups;
    }
    return out.Put(QByteArray("</Export>"));
}

bool WriteJson(Sink &out, const std::vector<nsScan::TGroupItems *> &groups,
               const TExportSettings &settings, Counts &counts) {
    if (!out.Put(QByteArray("{\t\"Export\":["))) return false;
    int64_t number = 0;
    for (const nsScan::TGroupItems *group : groups) {
        ++number;
        const int32_t slot = SlotOf(*group);
        // Num is the group's Count(), all of its items, while Duplicates holds only the written
        // ones.
        QString text = QLatin1String("\r\n\t\t{\t\"GroupId\":\"") + QString::number(number) +
                       QLatin1String("\",\r\n\t\t\t\"Num\":\"") + QString::number(group->Count()) +
                       QLatin1String("\",\r\n\t\t\t\"Duplicates\":[");
        int64_t count = 0;
        ForEachWrittenItem(*group, [&](const TScanItem &item) {
            const ItemValues v = ValuesOf(item, slot, settings);
            // A comma goes before every item except the first.
            if (count) text += u',';
            // A name with bytes that are not UTF-8 reads with U+FFFD; its exact bytes follow
            // in hex under the name's key with "Hex" added.
            auto name = [](const char *key, const QString &n) {
                QString t = u'"' + QLatin1String(key) + QLatin1String("\":\"") +
                            JsonText(ReadableName(n)) + u'"';
                if (HoldsRawBytes(n))
                    t += QLatin1String(", \"") + QLatin1String(key) + QLatin1String("Hex\":\"") +
                         NameHex(n) + u'"';
                return t;
            };
            text += QLatin1String("\r\n\t\t\t\t{") + name("Path", v.Path) + QLatin1String(", ") +
                    name("Filename", v.Name) +
                    QLatin1String(", \"CreationTime\":\"") + JsonText(v.Created) +
                    QLatin1String("\", \"LastAccessTime\":\"") + JsonText(v.Accessed) +
                    QLatin1String("\", \"LastWriteTime\":\"") + JsonText(v.Written) +
                    QLatin1String("\", \"FileSize\":\"") + v.Size + u'"';
            if (v.HasDimension) text += QLatin1String(", \"Dimension\":\"") + v.Dimension + u'"';
            if (v.HasDuration) text += QLatin1String(", \"Duration\":\"") + v.Duration + u'"';
            text += u'}';
            ++count;
        });
        text += QLatin1String("\r\n\t\t\t]\r\n\t\t}");
        // A comma follows each group except the one in the last position. Groups with no written
        // item still appear, with an empty Duplicates array.
        if (number < int64_t(groups.size())) text += u',';
        if (!out.Put(text.toUtf8())) return false;
        counts.items += count;
        // Only groups that gave at least one item are counted.
        if (count) ++counts.groups;
    }
    return out.Put(QByteArray("\r\n\t]\r\n}"));
}

// None, or any value not listed, writes nothing and gives false.
bool WriteFormat(eExportFormat format, Sink &out, const std::vector<nsScan::TGroupItems *> &groups,
                 const TExportSettings &settings, Counts &counts) {
    switch (format) {
    case eExportFormat::CSV: return WriteCsv(out, groups, settings, counts);
    case eExportFormat::HTML: return WriteHtml(out, groups, settings, counts);
    case eExportFormat::XML: return WriteXml(out, groups, settings, counts);
    case eExportFormat::JSON: return WriteJson(out, groups, settings, counts);
    case eExportFormat::None: break;
    }
    return false;
}

// The method name under which this export's log records appear.
QString MethodOf(eExportFormat format) {
    switch (format) {
    case eExportFormat::CSV: return QStringLiteral("ExportCSV");
    case eExportFormat::HTML: return QStringLiteral("ExportHTML");
    case eExportFormat::XML: return QStringLiteral("ExportXML");
    case eExportFormat::JSON: return QStringLiteral("ExportJSON");
    case eExportFormat::None: break;
    }
    return QStringLiteral("Export");
}

} // namespace

eExportFormat ExportFormatOfPath(const QString &path) {
    // A dot before the last slash belongs to a folder, so "/a.b/report" has no extension and gives
    // None.
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < slash) return eExportFormat::None;
    // The extension is compared lower-cased, so "X.CSV" gives CSV. Only these four extensions are
    // known.
    const QString ext = path.mid(dot).toLower();
    if (ext == QLatin1String(".csv")) return eExportFormat::CSV;
    if (ext == QLatin1String(".html")) return eExportFormat::HTML;
    if (ext == QLatin1String(".xml")) return eExportFormat::XML;
    if (ext == QLatin1String(".json")) return eExportFormat::JSON;
    return eExportFormat::None;
}

QString ExportDefaultExtension(eExportFormat format) {
    switch (format) {
    case eExportFormat::CSV: return QStringLiteral("csv");
    case eExportFormat::HTML: return QStringLiteral("html");
    case eExportFormat::XML: return QStringLiteral("xml");
    case eExportFormat::JSON: return QStringLiteral("json");
    case eExportFormat::None: break;
    }
    return QString();
}

// Each filter lists caption and pattern alternately, separated by '|'. Several patterns within one
// entry are separated by ';'.
QString ExportDialogFilter(eExportFormat format) {
    switch (format) {
    case eExportFormat::CSV:
        return QStringLiteral("Excel (*.csv)|*.csv|Text Files (*.txt)|*.txt|All Files|*.*");
    case eExportFormat::HTML: return QStringLiteral("HTML (*.html)|*.html;*.htm|All Files|*.*");
    case eExportFormat::XML: return QStringLiteral("XML (*.xml)|*.xml|All Files|*.*");
    case eExportFormat::JSON: return QStringLiteral("JSON (*.json)|*.json|All Files|*.*");
    case eExportFormat::None: break;
    }
    return QString();
}

QByteArray ExportText(eExportFormat format, const std::vector<nsScan::TGroupItems *> &groups,
                      const TExportSettings &settings) {
    MemorySink sink;
    Counts counts;
    // The writer's result is not checked: a memory sink accepts everything, so the text is
    // complete for a known format and empty for None. No prefetch is done here.
    WriteFormat(format, sink, groups, settings, counts);
    return sink.text;
}

namespace {

// The file times of every item an export writes, read before the writing by a few threads: one
// stat per file is most of an export's time, and the files lie in many folders on disks that
// answer several requests at once. Small exports read them as they write.
class TTimesPrefetch {
public:
    TTimesPrefetch(const std::vector<nsScan::TGroupItems *> &groups) {
        // Only the items the writers will write are listed, in writing order, by the same walk.
        for (const nsScan::TGroupItems *g : groups)
            ForEachWrittenItem(*g, [this](TScanItem &item) { items_.push_back(&item); });
        // Below 256 items nothing is read here and the index stays empty. Active is then false,
        // and the export reads each file's times as it writes.
        if (items_.size() < kMinItems) return;
        times_.resize(items_.size());
        // Bytes rather than vector<bool>: threads write different elements at the same time, which
        // is defined only when each element is its own memory location.
        known_.assign(items_.size(), 0);
        // hardware_concurrency may return 0, hence the lower bound. At most 8 threads read,
        // counting the calling one.
        const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
        std::atomic<size_t> next{0};
        auto work = [this, &next] {
            // Each thread claims the next 64 indexes with one atomic add until its claim passes
            // the end. So each index is read exactly once, by one thread.
            for (size_t i; (i = next.fetch_add(kChunk)) < items_.size();)
                for (size_t k = i; k < std::min(i + kChunk, items_.size()); ++k)
                    known_[k] = ReadTimesOfFile(*items_[k], times_[k]) ? 1 : 0;
        };
        std::vector<std::thread> pool;
        // This starts threads - 1 helpers; the calling thread works too.
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        // Joining before the index is built makes every thread's writes visible to the reads that
        // follow.
        for (std::thread &t : pool) t.join();
        index_.reserve(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i], i);
    }
    bool Active() const { return !index_.empty(); }
    bool Read(const TScanItem &item, platform::FileTimes &times) const {
        const auto it = index_.find(&item);
        // An item that was not prefetched is read from disk as before.
        if (it == index_.end()) return ReadTimesOfFile(item, times);
        times = times_[it->second];
        return known_[it->second] != 0;
    }

private:
    static constexpr size_t kMinItems = 256, kChunk = 64;
    std::vector<TScanItem *> items_;
    std::vector<platform::FileTimes> times_;
    std::vector<uint8_t> known_;
    std::unordered_map<const TScanItem *, size_t> index_;
};

} // namespace

TExportResult ExportGroups(eExportFormat format, const QString &path,
                           const std::vector<nsScan::TGroupItems *> &groups,
                           const TExportSettings &given) {
    std::optional<TTimesPrefetch> prefetch;
    TExportSettings settings = given;
    // A caller's ReadTimes is kept as it is. No prefetch is done for an unknown format, which
    // writes nothing.
    if (!settings.ReadTimes && format != eExportFormat::None) {
        prefetch.emplace(groups);
        if (prefetch->Active())
            settings.ReadTimes = [&prefetch](const TScanItem &item, platform::FileTimes &times) {
                return prefetch->Read(item, times);
            };
    }
    const QString method = MethodOf(format);
    if (gLogs) gLogs->Log(kLogSource, 0, method, QStringLiteral("Begin Export"), llInfo, path);
    TExportResult result;
    platform::TAtomicWriteFile file;
    // An unknown format gives the fixed error 87 without beginning any file.
    result.Error = format == eExportFormat::None ? uint32_t(87) : file.Begin(path);
    if (result.Error == 0) {
        FileSink sink(file);
        Counts counts;
        WriteFormat(format, sink, groups, settings, counts);
        // Every write's failure is kept by the file and reported by the commit; nothing is put
        // in the destination's place unless all of it reached the disk.
        result.Error = file.Commit();
        if (result.Error == 0) {
            // The counts are reported only when the commit succeeded.
            result.ItemsWritten = counts.items;
            result.GroupsWritten = counts.groups;
        }
    }
    // A failure is logged as a warning with its error code; the closing record is logged in every
    // case.
    if (!result.Ok() && gLogs)
        gLogs->Log(kLogSource, 0, method, QStringLiteral("End Export faild!"), llWarning, path,
                   int32_t(result.Error));
    if (gLogs) gLogs->Log(kLogSource, 0, method, QStringLiteral("End Export"), llInfo, QString());
    return result;
}

std::vector<nsScan::TGroupItems *> VisibleGroupsOfScan(const TScan &scan) {
    std::vector<nsScan::TGroupItems *> groups;
    // Groups come in pool order, then by index within each pool. Null pools, null groups, empty
    // groups and hidden groups are left out.
    for (const auto &pool : scan.Pools) {
        if (!pool) continue;
        for (size_t i = 0; i < pool->GroupCount(); ++i) {
            nsScan::TGroupItems *g = pool->Group(i);
            if (g && g->Count() > 0 && !g->IsHidden()) groups.push_back(g);
        }
    }
    return groups;
}
