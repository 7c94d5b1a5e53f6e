/*
 * Edits a copy of the proxy settings in a fixed-size modal dialog and writes them back only when
 * OK is accepted. ShowProxyDialog reads the five values from GlobalSettings into a TProxySettings,
 * and TfProxy edits that struct by reference. bOkClick validates the port and then writes all five
 * fields. StoreProxySettings then copies the struct back to GlobalSettings, but only if exec
 * returned Accepted.
 */
#include "ui/ProxyDialog.h"

#include "settings/GlobalSettings.h"
#include "ui/UiTexts.h"

#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A labelled edit: the edit at its place, its label to the left of it named <edit>Label.
QLineEdit *AddLabelledEdit(QWidget *parent, const char *name, const QRect &geometry,
                           const QString &caption) {
    // The label is placed 6 pixels left of the edit and centred on its height, after adjustSize
    // has given it its text width. The right-to-left arrangement means the edit's x must leave
    // room for the longest caption.
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
    // Making the edit the label's buddy lets the label's shortcut focus the edit.
    label->setBuddy(edit);
    label->adjustSize();
    label->move(geometry.left() - label->width() - 6,
                geometry.top() + (geometry.height() - label->height()) / 2);
    return edit;
}

} // namespace

TfProxy::TfProxy(QWidget *owner, TProxySettings &settings)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), Settings(settings) {
    setObjectName(QStringLiteral("TfProxy"));
    setFixedSize(kClientWidth, kClientHeight);
    setWindowTitle(UiLangString(11851, QStringLiteral("Configure a proxy")));

    auto *pTop = new QWidget(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    pTop->setGeometry(0, 0, kClientWidth, 196);
    pTop->setAutoFillBackground(true);
    QPalette panel = pTop->palette();
    // The top panel takes the palette's base colour, so the fields sit on a surface distinct from
    // the button strip below.
    panel.setColor(QPalette::Window, panel.color(QPalette::Base));
    pTop->setPalette(panel);

    cbUseProxy = new QCheckBox(UiLangString(11860, QStringLiteral("Use a proxy")), pTop);
    cbUseProxy->setObjectName(QStringLiteral("cbUseProxy"));
    cbUseProxy->setGeometry(24, 16, 289, 17);
    // clicked fires only on user clicks, not on setChecked. This is why the constructor calls
    // cbUseProxyClick itself after loading the values.
    connect(cbUseProxy, &QCheckBox::clicked, this, [this] { cbUseProxyClick(); });

    leHost = AddLabelledEdit(pTop, "leHost", QRect(128, 44, 217, 21),
                             UiLangString(11862, QStringLiteral("Host")));
    lePort = AddLabelledEdit(pTop, "lePort", QRect(128, 80, 57, 21),
                             UiLangString(11864, QStringLiteral("Port")));
    lePort->setValidator(new QIntValidator(1, 65535, lePort)); // digits only
    // The port field is capped at five characters.
    lePort->setMaxLength(5);
    leUsername = AddLabelledEdit(pTop, "leUsername", QRect(128, 116, 217, 21),
                                 UiLangString(11866, QStringLiteral("User name")));
    lePassword = AddLabelledEdit(pTop, "lePassword", QRect(128, 152, 217, 21),
                                 UiLangString(11868, QStringLiteral("Password")));
    lePassword->setEchoMode(QLineEdit::Normal); // shown as typed

    lPortRefused = new QLabel(QStringLiteral("1 - 65535"), pTop);
    lPortRefused->setObjectName(QStringLiteral("lPortRefused"));
    lPortRefused->setGeometry(192, 80, 150, 21);
    lPortRefused->setStyleSheet(QStringLiteral("color: #c00000"));
    lPortRefused->hide();

    auto *bOk = new QPushButton(UiLangString(123, QStringLiteral("OK")), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setGeometry(48, 216, 105, 33);
    bOk->setDefault(true);
    connect(bOk, &QPushButton::clicked, this, [this] {
        if (bOkClick()) accept();
    });
    auto *bCancel = new QPushButton(UiLangString(124, QStringLiteral("Cancel")), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setGeometry(248, 216, 105, 33);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The fields are loaded from the struct only after every widget exists.
    cbUseProxy->setChecked(Settings.ProxyON != 0);
    leHost->setText(Settings.ProxyHost);
    lePort->setText(QString::number(Settings.ProxyPort));
    leUsername->setText(Settings.ProxyUsername);
    lePassword->setText(Settings.ProxyPassword);
    // Syncs the fields' enabled state with the loaded checkbox value.
    cbUseProxyClick();
    // Centres the dialog over its owner when there is one.
    if (owner) move(owner->geometry().center() - rect().center());
}

void TfProxy::cbUseProxyClick() {
    const bool on = cbUseProxy->isChecked();
    // The four fields are enabled together with the checkbox and disabled together without it.
    for (QLineEdit *edit : {leHost, lePort, leUsername, lePassword}) edit->setEnabled(on);
}

bool TfProxy::bOkClick() {
    bool ok = false;
    // The port is checked even when the proxy is switched off. Leading and trailing spaces are
    // trimmed first.
    const QString portText = lePort->text().trimmed();
    const int port = portText.toInt(&ok, 10);
    // The digit scan rejects text that toInt alone would accept, such as a leading sign: "+80"
    // parses but fails here. An empty field fails too.
    bool digitsOnly = !portText.isEmpty();
    for (QChar c : portText)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Range check: "0" and "70000" are both refused; "8080" passes.
    if (!ok || !digitsOnly || port < 1 || port > 65535) {
        // Refused before anything is stored, so the settings never end up half changed.
        lPortRefused->show();
        // The field is re-enabled because it may be disabled with the proxy off, and the user must
        // be able to correct it.
        lePort->setEnabled(true);
        lePort->setFocus();
        lePort->selectAll();
        return false;
    }
    // The refusal note is hidden again once the port is valid.
    lPortRefused->hide();
    Settings.ProxyON = cbUseProxy->isChecked() ? 1 : 0;
    Settings.ProxyHost = leHost->text();
    Settings.ProxyPort = port;
    Settings.ProxyUsername = leUsername->text();
    Settings.ProxyPassword = lePassword->text();
    return true;
}

TProxySettings ProxySettingsFrom(const TGlobalSettings &settings) {
    // Reads each value once from the settings; the brace order must follow the field order of
    // TProxySettings.
    return {settings.Misc.ProxyON.load(), settings.Misc.ProxyHost.Get(),
            settings.Misc.ProxyPort.load(), settings.Misc.ProxyUsername.Get(),
            settings.Misc.ProxyPassword.Get()};
}

void StoreProxySettings(const TProxySettings &proxy, TGlobalSettings &settings) {
    settings.Misc.ProxyON = proxy.ProxyON;
    settings.Misc.ProxyHost = proxy.ProxyHost;
    settings.Misc.ProxyPort = proxy.ProxyPort;
    settings.Misc.ProxyUsername = proxy.ProxyUsername;
    settings.Misc.ProxyPassword = proxy.ProxyPassword;
}

bool ShowProxyDialog(QWidget *owner) {
    // The dialog edits this local copy. GlobalSettings changes only through StoreProxySettings on
    // OK.
    TProxySettings proxy = ProxySettingsFrom(GlobalSettings);
    TfProxy dialog(owner, proxy);
    if (dialog.exec() != QDialog::Accepted) return false;
    StoreProxySettings(proxy, GlobalSettings);
    return true;
}
