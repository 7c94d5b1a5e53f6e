/*
 * Asks the user for a server name in a fixed-size dialog and turns the typed text into a host
 * added to the disk view. exec returns 1 from Add and 2 from Cancel or the window's close button,
 * while Esc is swallowed. Add is enabled only while the field has text, and on Add the raw text
 * goes to the caller's string. NormalizeServerName cleans that text, and AddHostByName records it
 * in the settings once the view accepts it.
 */
#include "mainwindow/AddServerName.h"

#include "mainwindow/DiskView.h"
#include "settings/GlobalSettings.h"
#include "startup/Lang.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// result may be null, and then only the return code tells the outcome.
TfAddServerName::TfAddServerName(QWidget *owner, QString *result)
    : QDialog(owner), result_(result) {
    setObjectName(QStringLiteral("fAddServerName"));
    setWindowTitle(GetLangString(13700));
    setFixedSize(368, 137);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    setFont(f);
    // The theme's message-box colours: top panel window-coloured, the rest below it.
    setAutoFillBackground(true);
    QPalette bottom = palette();
    bottom.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    setPalette(bottom);

    pTop = new QFrame(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    pTop->setGeometry(0, 0, 368, 73);
    pTop->setAutoFillBackground(true);
    QPalette top = pTop->palette();
    top.setColor(QPalette::Window, Qt::white);
    pTop->setPalette(top);

    lServerName = new QLabel(GetLangString(13708), pTop);
    lServerName->setObjectName(QStringLiteral("lServerName"));
    lServerName->setGeometry(24, 10, 321, 15);
    leServerName = new QLineEdit(pTop);
    leServerName->setObjectName(QStringLiteral("leServerName"));
    leServerName->setGeometry(24, 27, 321, 21);
    lServerName->setBuddy(leServerName);

    bAdd = new QPushButton(GetLangString(13710), this);
    bAdd->setObjectName(QStringLiteral("bAdd"));
    bAdd->setGeometry(41, 88, 104, 33);
    bAdd->setDefault(true);
    // Enabled only by leServerNameChange once the field is not empty.
    bAdd->setEnabled(false);
    bCancel = new QPushButton(GetLangString(124), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setGeometry(224, 88, 104, 33);
    bCancel->setAutoDefault(false);

    connect(leServerName, &QLineEdit::textChanged, this, &TfAddServerName::leServerNameChange);
    connect(bAdd, &QPushButton::clicked, this, &TfAddServerName::bAddClick);
    connect(bCancel, &QPushButton::clicked, this, [this] { done(2); });
    leServerName->setFocus();
}

void TfAddServerName::leServerNameChange(const QString &text) {
    bAdd->setEnabled(!text.isEmpty());
}

void TfAddServerName::bAddClick() {
    if (result_) *result_ = leServerName->text(); // as typed; the caller checks it
    done(1);
}

void TfAddServerName::reject() {
    // Reached by Esc through QDialog; Esc is swallowed in keyPressEvent, so this is a close.
    done(2);
}

void TfAddServerName::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept(); // no button reacts to Esc
        return;
    }
    // Without this the key would go on to QDialog's default-button handling while Add is disabled.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !bAdd->isEnabled()) {
        e->accept(); // Enter does nothing while Add is disabled
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfAddServerName::closeEvent(QCloseEvent *e) {
    e->accept();
    // Closing the window gives the same code as Cancel.
    done(2);
}

int ShowAddServerNameForm(QString &result, QWidget *owner) {
    TfAddServerName form(owner, &result);
    return form.exec();
}

// host is cleared first, so a refusal leaves it empty. For example, " \\\\srv1 " trims to
// "\\\\srv1", loses its leading backslashes and gives "srv1". "a b" is refused for its space, and
// "//" is refused because nothing is left.
bool NormalizeServerName(const QString &typed, QString &host) {
    QString s = typed.trimmed();
    while (s.startsWith(u'\\') || s.startsWith(u'/')) s.remove(0, 1);
    host.clear();
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c.isSpace() || c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    host = s;
    return true;
}

bool AddHostByName(TDiskView &view, const QString &typed) {
    QString host;
    if (!NormalizeServerName(typed, host)) return false;
    if (!view.AddServerNode(host)) return false;
    // The name is recorded only after the view added the node, stored with two leading
    // backslashes.
    GlobalSettings.EnumManualHostNames.Add(QStringLiteral("\\\\") + host);
    return true;
}
