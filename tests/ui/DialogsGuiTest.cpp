/*
 * Drives the new-version and proxy dialogs offscreen and checks their texts, geometry, link
 * handling and what they write back into a proxy settings record or into the program-wide
 * settings. Each test builds a dialog directly and finds its widgets by object name through Child.
 * It then either clicks them or, for modal runs, queues a zero-delay timer that presses a button
 * once exec's event loop is running. TOpenerGuard captures link clicks by installing a URL opener
 * that appends each address to a list, and it removes that opener again on destruction. Screenshot
 * shows and grabs a form, saving a PNG only when an output folder is named in the environment.
 */
#include "ui/NewVersionDialog.h"
#include "ui/ProxyDialog.h"
#include "settings/GlobalSettings.h"
#include "ui/UiTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Looks up a descendant widget by type and object name. A missing one records a non-fatal failure
// that names it, and the null pointer is still returned to the caller.
template <typename T>
T *Child(QWidget &form, const char *name) {
    T *child = form.findChild<T *>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// The form as drawn offscreen; written as <name>.png into $QB_SCREENSHOT_DIR when it is set.
QImage Screenshot(QWidget &form, const QString &name) {
    // grab() renders the widget at its current size. Showing it first lets pending layout and
    // style settle before the picture is taken.
    form.show();
    const QImage image = form.grab().toImage();
    // An unset or empty variable saves nothing. The image is returned either way, so callers can
    // check its size.
    const QByteArray folder = qgetenv("QB_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name +
                   QStringLiteral(".png"));
    return image;
}

// While the guard lives, each URL a dialog asks to open goes to a lambda that appends it to the
// caller's list. The list is captured by reference, so it must outlive the guard, as it does when
// declared first. The destructor clears the opener even when an ASSERT ends the test early.
struct TOpenerGuard {
    explicit TOpenerGuard(QList<QUrl> &opened) {
        SetUrlOpener([&opened](const QUrl &url) { opened.append(url); });
    }
    ~TOpenerGuard() { SetUrlOpener(nullptr); }
};

} // namespace

TEST(DialogsGui, NewVersionDialogTextsLinksAndLayout) {
    QList<QUrl> opened;
    TOpenerGuard guard(opened);
    // The download address carries a query with '&'. The label must escape it inside its rich-text
    // href, yet the link signal must still deliver it unescaped.
    TfNewVersion form(nullptr, QStringLiteral("13.004"),
                      QStringLiteral("https://example.invalid/download?a=1&b=2"),
                      QStringLiteral("https://example.invalid/notes"));
    EXPECT_EQ(form.objectName(), QStringLiteral("TfNewVersion"));
    EXPECT_EQ(form.size(), QSize(558, 265));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("New version of Quellbrook"));
    EXPECT_EQ(Child<QLabel>(form, "lNewVersion")->text(),
              QStringLiteral("A new version of Quellbrook (13.004) is available."));
    EXPECT_EQ(Child<QLabel>(form, "lNewVersion")->geometry(), QRect(120, 51, 298, 54));
    EXPECT_EQ(Child<QWidget>(form, "pTop")->height(), 193);
    EXPECT_EQ(Child<QLabel>(form, "imLogo")->geometry(), QRect(9, 9, 96, 96));
    EXPECT_EQ(Child<QLabel>(form, "imNewVersion")->geometry(), QRect(432, 43, 100, 100));
    QPushButton *bOk = Child<QPushButton>(form, "bOk");
    EXPECT_EQ(bOk->geometry(), QRect(240, 216, 97, 33));
    EXPECT_TRUE(bOk->isDefault());
    EXPECT_EQ(bOk->text(), QStringLiteral("OK"));
    // Only the declared picture size of the form's 96-pixel image list is checked here, not its
    // contents.
    EXPECT_EQ(form.ilIcones96x96().Size, QSize(96, 96));

    // The address is escaped into the link and comes back unchanged when clicked.
    QLabel *llURL = Child<QLabel>(form, "llURL");
    EXPECT_TRUE(
        llURL->text().startsWith(QStringLiteral("You can download by going to page <a href=\"")));
    EXPECT_TRUE(llURL->text().contains(QStringLiteral(">Download</a>.")));
    // Emitting linkActivated directly runs the same handler a click on the anchor would, without
    // needing mouse coordinates on the label.
    emit llURL->linkActivated(QStringLiteral("https://example.invalid/download?a=1&b=2"));
    emit Child<QLabel>(form, "llReleaseNote")
        ->linkActivated(QStringLiteral("https://example.invalid/notes"));
    // Order matters: the download link fired first, so its URL must come first in the captured
    // list.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://example.invalid/download?a=1&b=2"),
                                   QUrl("https://example.invalid/notes")}));
    EXPECT_TRUE(
        Child<QLabel>(form, "llReleaseNote")->text().contains(QStringLiteral(">Release Note</a>")));

    // The grab comes out at the form's own 558 by 265, which shows that showing it did not resize
    // it.
    EXPECT_EQ(Screenshot(form, QStringLiteral("TfNewVersion")).size(), QSize(558, 265));
    EXPECT_TRUE(form.isVisible()); // a link click leaves the dialog open
    // The form was shown with show(), not exec(), so OK closing it only leaves it hidden.
    bOk->click();
    EXPECT_FALSE(form.isVisible());
}

// The dialog asks the installed look-up for its texts (the program's own look-up reads the
// language tables: WholeProgramHooks.DialogTextsComeFromTheLoadedLanguageTable).
TEST(DialogsGui, TheNewVersionFromTheServerIsShownAsWritten) {
    TfNewVersion form(nullptr, QStringLiteral("<a href=\"file:///etc\">14.0</a>") + QChar(0x202E),
                      QStringLiteral("https://example.invalid/download"),
                      QStringLiteral("https://example.invalid/notes"));
    auto *label = Child<QLabel>(form, "lNewVersion");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("A new version of Quellbrook (<a href=\"file:///etc\">"
                                            "14.0</a>\\u202E) is available."));
}

// The look-up is installed only around the constructor and removed straight after, so later tests
// get the built-in English texts again.
TEST(DialogsGui, NewVersionTextsGoThroughTheTextLookup) {
    SetUiTextLookup([](int id, const QString &english) {
        return id == 12152 ? QStringLiteral("%1% de %0% est disponible.") : english;
    });
    // The version passed in is the literal "%0%". In the template "%1% de %0% est disponible.",
    // argument 0 first fills %0% with the program's name. Argument 1 then turns %1% into "%0%",
    // which no later pass replaces.
    TfNewVersion form(nullptr, QStringLiteral("%0%"), QString(), QString());
    SetUiTextLookup(nullptr);
    // Argument 0 goes in first, so a version text holding "%0%" stays as it is.
    EXPECT_EQ(Child<QLabel>(form, "lNewVersion")->text(),
              QStringLiteral("%0% de Quellbrook est disponible."));
    // Later passes see earlier insertions, as in the language tables.
    EXPECT_EQ(UiLangStringArgs(1, QStringLiteral("%0% / %1%"), {"%1%", "b"}),
              QStringLiteral("b / b"));
}

// All four edits start disabled, each label ends left of its edit, and the check box toggles the
// edits in both directions.
TEST(DialogsGui, ProxyCheckBoxEnablesTheFourEdits) {
    TProxySettings settings; // a fresh installation: off, port 8080
    TfProxy form(nullptr, settings);
    EXPECT_EQ(form.size(), QSize(416, 264));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Configure a proxy"));
    const char *edits[] = {"leHost", "lePort", "leUsername", "lePassword"};
    const QRect places[] = {
        {128, 44, 217, 21}, {128, 80, 57, 21}, {128, 116, 217, 21}, {128, 152, 217, 21}};
    const char *labels[] = {"Host", "Port", "User name", "Password"};
    for (int i = 0; i < 4; ++i) {
        QLineEdit *edit = Child<QLineEdit>(form, edits[i]);
        EXPECT_EQ(edit->geometry(), places[i]);
        EXPECT_FALSE(edit->isEnabled()) << edits[i];
        // Each label's name is its edit's name plus "Label", e.g. "lePort" gives "lePortLabel".
        QLabel *label = Child<QLabel>(form, (QByteArray(edits[i]) + "Label").constData());
        EXPECT_EQ(label->text(), QLatin1String(labels[i]));
        // right() is the label's last pixel column, so strictly less than the edit's x means the
        // two do not overlap.
        EXPECT_LT(label->geometry().right(), edit->x());
    }
    EXPECT_EQ(Child<QLineEdit>(form, "lePort")->text(), QStringLiteral("8080"));
    EXPECT_EQ(Child<QLineEdit>(form, "lePassword")->echoMode(), QLineEdit::Normal);
    QCheckBox *cb = Child<QCheckBox>(form, "cbUseProxy");
    EXPECT_EQ(cb->text(), QStringLiteral("Use a proxy"));
    EXPECT_EQ(Screenshot(form, QStringLiteral("TfProxy-off")).size(), QSize(416, 264));
    // click() toggles the check and emits its signals, so the enabling code runs just as for a
    // user's click.
    cb->click();
    for (const char *name : edits) EXPECT_TRUE(Child<QLineEdit>(form, name)->isEnabled()) << name;
    Screenshot(form, QStringLiteral("TfProxy-on"));
    cb->click();
    for (const char *name : edits) EXPECT_FALSE(Child<QLineEdit>(form, name)->isEnabled()) << name;
}

TEST(DialogsGui, ProxyOkStoresAllFiveCancelStoresNothing) {
    // The fields are ProxyON, host, port, user name and password, in that order, as the checks
    // below pair them. The proxy starts switched on.
    TProxySettings settings{1, "old.host", 3128, "olduser", "oldpass"};
    const TProxySettings before = settings;
    // The same edits are made in both runs: four new values, then a click that turns the proxy
    // off, since it starts on.
    auto edit = [](TfProxy &form) {
        Child<QLineEdit>(form, "leHost")->setText("proxy.local");
        Child<QLineEdit>(form, "lePort")->setText("8888");
        Child<QLineEdit>(form, "leUsername")->setText("me");
        Child<QLineEdit>(form, "lePassword")->setText("secret");
        Child<QCheckBox>(form, "cbUseProxy")->click(); // switched off
    };
    {
        TfProxy form(nullptr, settings);
        EXPECT_TRUE(Child<QCheckBox>(form, "cbUseProxy")->isChecked());
        edit(form);
        // exec() blocks in its own event loop, so the click is queued on a zero timer to run
        // inside that loop. The button is the timer's context object.
        QTimer::singleShot(0, Child<QPushButton>(form, "bCancel"), &QPushButton::click);
        EXPECT_EQ(form.exec(), QDialog::Rejected);
    }
    // Cancel must leave every field as it was, including the four that were typed into.
    EXPECT_EQ(settings.ProxyON, before.ProxyON);
    EXPECT_EQ(settings.ProxyHost, before.ProxyHost);
    EXPECT_EQ(settings.ProxyPort, before.ProxyPort);
    EXPECT_EQ(settings.ProxyUsername, before.ProxyUsername);
    EXPECT_EQ(settings.ProxyPassword, before.ProxyPassword);
    {
        // The second dialog reads the untouched settings again, so the check box starts on and the
        // same click switches it off.
        TfProxy form(nullptr, settings);
        edit(form);
        QTimer::singleShot(0, Child<QPushButton>(form, "bOk"), &QPushButton::click);
        EXPECT_EQ(form.exec(), QDialog::Accepted);
    }
    // Switching off keeps the typed values for later.
    EXPECT_EQ(settings.ProxyON, 0);
    EXPECT_EQ(settings.ProxyHost, QStringLiteral("proxy.local"));
    EXPECT_EQ(settings.ProxyPort, 8888);
    EXPECT_EQ(settings.ProxyUsername, QStringLiteral("me"));
    EXPECT_EQ(settings.ProxyPassword, QStringLiteral("secret"));
}

// Each case lies just outside 1 to 65535 or is not a plain number: empty, zero, one past the top,
// a value beyond 32-bit range, negative, and trailing letters.
TEST(DialogsGui, ProxyBadPortIsRefusedBeforeAnythingIsStored) {
    for (const QString &port :
         {QString(), QStringLiteral("0"), QStringLiteral("65536"), QStringLiteral("99999999999"),
          QStringLiteral("-1"), QStringLiteral("80a")}) {
        // Fresh settings for each case, so a store made by one case cannot go unnoticed in the
        // next.
        TProxySettings settings{0, "old.host", 3128, "olduser", "oldpass"};
        TfProxy form(nullptr, settings);
        Child<QCheckBox>(form, "cbUseProxy")->click();
        Child<QLineEdit>(form, "leHost")->setText("new.host");
        QLineEdit *lePort = Child<QLineEdit>(form, "lePort");
        // With the validator gone, setText can place any string, so the refusal has to come from
        // bOkClick itself.
        lePort->setValidator(nullptr); // whatever reaches the field, also by paste
        lePort->setText(port);
        // bOkClick is called directly. False means the dialog would not accept.
        EXPECT_FALSE(form.bOkClick()) << port.toStdString();
        EXPECT_EQ(settings.ProxyON, 0);
        EXPECT_EQ(settings.ProxyHost, QStringLiteral("old.host"));
        EXPECT_EQ(settings.ProxyPort, 3128);
        // isVisibleTo checks that the warning would show with the form, even though the form
        // itself was never shown.
        EXPECT_TRUE(Child<QLabel>(form, "lPortRefused")->isVisibleTo(&form));
    }
}

// A round trip through the global settings. The store seeds them, and before each ShowProxyDialog
// call the answer lambda queues a step that types a host and presses a button in the active modal
// widget.
TEST(DialogsGui, ProxyDialogEditsTheProgramSettings) {
    StoreProxySettings({0, "host.before", 8080, "u", "p"}, GlobalSettings);
    auto answer = [](const char *button, const QString &host) {
        // Both values are captured by copy, because the step runs after answer has already
        // returned.
        QTimer::singleShot(0, [button, host] {
            QWidget *form = QApplication::activeModalWidget();
            // An ASSERT inside the lambda leaves only the lambda. The failure is still recorded
            // against the test.
            ASSERT_NE(form, nullptr);
            Child<QLineEdit>(*form, "leHost")->setText(host);
            Child<QPushButton>(*form, button)->click();
        });
    };
    answer("bCancel", "host.cancelled");
    EXPECT_FALSE(ShowProxyDialog(nullptr));
    EXPECT_EQ(GlobalSettings.Misc.ProxyHost.Get(), QStringLiteral("host.before"));
    answer("bOk", "host.after");
    EXPECT_TRUE(ShowProxyDialog(nullptr));
    EXPECT_EQ(ProxySettingsFrom(GlobalSettings).ProxyHost, QStringLiteral("host.after"));
    // The dialog did not change the port, so the seeded 8080 remains.
    EXPECT_EQ(GlobalSettings.Misc.ProxyPort.load(), 8080);
    // Resets the global proxy settings to defaults so later tests do not see this test's host.
    StoreProxySettings(TProxySettings{}, GlobalSettings);
}
