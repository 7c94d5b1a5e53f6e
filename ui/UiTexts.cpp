#include "ui/UiTexts.h"

#include <QDesktopServices>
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
    // The language tables' rule: argument 0 replaces every %0%, then argument 1 every %1%, and
    // so on, each pass over the text as the earlier ones left it.
    QString text = UiLangString(id, english);
    for (qsizetype i = 0; i < args.size(); ++i)
        text.replace(u'%' + QString::number(i) + u'%', args[i]);
    return text;
}

void OpenUrl(const QUrl &url) {
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(url);
}
