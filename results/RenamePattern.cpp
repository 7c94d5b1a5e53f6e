/*
 * Turns a rename pattern into one file's new name. MakeNewName asks FindNextTag for the innermost
 * tag and ParseRenameToken reads its code and optional modifier. RenameTokenValue then takes the
 * value from the row, passes it through ApplyTokenModifier, and the result is spliced into the
 * pattern. A row's texts are filled once by BuildRenameRowFromFacts or BuildRenameRow, while media
 * tags are read lazily through MetadataOf and cached in the row's mutable fields, so one row
 * reused for many patterns reads the file's tags at most once. The regular expressions and name
 * tables are function statics built on first use.
 */
#include "results/RenamePattern.h"

#include "core/DateWord.h"
#include "filetypes/IdCards.h"
#include "media/metadata/MediaInfo.h"
#include "platform/LocalTime.h"
#include "platform/SystemTime.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A left fill wider than any file name can hold is cut here, so a pattern such as
// "<f(999999999,"0")>" cannot ask for gigabytes.
constexpr int32_t kMaxPadWidth = 1024;

// Zero-padded to at least two digits: 7 gives "07", while 12 stays "12".
QString TwoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Prepends fill until text is width characters long; a text already that long comes back
// unchanged, and a width of 0 or less never pads. For example, "7" at width 3 becomes "007".
QString LeftFill(const QString &text, int32_t width, QChar fill) {
    if (text.size() >= width) return text;
    return QString(width - text.size(), fill) + text;
}

// A run of decimal digits as an int32; false when it does not fit.
bool ToInt32(const QString &digits, int32_t &value) {
    bool ok = false;
    const qlonglong v = digits.toLongLong(&ok);
    // toLongLong fails on an empty string or on more digits than 64 bits hold; the extra check
    // rejects values that fit 64 bits but not 32, such as "3000000000".
    if (!ok || v > std::numeric_limits<int32_t>::max()) return false;
    value = int32_t(v);
    return true;
}

// The expressions are compiled once: the preview runs them for every tag of every painted row.
const QRegularExpression &CounterExpr(int form) {
    // The forms run from most to fewest numbers, so "q3, 5, 2" is tried with digits, start and
    // step before a shorter form can match its prefix. Each form is anchored at the start but not
    // at the end.
    static const QRegularExpression exprs[3] = {
        QRegularExpression(QStringLiteral("^q([0-9]), *([0-9]+), *([0-9]+)")),
        QRegularExpression(QStringLiteral("^q([0-9]), *([0-9]+)")),
        QRegularExpression(QStringLiteral("^q([0-9])")),
    };
    return exprs[form];
}

const QRegularExpression &ModifierExpr(int form) {
    // The forms, in trial order, are substring (start, length), replace ("find", "with"), delete
    // ("find") and left fill (width, "c"). None is anchored, and each needs at least one character
    // before '(' for the tag code.
    static const QRegularExpression exprs[4] = {
        QRegularExpression(QString::fromLatin1(R"re(.+\(([0-9]+), *([0-9]+)\))re")),
        QRegularExpression(QString::fromLatin1(R"re(.+\("(.+)", *"(.*)"\))re")),
        QRegularExpression(QString::fromLatin1(R"re(.+\("(.+)"\))re")),
        QRegularExpression(QString::fromLatin1(R"re(.+\(([0-9]+), *"(.)"\))re")),
    };
    return exprs[form];
}

bool ParseCounter(const QString &content, TRenameToken &t) {
    for (int form = 0; form < 3; ++form) {
        const QRegularExpressionMatch m = CounterExpr(form).match(content);
        if (!m.hasMatch()) continue;
        // Only one digit is captured, so Digits is 0 to 9. "q3, 5, 2" gives Digits 3, Start 5,
        // Step 2; "q2, 10" gives Start 10, Step 1; "q4" leaves both start and step at 1.
        t.Digits = m.captured(1).toInt();
        t.Start = 1;
        t.Step = 1;
        // A start or step beyond the int32 range leaves the tag unrecognised.
        if (form <= 1 && !ToInt32(m.captured(2), t.Start)) return false;
        if (form == 0 && !ToInt32(m.captured(3), t.Step)) return false;
        return true;
    }
    return false;
}

void ParseModifier(const QString &content, TRenameToken &t) {
    // The first form that matches and converts wins. Replace is tried before delete because the
    // delete pattern also matches a replace tag, taking a", "b as its find text.
    for (int form = 0; form < 4; ++form) {
        const QRegularExpressionMatch m = ModifierExpr(form).match(content);
        if (!m.hasMatch()) continue;
        switch (form) {
        case 0: {
            int32_t start = 0, length = 0;
            // A number too big for int32 moves on to the next form. For "f(99999999999,3)" no
            // later form matches either, so the tag keeps no modifier.
            if (!ToInt32(m.captured(1), start) || !ToInt32(m.captured(2), length)) continue;
            t.SubStart = start;
            t.SubLength = length;
            return;
        }
        case 1:
            t.FindText = m.captured(1);
            t.ReplaceText = m.captured(2);
            return;
        case 2: t.FindText = m.captured(1); return;
        default: {
            int32_t width = 0;
            if (!ToInt32(m.captured(1), width)) continue;
            // The width is capped again in ApplyTokenModifier; "f(5,"0")" gives width 5 and fill
            // "0".
            t.PadWidth = std::min(width, kMaxPadWidth);
            t.PadChar = m.captured(2);
            return;
        }
        }
    }
}

// The tag codes recognised by their first characters, longer names before the shorter ones
// that begin the same way.
struct TagName {
    const char16_t *Name;
    int32_t Kind;
};

// Longer codes are tested first, and a table is tried only when content is at least that long.
// test returns rtNone (0) on no match, which the condition reads as false, so the next shorter
// table is tried.
int32_t RecogniseName(const QString &content) {
    static const TagName five[] = {{u"mLONG", rtLongitude}};
    static const TagName four[] = {{u"mLAT", rtLatitude}};
    static const TagName three[] = {{u"mTI", rtTitle}, {u"mAL", rtAlbum},    {u"mAR", rtArtist},
                                    {u"mGE", rtGenre}, {u"mCO", rtComment},  {u"mYE", rtMetaYear},
                                    {u"mTN", rtTrack}, {u"iCF", rtCodecFamily}};
    static const TagName two[] = {{u"pf", rtParentFolder}, {u"dY", rtYear},   {u"dM", rtMonth},
                                  {u"dD", rtDay},          {u"tH", rtHour},   {u"tM", rtMinute},
                                  {u"tS", rtSecond},       {u"sB", rtSizeB},  {u"sK", rtSizeK},
                                  {u"sM", rtSizeM},        {u"sG", rtSizeG}};
    auto test = [&content](const auto &table) -> int32_t {
        for (const TagName &n : table)
            if (content.startsWith(QStringView(n.Name))) return n.Kind;
        return rtNone;
    };
    const qsizetype len = content.size();
    int32_t kind = rtNone;
    if (len >= 5 && (kind = test(five))) return kind;
    if (len >= 4 && (kind = test(four))) return kind;
    if (len >= 3 && (kind = test(three))) return kind;
    if (len >= 2 && (kind = test(two))) return kind;
    return -1; // the caller goes on with the counter, group and short names
}

// Returns a record that outlives the call: the item's own record when it is loaded, else one read
// from the file and kept in row.ReadMetadata, else a shared empty record (also for a null item).
// MetadataTried limits the file read to one attempt per row, even when that attempt is skipped or
// finds nothing.
const TScanItemMetadata &MetadataOf(const TRenameRow &row) {
    static const TScanItemMetadata none;
    const TScanItem *item = row.Item;
    if (!item) return none;
    if (item->Metadata() && item->Metadata()->Loaded) return *item->Metadata();
    if (!row.MetadataTried) {
        // The item's own record was never loaded (its scan compared no tags): read the file's
        // tags once for this row.
        row.MetadataTried = true;
        // Only items whose card's Metadata is non-zero and that are neither on a device nor inside
        // an archive are read; all others keep the empty record.
        if (item->Card && item->Card->Metadata != 0 && !item->DeviceObject() && !item->Archive()) {
            TMediaInfo info;
            // GPS, model, serial, title to comment, track, date taken, year.
            RetreiveInfo(info, item->Card, item->FullPath(), 0x0A0FC700u);
            auto m = std::make_shared<TScanItemMetadata>();
            // The 64-bit file time is split into its low and high 32-bit halves; a date of 0 stays
            // 0 instead of being converted.
            const platform::FILETIME ft{uint32_t(info.Date), uint32_t(info.Date >> 32)};
            m->Date = info.Date ? int32_t(FileTimeToUnixTime(&ft)) : 0;
            m->Latitude = info.Latitude;
            m->Longitude = info.Longitude;
            m->Value2 = int16_t(info.Year);
            m->Value3 = int16_t(info.Track);
            // Slots 0 and 1 feed <mM>; slots 2 to 6 feed the title, album, artist, genre and
            // comment tags in RenameTokenValue.
            m->Texts[0] = info.CameraModel;
            m->Texts[1] = info.CameraSerial;
            m->Texts[2] = info.Title;
            m->Texts[3] = info.Album;
            m->Texts[4] = info.Artist;
            m->Texts[5] = info.Genre;
            m->Texts[6] = info.Comment;
            m->Loaded = true;
            row.ReadMetadata = std::move(m);
        }
    }
    return row.ReadMetadata ? *row.ReadMetadata : none;
}

} // namespace

void BuildRenameRowFromFacts(TRenameRow &row, int32_t rowIndex, int32_t groupNumber,
                             const QString &folder, const QString &fileName, uint64_t lastWrite,
                             uint64_t size) {
    // Starts from a default row, so no value or cached metadata of an earlier file survives.
    row = TRenameRow();
    row.RowIndex = rowIndex;
    row.GroupNumber = groupNumber;
    // Trailing slashes are removed but a lone "/" stays. "/home/a//" becomes "/home/a" with parent
    // "a"; "/" gives an empty parent, and a folder with no slash is its own parent.
    row.Folder = folder;
    while (row.Folder.size() > 1 && row.Folder.endsWith(u'/')) row.Folder.chop(1);
    row.FileName = fileName;
    const qsizetype slash = row.Folder.lastIndexOf(u'/');
    row.ParentFolder = slash < 0 ? row.Folder : row.Folder.mid(slash + 1);
    // The last dot splits name from extension, and the dot stays with the extension. "a.tar.gz"
    // gives "a.tar" and ".gz", ".bashrc" gives an empty base, and a name without a dot gets no
    // extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    row.BaseName = dot < 0 ? fileName : fileName.left(dot);
    row.Ext = dot < 0 ? QString() : fileName.mid(dot);
    uint64_t local = 0;
    platform::SYSTEMTIME st;
    // If either conversion fails, the six date and time texts stay empty, so <d> then gives "--".
    if (platform::FileTimeToLocalFileTime(lastWrite, local) &&
        platform::FileTimeToSystemTime(local, st)) {
        row.Year = QString::number(st.wYear);
        row.Month = TwoDigits(st.wMonth);
        row.Day = TwoDigits(st.wDay);
        row.Hour = TwoDigits(st.wHour);
        row.Minute = TwoDigits(st.wMinute);
        row.Second = TwoDigits(st.wSecond);
    }
    row.SizeB = QString::number(size);
    // Sizes are whole units rounded down: 1536 bytes give SizeK "1" and SizeM "0".
    row.SizeK = QString::number(size >> 10);
    row.SizeM = QString::number(size >> 20);
    row.SizeG = QString::number(size >> 30);
}

void BuildRenameRow(TRenameRow &row, int32_t rowIndex, int32_t groupNumber, TScanItem *item) {
    BuildRenameRowFromFacts(row, rowIndex, groupNumber, item->FolderText(), item->NameText(),
                            item->LastWrite, item->Size);
    // Set after the build, because the build's reset of the row would otherwise clear it.
    row.Item = item;
}

// Finds the first '<', then the first '>' after it, then walks back to the last '<' before that
// '>', which is the innermost tag. In "<q<#1>>" the span is 2 to 5, "<#1>". Returns (-1, -1) when
// there is no unflagged '<', or no unflagged '>' after it.
TTagSpan FindNextTag(const QString &text, const QByteArray *literal) {
    auto isOpen = [&](qsizetype i) {
        // When given, literal must be at least as long as text; a flagged character counts as
        // plain text.
        return text[i] == u'<' && !(literal && (*literal)[i]);
    };
    auto isClose = [&](qsizetype i) {
        return text[i] == u'>' && !(literal && (*literal)[i]);
    };
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && !isOpen(first)) ++first;
    if (first == n) return {};
    qsizetype end = first + 1;
    while (end < n && !isClose(end)) ++end;
    if (end == n) return {};
    qsizetype start = end - 1;
    while (!isOpen(start)) --start; // stops at first at the latest
    return {start, end};
}

TRenameToken ParseRenameToken(const QString &text, qsizetype start, qsizetype end) {
    TRenameToken t;
    // TagText keeps the brackets, while content is what lies between them, e.g. "q3, 5" for "<q3,
    // 5>".
    t.TagText = text.mid(start, end - start + 1);
    const QString content = text.mid(start + 1, end - start - 1);
    const qsizetype len = content.size();
    int32_t kind = RecogniseName(content);
    if (kind < 0) {
        kind = rtNone;
        if (len >= 1 && content[0] == u'q') {
            kind = ParseCounter(content, t) ? rtCounter : rtNone;
        } else if (len >= 1 && content[0] == u'#') {
            // The character after '#' is the closing '>' for "<#>": never a digit.
            if (len >= 2 && content[1] >= u'1' && content[1] <= u'9') {
                // A single digit 1 to 9 gives the group number's width; "#0" or "#" alone leaves
                // the tag unrecognised.
                t.Digits = content[1].unicode() - u'0';
                kind = rtGroup;
            }
        } else {
            // These two-character codes are tested only after RecogniseName failed, so "mTI" is
            // read as a title, not as a time taken followed by I.
            static const TagName two[] = {{u"mM", rtModel}, {u"mD", rtDateTaken},
                                          {u"mT", rtTimeTaken}, {u"iW", rtWidth},
                                          {u"iH", rtHeight},    {u"iC", rtCodec}};
            if (len >= 2)
                for (const TagName &n : two)
                    if (content.startsWith(QStringView(n.Name))) {
                        kind = n.Kind;
                        break;
                    }
            // Single letters come last, so "fx" still names the file name; the rest of content
            // matters only to the modifier.
            if (kind == rtNone && len >= 1) {
                switch (content[0].unicode()) {
                case u'f': kind = rtFileName; break;
                case u'e': kind = rtExt; break;
                case u'd': kind = rtDate; break;
                case u't': kind = rtTime; break;
                default: break;
                }
            }
        }
    }
    t.Kind = kind;
    // Runs for every kind, so even an unrecognised tag gets a modifier; MakeNewName never takes
    // that token's value.
    ParseModifier(content, t);
    return t;
}

QString RenameCoordinateText(double value, QChar decimalPoint) {
    QString text;
    // A value that is not finite prints as "-32768.000000" before the separator is swapped.
    if (!std::isfinite(value)) {
        text = QString::number(-32768.0, 'f', 6);
    } else {
        const double a = std::fabs(value);
        // Counts the digits before the point, 0 below 1. 48.85837 gives 2, so 5 decimals and
        // "48.858370"; 0.5 keeps 6 decimals; 12345678.9 clamps to 0 decimals and prints
        // "12345679.000000".
        const int intDigits = a >= 1.0 ? int(std::floor(std::log10(a))) + 1 : 0;
        const int decimals = std::clamp(7 - intDigits, 0, 6);
        const double scale = std::pow(10.0, decimals);
        // std::round takes halves away from zero.
        const double rounded = std::round(value * scale) / scale;
        text = QString::number(rounded, 'f', 6);
    }
    text.replace(u'.', decimalPoint);
    return text;
}

QString RenameTokenValue(const TRenameToken &t, const TRenameRow &row) {
    QString v;
    const TScanItem *item = row.Item;
    switch (t.Kind) {
    case rtFileName: v = row.BaseName; break;
    case rtExt: v = row.Ext; break;
    case rtParentFolder: v = row.ParentFolder; break;
    case rtDate: v = row.Year + u'-' + row.Month + u'-' + row.Day; break;
    case rtYear: v = row.Year; break;
    case rtMonth: v = row.Month; break;
    case rtDay: v = row.Day; break;
    case rtTime: v = row.Hour + u'-' + row.Minute + u'-' + row.Second; break;
    case rtHour: v = row.Hour; break;
    case rtMinute: v = row.Minute; break;
    case rtSecond: v = row.Second; break;
    case rtSizeB: v = row.SizeB; break;
    case rtSizeK: v = row.SizeK; break;
    case rtSizeM: v = row.SizeM; break;
    case rtSizeG: v = row.SizeG; break;
    case rtCounter: {
        // 32-bit signed arithmetic that wraps, done unsigned so the wrap is defined.
        const uint32_t n = uint32_t(t.Start) + uint32_t(t.Step) * uint32_t(row.RowIndex);
        v = LeftFill(QString::number(int32_t(n)), t.Digits, u'0');
        break;
    }
    case rtGroup: v = LeftFill(QString::number(row.GroupNumber), t.Digits, u'0'); break;
    case rtTitle: v = MetadataOf(row).Texts[2]; break;
    case rtAlbum: v = MetadataOf(row).Texts[3]; break;
    case rtArtist: v = MetadataOf(row).Texts[4]; break;
    case rtGenre: v = MetadataOf(row).Texts[5]; break;
    case rtComment: v = MetadataOf(row).Texts[6]; break;
    case rtMetaYear: v = QString::number(uint16_t(MetadataOf(row).Value2)); break;
    case rtTrack: v = QString::number(uint16_t(MetadataOf(row).Value3)); break;
    case rtDateTaken: {
        // Year first; '-' between the parts, as the file date, since '/' cannot stand in a name.
        const uint32_t s = uint32_t(MetadataOf(row).Date);
        v = UnixTimeToStr(&s, 1, false).replace(u'/', u'-');
        break;
    }
    case rtTimeTaken: {
        const uint32_t s = uint32_t(MetadataOf(row).Date);
        v = UnixTimeToTimeStr(&s, QStringLiteral("-"));
        break;
    }
    case rtModel: {
        const TScanItemMetadata &m = MetadataOf(row);
        v = m.Texts[0] + m.Texts[1];
        break;
    }
    case rtLatitude:
    case rtLongitude: {
        const TScanItemMetadata &m = MetadataOf(row);
        // Uses the system locale's separator; an empty one falls back to '.'.
        const QString point = QLocale::system().decimalPoint();
        v = RenameCoordinateText(t.Kind == rtLatitude ? m.Latitude : m.Longitude,
                                 point.isEmpty() ? QChar(u'.') : point[0]);
        break;
    }
    // Without an item these give "0", "0" and an empty text, as for rows built from plain facts.
    case rtWidth: v = QString::number(item ? item->Media().Width : 0); break;
    case rtHeight: v = QString::number(item ? item->Media().Height : 0); break;
    case rtCodec: v = item ? item->GetCodecName(false) : QString(); break;
    case rtCodecFamily: v = item ? item->GetCodecName(true) : QString(); break;
    default: break;
    }
    // Every kind, including unknown ones with an empty value, goes through the modifier.
    return ApplyTokenModifier(t, v);
}

QString ApplyTokenModifier(const TRenameToken &t, const QString &value) {
    // At most one modifier applies, checked in this order. For a substring, positions are 1-based
    // and a start below 1 counts as 1, so "f(2,3)" on "Holiday" gives "oli". A start past the end
    // gives an empty text.
    if (t.SubLength != 0) {
        const qsizetype start = std::max<qsizetype>(t.SubStart, 1);
        if (start > value.size()) return QString();
        return value.mid(start - 1, t.SubLength);
    }
    if (!t.FindText.isEmpty()) {
        QString v = value;
        // Every match is replaced, ignoring case; an empty ReplaceText deletes them.
        return v.replace(t.FindText, t.ReplaceText, Qt::CaseInsensitive);
    }
    if (!t.PadChar.isEmpty()) {
        // One character: a pair of surrogates stands for one.
        const QString fill = t.PadChar.left(t.PadChar[0].isHighSurrogate() ? 2 : 1);
        QString v = value;
        // v.size() counts UTF-16 units, so a two-unit fill counts as two per step.
        const qsizetype width = std::min(t.PadWidth, kMaxPadWidth);
        while (v.size() < width) v.prepend(fill);
        return v;
    }
    return value;
}

QString MakeNewName(const QString &pattern, const TRenameRow &row) {
    // Each pass handles the innermost tag of rest. A recognised tag is replaced in place by its
    // value, whose characters are flagged in literal so an outer tag can then be read around it.
    // An unrecognised tag moves, with all text before it, to done and is never searched again.
    // Either way the tag's brackets leave rest, so the loop ends.
    QString done;
    QString rest = pattern;
    // One flag per character of rest: 1 where the character came from a value. Such characters
    // never open or close a tag, so a value that reads "<mTI>" is not replaced again.
    QByteArray literal(rest.size(), '\0');
    for (;;) {
        const TTagSpan span = FindNextTag(rest, &literal);
        if (span.Start < 0) break;
        const TRenameToken token = ParseRenameToken(rest, span.Start, span.End);
        const qsizetype length = span.End - span.Start + 1;
        if (token.Kind != rtNone) {
            const QString value = RenameTokenValue(token, row);
            rest.replace(span.Start, length, value);
            // literal must shrink and grow exactly as rest does, or FindNextTag would read the
            // wrong flags.
            literal.replace(span.Start, length, QByteArray(value.size(), '\1'));
        } else {
            done += rest.left(span.End + 1);
            rest.remove(0, span.End + 1);
            literal.remove(0, span.End + 1);
        }
    }
    // Brackets left by unrecognised tags and by values are dropped, as is every double quote.
    // "<f>_<x>" with base name "a" becomes "a_x".
    QString name = done + rest;
    name.remove(u'<');
    name.remove(u'>');
    name.remove(u'"');
    return name;
}

QString RenameStateMark(eRenameRowState state) {
    // Pending and any other state give an empty mark.
    switch (state) {
    case rsRenamed: return QStringLiteral("\u2714");
    case rsSkipped: return QStringLiteral("\u226B");
    case rsRenamedAdjusted: return QStringLiteral("\u26A0");
    case rsFailed: return QStringLiteral("\u2757");
    default: return QString();
    }
}

QString RenameRowStateMark(const TRenameRow &row) {
    return RenameStateMark(row.State);
}

// Checks only these rules; other characters pass whether or not the file system takes them.
bool IsValidRenameTarget(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(QChar(0));
}
