/*
 * Builds, without widgets, the content the batch rename dialog lays out: the tag palette lines,
 * the character filter for the pattern edit, the guard on the preview's column widths, and the
 * question, warning and help texts. Every visible text comes from the language table by id, so
 * these functions only join those strings with separators and literal tag syntax. The palette is a
 * fixed sequence of lines, and the media block is added only when the caller asks for it. The
 * column guard keeps a saved copy of the widths, and the caller must pass that same copy back on
 * each call.
 */
#include "results/RenameNItemsRules.h"

#include "startup/Lang.h"
#include "ui/Bbcode2richedit.h"

namespace {

QString S(int id) {
    return GetLangString(id);
}

// A language text followed by the language separator string, used for the palette's section
// headings.
QString Colon(int id) {
    return S(id) + S(213);
}

// Clickable defaults to true, so only headings and spacer lines pass false explicitly.
TRenamePaletteLine Line(const QString &tag, const QString &description,
                        const QString &insert = QString(), const QString &pattern = QString(),
                        const QString &result = QString(), bool clickable = true) {
    return TRenamePaletteLine{tag, description, insert, pattern, result, clickable};
}

// The description of a metadata tag: its language text followed by a parenthesised qualifier
// string.
QString Meta(int id) {
    return S(id) + QStringLiteral(" (") + S(15950) + u')';
}

QString Example(const char *pattern) {
    return S(108) + QStringLiteral(": ") + QString::fromUtf8(pattern);
}

} // namespace

std::vector<TRenamePaletteLine> RenamePaletteLines(bool mediaMode) {
    const QString date = S(19060), time = S(19070), size = S(19080);
    // Twenty lines shared by both modes. They are a heading, the name, extension, folder, date,
    // time and size tags, and the counter and numbering tags, whose insert text differs from the
    // tag shown.
    std::vector<TRenamePaletteLine> lines{
        Line(Colon(19105), {}, {}, {}, {}, false),
        Line("<f>", S(19050)),
        Line("<e>", S(19051) + " (" + S(19052) + ')'),
        Line("<pf>", S(19055)),
        Line("<d>", date + " (" + S(19061) + '-' + S(19062) + '-' + S(19063) + ')'),
        Line("<dY>", date + " (" + S(19061) + ')'),
        Line("<dM>", date + " (" + S(19062) + ')'),
        Line("<dD>", date + " (" + S(19063) + ')'),
        Line("<t>", time + " (" + S(19071) + '-' + S(19072) + '-' + S(19073) + ')'),
        Line("<tH>", time + " (" + S(19071) + ')'),
        Line("<tM>", time + " (" + S(19072) + ')'),
        Line("<tS>", time + " (" + S(19073) + ')'),
        Line("<sB>", size + " (B)"),
        Line("<sK>", size + " (KB)"),
        Line("<sM>", size + " (MB)"),
        Line("<sG>", size + " (GB)"),
        Line(QStringLiteral("<q1\u20269>"), S(19085), "<q9>", Example("<q4>"),
             QStringLiteral("\u21D2 0001 0002 0003 0004 \u2026")),
        Line(QStringLiteral("<q1\u20269,x>"), S(19085) + QStringLiteral(",x\u2080"), "<q9,0>",
             Example("<q4,3>"), QStringLiteral("\u21D2 0003 0004 0005 0006 \u2026")),
        // The counter starts at its start value: <q4,0,10> gives 0000 first.
        Line(QStringLiteral("<q1\u20269,x,y>"), S(19085) + QStringLiteral(",x\u2080,\u2B08"),
             "<q9,0,10>", Example("<q4,0,10>"), QStringLiteral("\u21D2 0000 0010 0020 0030 \u2026")),
        Line(QStringLiteral("<#1\u20269>"), S(16100), "<#9>", Example("<#1>")),
    };
    // Sixteen lines appear only in media mode: a spacer, eleven metadata tags and four image tags.
    // That gives 43 lines in all, against 27 otherwise.
    if (mediaMode) {
        lines.push_back(Line({}, {}, {}, {}, {}, false));
        for (const auto &[tag, id] : std::initializer_list<std::pair<const char *, int>>{
                 {"<mTI>", 10620}, {"<mAL>", 10622}, {"<mAR>", 10624}, {"<mGE>", 10638},
                 {"<mCO>", 10640}, {"<mYE>", 10636}, {"<mTN>", 15907}, {"<mM>", 10610},
                 {"<mD>", 10566}, {"<mLAT>", 12310}, {"<mLONG>", 12312}})
            lines.push_back(Line(tag, Meta(id)));
        lines.push_back(Line("<iW>", S(12314) + " (" + S(12318) + ')'));
        lines.push_back(Line("<iH>", S(12316) + " (" + S(12318) + ')'));
        lines.push_back(Line("<iC>", S(10632)));
        lines.push_back(Line("<iCF>", S(19086)));
    }
    // The closing seven lines: a spacer, a heading, four modifier forms with examples, and a
    // non-clickable line holding a single space.
    lines.push_back(Line({}, {}, {}, {}, {}, false));
    lines.push_back(Line(Colon(19106), {}, {}, {}, {}, false));
    lines.push_back(Line("(p,s)", S(19110), "(1,9)", Example("<dY(3,2)>"),
                         QStringLiteral("\"2026\"\t\t\u21D2 \"26\"")));
    lines.push_back(Line("(\"\")", S(19111), {}, Example("<f(\"Name\")>"),
                         QStringLiteral("\"FileName.ext\"\t\u21D2 \"File.ext\"")));
    lines.push_back(Line("(\"\",\"\")", S(19112), {}, Example("<f(\"Name\",\"ABC\")>"),
                         QStringLiteral("\"FileName.ext\"\t\u21D2 \"FileABC.ext\"")));
    lines.push_back(Line("(s,\"\")", S(19113), "(9,\"\")", Example("<iW(6,\"0\")> Pixels"),
                         QStringLiteral("\"1024Pixels\"\t\u21D2 \"001024 Pixels\"")));
    lines.push_back(Line(" ", {}, {}, {}, {}, false));
    return lines;
}

bool RenamePatternKeyAllowed(QChar c) {
    // Control characters such as backspace must pass, so that editing keys still work in the
    // pattern edit.
    if (c.unicode() < 32) return true;
    return !QStringView(u"*/:?|\\").contains(c);
}

void GuardColumnWidths(std::vector<int> &widths, std::vector<int> &saved) {
    // Only the columns present in both vectors are compared; extra entries on either side are left
    // untouched.
    const size_t n = std::min(widths.size(), saved.size());
    for (size_t c = 0; c < n; ++c) {
        // Shrinking is clamped before the comparison, so a column dragged down to 10 counts as 15.
        if (widths[c] <= 14) widths[c] = 15;
        if (widths[c] == saved[c]) continue;
        if (c + 1 == n) {
            widths[c] = saved[c]; // the last column cannot be resized
            continue;
        }
        // The change is taken from the right-hand neighbour, so the pair keeps its total. For
        // example, widths {100,50} with saved {90,60} give d = 10, and the neighbour becomes 40.
        const int d = widths[c] - saved[c];
        const int oldNext = widths[c + 1];
        widths[c + 1] = oldNext - d;
        // If the neighbour would fall below 30, it is set to 15 and the resized column gets only
        // what the neighbour can spare. For example, widths {120,40} with saved {80,40} give d =
        // 40 and a neighbour of 0, so the result is {105,15}, still summing to 120.
        if (widths[c + 1] <= 29) {
            widths[c + 1] = 15;
            widths[c] = saved[c] + oldNext - 15;
        }
        // Both widths are recorded as accepted. The loop then stops at the first changed column,
        // so one call settles one resize.
        saved[c] = widths[c];
        saved[c + 1] = widths[c + 1];
        break;
    }
}

QString RenameConflictQuestion() {
    // Three paragraphs separated by blank lines; the middle one takes a quoted " (x)" as its
    // argument.
    return S(19200) + QStringLiteral("\r\n\r\n") +
           GetLangStringArg(19201, QStringLiteral("\" (x)\"")) + QStringLiteral("\r\n\r\n") +
           S(12214);
}

QString RenameFailureWarning() {
    return S(11494) + u' ' + S(11496) + QStringLiteral("\r\n") + S(11497);
}

QString RenameHelpText() {
    const QString q(u'"');
    auto code = [](const QString &text) {
        // Code samples in the help get a fixed font name and colour through the BBCode helpers.
        return BBCodeColor(BBCodeFont(text, QStringLiteral("Courrier New")), 0x095874);
    };
    QString text = S(19360) + u' ' + S(19361);
    text += QStringLiteral("\r\n\r\n") + S(19362);
    // The first example pairs the pattern "<f><e> " with a bold explanation that quotes the name
    // and extension descriptions also used in the palette.
    text += QStringLiteral("\r\n\r\n") +
            GetLangStringArg(19363, code(QStringLiteral("<f><e> ") +
                                         BBCodeBold(QStringLiteral(" (") + q + S(19050) + q + u' ' +
                                                    q + S(19051) + q + u')')));
    text += QStringLiteral("\r\n\r\n") +
            GetLangStringArgs(19364, BBCodeBold(S(19024)), BBCodeBold(S(19025)));
    text += QStringLiteral("\r\n\r\n") + S(107) + S(213);
    // The last example joins a padded metadata tag, a literal dash, another tag and the extension.
    text += u' ' + GetLangStringArg(19365, code(QStringLiteral("<mTN(2,\"0\")>-<mTI><e>")));
    return text;
}
