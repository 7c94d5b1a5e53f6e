// qbtool mask and size: the wildcard masks as the name and folder filters use them (both sides
// lower-cased, masks separated by "|"), and the two size texts of a byte count.
#include "Command.h"

#include "core/Masks.h"
#include "core/NumText.h"

#include <QLocale>

namespace {

int RunMask(const QStringList &args) {
    QStringList rest = args;
    bool path = false;
    if (!rest.isEmpty() && rest.first() == QLatin1String("--path")) {
        path = true;
        rest.removeFirst();
    }
    if (rest.size() < 2) {
        qbtool::err() << "usage: qbtool mask [--path] MASK NAME...\n";
        return 2;
    }
    const QLocale locale;
    TMaskList list(QChar(path ? kPathMaskEscape : kNameMaskEscape));
    list.SetMasks(locale.toLower(rest.takeFirst()), QStringLiteral("|"));
    for (const QString &name : rest)
        qbtool::out() << (list.Matches(locale.toLower(name), path) ? "match     " : "no match  ")
                      << name << '\n';
    return 0;
}

int RunSize(const QStringList &args) {
    bool ok = false;
    const qint64 size = args.size() == 1 ? args[0].toLongLong(&ok) : 0;
    if (!ok) {
        qbtool::err() << "usage: qbtool size N (a whole number of bytes)\n";
        return 2;
    }
    qbtool::out() << "binary   " << SizeToStr(size, 2, QStringLiteral(" ")) << "B\n";
    qbtool::out() << "decimal  " << SizeToStrSI(size, 2, QStringLiteral(" ")) << "B\n";
    return 0;
}

} // namespace

QB_COMMAND("mask", "mask [--path] MASK NAME...   test names against masks (\"*.jpg|*.png\")",
           RunMask);
QB_COMMAND("size", "size N   the byte count in binary and decimal units", RunSize);
