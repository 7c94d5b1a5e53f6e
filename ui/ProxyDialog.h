// The window in which the user switches the proxy of the program's HTTP requests on or off and
// enters its host, port, user name and password. OK stores the five values (all or nothing: a
// port outside 1..65535 is refused first), Cancel and the close box store nothing.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
struct TGlobalSettings;
class QLabel;
class QLineEdit;

// The proxy settings the dialog edits.
struct TProxySettings {
    int32_t ProxyON = 0;
    QString ProxyHost;
    int32_t ProxyPort = 8080;
    QString ProxyUsername;
    QString ProxyPassword;
};

class TfProxy : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 416;
    static constexpr int kClientHeight = 264;

    TfProxy(QWidget *owner, TProxySettings &settings);

    void cbUseProxyClick();
    // Stores the values and closes with OK; false (nothing stored, the dialog stays) when the
    // port is not a number from 1 to 65535.
    bool bOkClick();

private:
    TProxySettings &Settings;
    QCheckBox *cbUseProxy = nullptr;
    QLineEdit *leHost = nullptr;
    QLineEdit *lePort = nullptr;
    QLineEdit *leUsername = nullptr;
    QLineEdit *lePassword = nullptr;
    QLabel *lPortRefused = nullptr;
};

// The five values of the program's settings, and back.
TProxySettings ProxySettingsFrom(const TGlobalSettings &settings);
void StoreProxySettings(const TProxySettings &proxy, TGlobalSettings &settings);
// Opens the dialog modally on GlobalSettings; true when OK stored the values. The settings
// store writes them at exit; the next HTTP request uses them.
bool ShowProxyDialog(QWidget *owner);
