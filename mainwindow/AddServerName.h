// The small modal dialog in which the user types the name of a network computer that
// discovery did not find, and the caller's side of it: the typed text is checked and cleaned
// before it becomes a server node and an entry of "EnumManualHostNames".
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TDiskView;

class TfAddServerName : public QDialog {
    Q_OBJECT
public:
    // result receives the typed text, unchanged, when the user presses Add.
    TfAddServerName(QWidget *owner, QString *result);

    QFrame *pTop;
    QLabel *lServerName;
    QLineEdit *leServerName;
    QPushButton *bAdd;
    QPushButton *bCancel;

public slots:
    void reject() override; // Esc does nothing; closing the window is Cancel

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void leServerNameChange(const QString &text);
    void bAddClick();
    QString *result_;
};

// Shows the dialog modally: 1 when Add was pressed (result set), 2 for Cancel or a close.
int ShowAddServerNameForm(QString &result, QWidget *owner = nullptr);

// A typed server name made fit for use: blanks around it and a leading "\\" or "//" removed;
// false (host empty) when nothing usable is left or it holds a blank, a separator or a
// control character.
bool NormalizeServerName(const QString &typed, QString &host);
// Adds the host to the tree's Network node and, when a node was made, to the manual host
// names (stored with a leading "\\"). False when the name was refused or is already there.
bool AddHostByName(TDiskView &view, const QString &typed);
