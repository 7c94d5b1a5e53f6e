// The locate dialog of the results grid: one path edit (with a file chooser) and the buttons to
// search or cancel. The grid then looks the path up among the shown files.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;

class TfLocateItem : public QDialog {
    Q_OBJECT
public:
    TfLocateItem(QWidget *parent, const QString &path);
    // The typed path without surrounding blanks and control characters.
    QString Path() const;

    QLineEdit *lePathFilename;
    QToolButton *bSelectDir;
    QPushButton *bSearch;
    QPushButton *bCancel;

private:
    void SelectFile();
};

// Shows the dialog modally; true with the cleaned path on Locate.
bool ShowLocateItemDialog(QWidget *parent, QString &path);
void ShowLocateMessage(QWidget *parent, const QString &text);
