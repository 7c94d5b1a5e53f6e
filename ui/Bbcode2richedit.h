// Texts written in the program's small BBCode language ([b], [u], [i], [s], [color=#RRGGBB],
// [font=face], [size=n], [left], [center], [right]) rendered into a rich text control at its
// caret, tags nested in one another; and the builders that write such texts. Used by the tip
// dialog and the help texts. UI thread only.
#pragma once

#include <QString>
#include <QTextCharFormat>

#include <cstdint>
#include <optional>

class QTextEdit;

// Format of one run of text.
struct BBCodeFormat {
    uint8_t Style = 0; // 1 bold, 2 underline, 4 italic, 8 strike-out
    int32_t Color = 0; // platform colour
    QString Face;
    int32_t Size = 0;
    uint16_t Alignment = 0; // 1 left, 2 right, 3 centre, 0 none asked
};

// Result of a tag search in a range; offsets from the range's start.
struct BBCodeTagMatch {
    bool Error = false;
    int Tag = -1;
    qsizetype OpenStart = 0, OpenEnd = 0, CloseStart = 0, CloseEnd = 0;
};

struct BBCodeTag {
    const char *Open;
    const char *Close;
    bool HasParam;
    uint8_t Style;
    uint16_t Alignment;
};
// The ten tags in the order they are tried.
extern const BBCodeTag BBCodeTags[10];

// Tag values, each from the whole opening tag text. A value that does not match gives nothing
// (the run keeps the surrounding colour or size).
std::optional<int32_t> ParseBBCodeColor(const QString &tag);
QString ParseBBCodeFont(const QString &tag);
std::optional<int32_t> ParseBBCodeSize(const QString &tag);

QString BBCodeBold(const QString &text, const QString &o = QStringLiteral("["),
                   const QString &c = QStringLiteral("]"));
QString BBCodeItalic(const QString &text, const QString &o = QStringLiteral("["),
                     const QString &c = QStringLiteral("]"));
QString BBCodeUnderline(const QString &text, const QString &o = QStringLiteral("["),
                        const QString &c = QStringLiteral("]"));
// colour in web order (0xRRGGBB), written as at least six upper-case hexadecimal digits.
QString BBCodeColor(const QString &text, uint32_t colour, const QString &o = QStringLiteral("["),
                    const QString &c = QStringLiteral("]"));
QString BBCodeFont(const QString &text, const QString &face, const QString &o = QStringLiteral("["),
                   const QString &c = QStringLiteral("]"));
QString BBCodeSize(const QString &text, int size, const QString &o = QStringLiteral("["),
                   const QString &c = QStringLiteral("]"));

// Outside data (a file name, a path) put into a BBCode text: shown exactly as written, with no
// tag of its own taking effect and hidden characters made visible (VisibleName).
QString BBCodeLiteral(const QString &text);
// The stand-in BBCodeLiteral puts for an opening bracket; the renderer shows it as '['.
inline constexpr char16_t kBBCodeLiteralBracket = 0xFDD0;

class TBBCode2RichEdit {
public:
    // Nesting deeper than this renders the inner text as it is written.
    static constexpr int kMaxDepth = 64;

    TBBCode2RichEdit(QTextEdit *edit, const QString &openBracket = QStringLiteral("["),
                     const QString &closeBracket = QStringLiteral("]"));

    // Renders text at the caret, starting from the control's own face, size and colour.
    void AddText(const QString &text, bool lineBreakFirst);
    void AddLineBreaks(int n);
    // 32 tab stops every n pixels on the caret's paragraph.
    void SetTabStops(int n);
    // Height of the whole content at the control's width, plus 24.
    int GetContentHeight() const;
    void FitHeight();

    BBCodeTagMatch FindNextTag(QStringView range) const;
    void Render(QStringView range, const BBCodeFormat &format, int depth = 0);
    void AppendRun(QStringView range, const BBCodeFormat &format);

private:
    QTextEdit *edit_;
    QString open_[10], close_[10];
    QChar openBracket_, closeBracket_;
};
