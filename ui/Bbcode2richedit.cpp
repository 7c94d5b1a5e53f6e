#include "ui/Bbcode2richedit.h"

#include "ui/VisibleText.h"
#include "ui/theme/ThemeValues.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

// Fields in order are opening text, closing text, whether the opening tag carries a value up to
// the closing bracket, style bit (1 bold, 2 underline, 4 italic, 8 strike) and alignment (3
// centre, 2 right, 1 left). Render picks behaviour by index: 0–3 style, 4 colour, 5 font, 6 size,
// 7 and above alignment.
const BBCodeTag BBCodeTags[10] = {
    {"[b]", "[/b]", false, 1, 1},           {"[u]", "[/u]", false, 2, 1},
    {"[i]", "[/i]", false, 4, 1},           {"[s]", "[/s]", false, 8, 1},
    {"[color=#", "[/color]", true, 0, 1},   {"[font=", "[/font]", true, 0, 1},
    {"[size=", "[/size]", true, 0, 1},      {"[left]", "[/left]", false, 0, 1},
    {"[center]", "[/center]", false, 0, 3}, {"[right]", "[/right]", false, 0, 2},
};

std::optional<int32_t> ParseBBCodeColor(const QString &tag) {
    static const QRegularExpression re(QStringLiteral(R"(\[color=#([0-9A-Fa-f]{6})\])"));
    const QRegularExpressionMatch m = re.match(tag);
    if (!m.hasMatch()) return std::nullopt;
    // Only exactly six hex digits match, e.g. "[color=#FF8000]" captures "FF8000"; anything else
    // yields no colour and the inherited one stays.
    return WebToPlatformColor(m.captured(1).toLongLong(nullptr, 16));
}

QString ParseBBCodeFont(const QString &tag) {
    static const QRegularExpression re(QStringLiteral(R"(\[font=([^\]]+)\])"));
    const QRegularExpressionMatch m = re.match(tag);
    return m.hasMatch() ? m.captured(1) : QString();
}

std::optional<int32_t> ParseBBCodeSize(const QString &tag) {
    static const QRegularExpression re(QStringLiteral(R"(\[size=(\d+)\])"));
    const QRegularExpressionMatch m = re.match(tag);
    if (!m.hasMatch()) return std::nullopt;
    // The regex guarantees digits only; ReadInt64Def is given 8 as its default, and the result is
    // narrowed to 32 bits.
    return int32_t(ReadInt64Def(m.captured(1), 8));
}

namespace {
QString Wrap(const QString &text, const QString &open, const QString &close, const QString &o,
             const QString &c) {
    // For example, BBCodeBold("x", "[", "]") gives "[b]x[/b]".
    return o + open + c + text + o + close + c;
}
} // namespace

QString BBCodeBold(const QString &t, const QString &o, const QString &c) {
    return Wrap(t, QStringLiteral("b"), QStringLiteral("/b"), o, c);
}
QString BBCodeItalic(const QString &t, const QString &o, const QString &c) {
    return Wrap(t, QStringLiteral("i"), QStringLiteral("/i"), o, c);
}
QString BBCodeUnderline(const QString &t, const QString &o, const QString &c) {
    return Wrap(t, QStringLiteral("u"), QStringLiteral("/u"), o, c);
}
QString BBCodeColor(const QString &t, uint32_t colour, const QString &o, const QString &c) {
    // Upper-case hex left-padded to six digits, so 0xFF becomes "[color=#0000FF]".
    return Wrap(t,
                QStringLiteral("color=#") +
                    QString::number(colour, 16).toUpper().rightJustified(6, u'0'),
                QStringLiteral("/color"), o, c);
}
QString BBCodeFont(const QString &t, const QString &face, const QString &o, const QString &c) {
    return Wrap(t, QStringLiteral("font=") + face, QStringLiteral("/font"), o, c);
}
QString BBCodeSize(const QString &t, int size, const QString &o, const QString &c) {
    return Wrap(t, QStringLiteral("size=") + QString::number(size), QStringLiteral("/size"), o, c);
}

QString BBCodeLiteral(const QString &text) {
    QString out = VisibleName(text);
    // The stand-in itself (a non-character no program text uses) is shown as its escape.
    out.replace(QChar(kBBCodeLiteralBracket), QStringLiteral("\\uFDD0"));
    out.replace(u'[', QChar(kBBCodeLiteralBracket));
    return out;
}

TBBCode2RichEdit::TBBCode2RichEdit(QTextEdit *edit, const QString &openBracket,
                                   const QString &closeBracket)
    : edit_(edit) {
    // Only the first character of each bracket string is used, and an empty string means the
    // square bracket.
    openBracket_ = openBracket.isEmpty() ? QChar(u'[') : openBracket[0];
    closeBracket_ = closeBracket.isEmpty() ? QChar(u']') : closeBracket[0];
    for (int i = 0; i < 10; ++i) {
        auto convert = [this](const char *s) {
            QString t = QString::fromLatin1(s);
            t.replace(u'[', openBracket_);
            t.replace(u']', closeBracket_);
            return t;
        };
        // Every tag text is rewritten with the chosen brackets, so an opening bracket of "<" turns
        // "[b]" into "<b>".
        open_[i] = convert(BBCodeTags[i].Open);
        close_[i] = convert(BBCodeTags[i].Close);
    }
}

BBCodeTagMatch TBBCode2RichEdit::FindNextTag(QStringView range) const {
    BBCodeTagMatch m;
    qsizetype pos = 0;
    while ((pos = range.indexOf(openBracket_, pos)) >= 0) {
        for (int i = 0; i < 10; ++i)
            if (range.mid(pos).startsWith(open_[i])) {
                m.Tag = i;
                break;
            }
        if (m.Tag >= 0) break;
        ++pos;
    }
    if (m.Tag < 0) return m;
    m.OpenStart = pos;
    if (BBCodeTags[m.Tag].HasParam) {
        // Searched from the start of the range. Render only acts on a match at position 0, so this
        // is the first closing bracket after the tag starts.
        m.OpenEnd = range.indexOf(closeBracket_);
        if (m.OpenEnd < 0) m.Error = true;
    } else {
        // OpenEnd is the index of the tag's last character, e.g. 2 for "[b]" at 0.
        m.OpenEnd = m.OpenStart + open_[m.Tag].size() - 1;
    }
    // This is the first closing text anywhere in the range, with no nesting count. In
    // "[b]a[b]c[/b]d[/b]" the outer tag's content is "a[b]c".
    m.CloseStart = range.indexOf(close_[m.Tag]);
    if (m.CloseStart < 0)
        m.Error = true;
    else
        m.CloseEnd = m.CloseStart + close_[m.Tag].size() - 1;
    return m;
}

void TBBCode2RichEdit::Render(QStringView range, const BBCodeFormat &format, int depth) {
    while (!range.isEmpty()) {
        const BBCodeTagMatch m = FindNextTag(range);
        if (m.Error) return; // an unclosed tag drops the whole range
        if (m.Tag < 0) {
            AppendRun(range, format);
            return;
        }
        // Text before the tag is emitted plain, and the loop searches again so the tag is then
        // handled at position 0.
        if (m.OpenStart > 0) {
            AppendRun(range.left(m.OpenStart), format);
            range = range.mid(m.OpenStart);
            continue;
        }
        // A closing text that starts before the opening tag ends (written inside the tag's own
        // value) leaves no content: the opening tag is shown as written.
        if (m.CloseStart <= m.OpenEnd || m.OpenEnd < m.OpenStart || depth >= kMaxDepth) {
            const qsizetype end = std::max(m.OpenEnd, m.OpenStart + open_[m.Tag].size() - 1);
            AppendRun(range.left(end + 1), format);
            range = range.mid(end + 1);
            continue;
        }
        BBCodeFormat inner = format;
        const BBCodeTag &tag = BBCodeTags[m.Tag];
        const QString tagText = range.mid(m.OpenStart, m.OpenEnd - m.OpenStart + 1).toString();
        if (m.Tag <= 3) inner.Style |= tag.Style;
        if (m.Tag == 4)
            if (const auto c = ParseBBCodeColor(tagText)) inner.Color = *c;
        // A value the regex rejects gives an empty face, which AppendRun treats as keeping the
        // current family.
        if (m.Tag == 5) inner.Face = ParseBBCodeFont(tagText);
        if (m.Tag == 6)
            if (const auto s = ParseBBCodeSize(tagText)) inner.Size = *s;
        if (m.Tag >= 7) inner.Alignment = tag.Alignment;
        // For "[b]hi[/b]", OpenEnd is 2 and CloseStart is 5, so the content is mid(3, 2) = "hi".
        // Rendering resumes after CloseEnd 8.
        Render(range.mid(m.OpenEnd + 1, m.CloseStart - m.OpenEnd - 1), inner, depth + 1);
        range = range.mid(m.CloseEnd + 1);
    }
}

void TBBCode2RichEdit::AppendRun(QStringView range, const BBCodeFormat &format) {
    if (!edit_) return;
    QTextCharFormat cf;
    cf.setFontWeight(format.Style & 1 ? QFont::Bold : QFont::Normal);
    cf.setFontUnderline(format.Style & 2);
    cf.setFontItalic(format.Style & 4);
    cf.setFontStrikeOut(format.Style & 8);
    cf.setForeground(PlatformColor(format.Color));
    if (!format.Face.isEmpty()) cf.setFontFamilies({format.Face});
    cf.setFontPointSize(std::clamp(format.Size, 1, 1000));
    QTextCursor cursor = edit_->textCursor();
    // Alignment is merged into the cursor's whole block, so it also applies to text already in
    // that paragraph.
    if (format.Alignment != 0) {
        QTextBlockFormat bf;
        bf.setAlignment(format.Alignment == 3   ? Qt::AlignHCenter
                        : format.Alignment == 2 ? Qt::AlignRight
                                                : Qt::AlignLeft);
        cursor.mergeBlockFormat(bf);
    }
    QString text = range.toString();
    // "\r\n" is handled before lone '\r' so that each such pair becomes one line break, not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar(kBBCodeLiteralBracket), QChar(u'['));
    cursor.insertText(text, cf);
    edit_->setTextCursor(cursor);
}

void TBBCode2RichEdit::AddText(const QString &text, bool lineBreakFirst) {
    if (!edit_) return;
    if (lineBreakFirst) AddLineBreaks(1);
    BBCodeFormat format;
    const QFont font = edit_->font();
    format.Face = font.family();
    format.Size = font.pointSize() > 0 ? font.pointSize()
                                       : std::max(1, RoundHalfAway(font.pixelSize() * 0.75f));
    format.Color = ToPlatformColor(edit_->palette().color(QPalette::Text));
    Render(text, format);
}

void TBBCode2RichEdit::AddLineBreaks(int n) {
    if (!edit_) return;
    QTextCursor cursor = edit_->textCursor();
    for (int i = 0; i < n; ++i) cursor.insertBlock();
    edit_->setTextCursor(cursor);
}

void TBBCode2RichEdit::SetTabStops(int n) {
    if (!edit_) return;
    QList<QTextOption::Tab> tabs;
    // Thirty-two left tabs at multiples of n, e.g. 40, 80, … 1280 for n = 40, merged into the
    // current block only.
    for (int k = 1; k <= 32; ++k) tabs.append(QTextOption::Tab(qreal(n) * k, QTextOption::LeftTab));
    QTextBlockFormat bf;
    bf.setTabPositions(tabs);
    QTextCursor cursor = edit_->textCursor();
    cursor.mergeBlockFormat(bf);
    edit_->setTextCursor(cursor);
}

int TBBCode2RichEdit::GetContentHeight() const {
    if (!edit_) return 24;
    QTextDocument *doc = edit_->document();
    // Changes the document's layout width as a side effect; a viewport of zero width falls back to
    // the widget's width.
    doc->setTextWidth(edit_->viewport()->width() > 0 ? edit_->viewport()->width() : edit_->width());
    // The 24 added here is also the whole result when there is no edit.
    return int(doc->documentLayout()->documentSize().height()) + 24;
}

void TBBCode2RichEdit::FitHeight() {
    if (!edit_) return;
    edit_->setFixedHeight(GetContentHeight());
}
