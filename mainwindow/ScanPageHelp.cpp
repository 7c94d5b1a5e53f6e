/*
 * Builds the scan page's help texts as BBCode strings by joining interface strings fetched through
 * the lookup and wrapping them with the BBCode helpers. It also supplies the default file-name
 * patterns. Each text function calls the lookup afresh, so the language in force at call time
 * decides the result.
 */
#include "mainwindow/ScanPageHelp.h"

#include "ui/Bbcode2richedit.h"

#include <QStringList>

namespace {

constexpr uint32_t kTitleColour = 622504; // #097FA8

// %0%, %1%, ... of a string replaced in order.
QString Args(QString text, const QStringList &args) {
    // Index i replaces every marker %i% in argument order: with args {"a","b"}, "%1% and %0%"
    // gives "b and a". A marker with no matching argument stays in the text. An argument that
    // itself contains a later marker such as %1% is replaced again on a later pass.
    for (int i = 0; i < args.size(); ++i)
        text.replace(QStringLiteral("%%1%").arg(i), args[i]);
    return text;
}

} // namespace

QString CriteriaHelpText(const TLangLookup &L) {
    const QString crlf2 = QStringLiteral("\r\n\r\n");
    // The title joins two strings at size 12 in the title colour. The separator below is 46 blanks
    // followed by three stars.
    QString t = BBCodeColor(BBCodeSize(L(11920) + L(213), 12), kTitleColour);
    t += QStringLiteral("\r\n\r\n\r\n\t\u261B") + L(11921);
    t += QStringLiteral("\r\n\r\n\t\u261B") + L(11922);
    t += crlf2;
    t += BBCodeColor(QString(46, u' ') + QStringLiteral("\u274A \u274A \u274A"), kTitleColour);
    t += crlf2 + BBCodeUnderline(L(11923) + L(213));
    t += crlf2 + L(11924);
    t += crlf2 + Args(L(11925), {L(10500), L(10184), L(10522)}) + u' ' + L(11926);
    t += crlf2 + L(11927);
    return t;
}

QString AllowDifferentContentsHelpText(const TLangLookup &L) {
    return QStringLiteral("\u2611 ") + L(10185) + QStringLiteral("\r\n\r\n\u2610 ") + L(10186);
}

QString GroupsWith1ItemHelpText(const TLangLookup &L) {
    return Args(L(10989), {BBCodeBold(L(10988)), BBCodeBold(L(10001))}) +
           QStringLiteral("\r\n\r\n") + Args(L(10990), {BBCodeBold(L(10522))});
}

// The list is built on the first call as a function-local static and returned by reference, so
// every caller shares one list. Each entry joins several patterns with '|'.
const QStringList &DefaultNamePatterns() {
    static const QStringList patterns = {
        QStringLiteral("*.*"),
        QStringLiteral("*.odt|*.txt|*.pdf|*.doc|*.docx|*.xls|*.xlsx|*.ppt|*.pptx|*.rtf"),
        QStringLiteral("*.jp2|*.bmp|*.jpg|*.jpeg|*.jfif|*.png|*.tif|*.tiff|*.psd|*.gif|*.ico|*.tga|"
                       "*.pcx|*.j2k|*.heic|*.heif|*.avif|*.qoi"),
        QStringLiteral("*.oga|*.wav|*.mp3|*.wma|*.m4a|*.aac|*.ac3|*.ogg|*.ape|*.flac|*.mka|*.wv|"
                       "*.mp2|*.mpc|*.amr"),
        QStringLiteral("*.vob|*.mp4|*.mov|*.avi|*.mkv|*.wmv|*.flv|*.f4v|*.mpg|*.mpeg|*.divx|*.3gp|"
                       "*.3g2|*.xvid|*.mpeg|*.mpg|*.m2p|*.wmf|*.3gp|*.3g2|*.ts|*.rm|*.rmvb"),
        QStringLiteral("*.iso|*.zip|*.rar|*.7z|*.bz|*.bz2|*.ace|*.arj|*.arc|*.cab|*.tar|*.gz|"
                       "*.lzma|*.dmg|*.ar|*.lzh|*.cb7|*.cbt|*.cbz|*.cbr"),
    };
    return patterns;
}
