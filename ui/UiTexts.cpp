#include "ui/UiTexts.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QStringList>

namespace {

TUiTextLookup &Lookup() {
    static TUiTextLookup lookup;
    return lookup;
}

TUrlOpener &Opener() {
    static TUrlOpener opener;
    return opener;
}

} // namespace

void SetUiTextLookup(TUiTextLookup lookup) {
    Lookup() = std::move(lookup);
}
void SetUrlOpener(TUrlOpener opener) {
    Opener() = std::move(opener);
}

QString UiLangString(int id, const QString &english) {
    if (Lookup()) {
        const QString text = Lookup()(id, english);
        if (!text.isEmpty()) return text;
    }
    return english;
}

QString UiLangStringArgs(int id, const QString &english, const QStringList &args) {
    // One pass, so an argument that holds "%1%" is not filled in again.
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+)%"));
    const QString text = UiLangString(id, english);
    QString out;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int index = m.captured(1).toInt();
        if (index >= args.size()) continue;
        out += text.mid(from, m.capturedStart() - from) + args[index];
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

void OpenUrl(const QUrl &url) {
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(url);
}
