// Qt's file dialogs with the program's own names on both sides: the start folder is handed over
// as Qt reads its bytes, and a picked path whose bytes are not UTF-8 comes back as the name of
// the entry it shows (platform/QtNames.h), not as a text of U+FFFD that names nothing.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

// QFileDialog::getExistingDirectory; empty when cancelled.
QString PickExistingFolder(QWidget *parent, const QString &title, const QString &start,
                           QFileDialog::Options options = QFileDialog::ShowDirsOnly);
// QFileDialog::getOpenFileName; empty when cancelled.
QString PickOpenFile(QWidget *parent, const QString &title, const QString &start,
                     const QString &filter = QString());
// QFileDialog::getOpenFileNames; empty when cancelled.
QStringList PickOpenFiles(QWidget *parent, const QString &title = QString(),
                          const QString &start = QString(), const QString &filter = QString());

// For a dialog set up by hand: its start folder, and the names it was left with.
void SetPickerFolder(QFileDialog &dialog, const QString &folder);
QStringList PickedNames(const QFileDialog &dialog);
