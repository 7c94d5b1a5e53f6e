#include "ui/FilePickers.h"

#include "platform/QtNames.h"

namespace {

QStringList NamesFromQt(QStringList paths) {
    for (QString &p : paths) p = platform::NameFromQt(p);
    return paths;
}

} // namespace

QString PickExistingFolder(QWidget *parent, const QString &title, const QString &start,
                           QFileDialog::Options options) {
    return platform::NameFromQt(
        QFileDialog::getExistingDirectory(parent, title, platform::NameForQt(start), options));
}

QString PickOpenFile(QWidget *parent, const QString &title, const QString &start,
                     const QString &filter) {
    return platform::NameFromQt(
        QFileDialog::getOpenFileName(parent, title, platform::NameForQt(start), filter));
}

QStringList PickOpenFiles(QWidget *parent, const QString &title, const QString &start,
                          const QString &filter) {
    return NamesFromQt(
        QFileDialog::getOpenFileNames(parent, title, platform::NameForQt(start), filter));
}

void SetPickerFolder(QFileDialog &dialog, const QString &folder) {
    dialog.setDirectory(platform::NameForQt(folder));
}

QStringList PickedNames(const QFileDialog &dialog) {
    return NamesFromQt(dialog.selectedFiles());
}
