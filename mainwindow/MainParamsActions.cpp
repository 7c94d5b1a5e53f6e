/*
 * Connects the parameters pages' controls to actions that take effect at once when
 * ConnectParamsHandlers runs. Button clicks go through a small click helper, and two event filters
 * owned by the main window catch the hint box's release, a double click on the ribbon picture and
 * each showing of the results page. The date format list drives ApplyDateFormat on every index
 * change and once at connection. State shared with the rest of the program passes through globals:
 * GlobalSettings.DeleteCacheTooOldDays, gAutoHideEmptyGroups and the tips settings. FolderOpener
 * is a replaceable hook that OpenStorageFolder calls before it falls back to the desktop's URL
 * handler.
 */
#include "mainwindow/MainParamsActions.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainHelp.h"

#include "core/DateTimeText.h"
#include "core/Logs.h"
#include "platform/FileNames.h"
#include "scan/ScanList.h"
#include "scan/ScanItem.h"
#include "settings/GlobalSettings.h"
#include "startup/Lang.h"
#include "ui/Bbcode2richedit.h"
#include "ui/ProxyDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

namespace paramsactions {

namespace {

// Unit name given to the log with each warning written here.
const QString kUnit = QStringLiteral("Main");

// Pickers that show a day, and pickers that show a day and a time.
const char *const kDayPickers[] = {"dtpFiltImageMetadataDay", "dtpFiltVideoMetadataDay"};
const char *const kDateTimePickers[] = {"dtpFiltImageMetadataDateTime",
                                        "dtpFiltVideoMetadataDateTime", "dtpDateTimeFrom",
                                        "dtpDateTimeTo", "dtpFileDateMin", "dtpFileDateMax"};

// Stores the hint state as the window's dynamic property "showHints"; a box that cannot be found
// counts as unchecked. Three boxes call this, but each call reads only cbShowHint.
void ApplyHints(TfMain &w) {
    auto *hints = w.Ctl<QCheckBox>("cbShowHint");
    w.setProperty("showHints", hints && hints->isChecked());
}

// Mouse releases on cbShowHint and double clicks on the ribbon picture.
class TParamsEvents : public QObject {
public:
    // The window is the parent, so the filter is deleted with the window and w_ never outlives it.
    explicit TParamsEvents(TfMain &w) : QObject(&w), w_(w) {}
    // One instance watches both widgets and tells them apart by object name. It always returns
    // false, so every event still reaches the watched widget.
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QString name = watched->objectName();
        if (name == QLatin1String("cbShowHint") && event->type() == QEvent::MouseButtonRelease) {
            // After the box handled the release (its click), so its new state is seen.
            QMetaObject::invokeMethod(
                this, [this] { cbShowHintMouseUp(); }, Qt::QueuedConnection);
        } else if (name == QLatin1String("imgRibbon") &&
                   event->type() == QEvent::MouseButtonDblClick) {
            if (auto *shown = w_.Ctl<QCheckBox>("cbRibbonVisible")) shown->setChecked(false);
        }
        return false;
    }
    // Acts only when the box ends up checked; unchecking it resets nothing.
    void cbShowHintMouseUp() {
        auto *hints = w_.Ctl<QCheckBox>("cbShowHint");
        if (!hints || !hints->isChecked()) return;
        // Every tip may show again, the ones the user hid included.
        if (QWidget *strip = w_.Ctl("pbTipOnStarting1")) strip->setProperty("Tag", 0);
        ResetTipsSettings(true);
    }

private:
    TfMain &w_;
};

} // namespace

// A function-local static, so every caller shares one opener, created on first use and empty until
// someone assigns it.
std::function<void(const QString &)> &FolderOpener() {
    static std::function<void(const QString &)> opener;
    return opener;
}

// Needs a non-empty absolute path to an existing directory; a relative name such as "trash" is
// refused even when it exists. A refused path is logged with the path as extra data, but only when
// gLogs exists. True means the path was handed on, not that a file manager opened.
bool OpenStorageFolder(const QString &folder) {
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isAbsolute() || !info.isDir()) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("bTrashOpenExplorerClick"),
                       QStringLiteral("Storage folder not opened (no such folder)"), llWarning,
                       folder);
        return false;
    }
    if (FolderOpener())
        FolderOpener()(folder);
    else
        QDesktopServices::openUrl(platform::FileUrlOfName(folder));
    return true;
}

// Selector 0 asks DateFormatString for a day-only format and 2 for a day-and-time format; pickers
// that cannot be found are skipped.
void ApplyDateFormat(TfMain &w, int order) {
    const QString day = DateFormatString(order, 0), dateTime = DateFormatString(order, 2);
    for (const char *name : kDayPickers)
        if (auto *p = w.Ctl<QDateTimeEdit>(name)) p->setDisplayFormat(day);
    for (const char *name : kDateTimePickers)
        if (auto *p = w.Ctl<QDateTimeEdit>(name)) p->setDisplayFormat(dateTime);
}

// The text is trimmed first, so " 30 " sets 30 days. "", "3.5", "-1" and numbers too large for int
// all fail, and the setting keeps its value. Zero is accepted.
bool TakeCacheAgeText(const QString &text) {
    bool ok = false;
    const int days = text.trimmed().toInt(&ok);
    if (!ok || days < 0) return false;
    GlobalSettings.DeleteCacheTooOldDays = days;
    return true;
}

// Paragraphs are joined by blank CRLF lines; only the first two strings share a paragraph,
// separated by a space.
QString CloudHelpText() {
    const QString nl = QStringLiteral("\r\n\r\n");
    return GetLangString(11960) + QLatin1Char(' ') + GetLangString(11961) + nl +
           GetLangStringArgs(11962, BBCodeBold(GetLangString(10000)),
                             BBCodeBold(GetLangString(11209))) +
           nl + GetLangString(11963) + nl +
           GetLangStringArg(11964, BBCodeItalic(QStringLiteral("Google Drive, DropBox, pCloud, \u2026"))) +
           nl + GetLangStringArg(11965, BBCodeBold(GetLangString(11004)));
}

// The first string is coloured and followed by string 213; a check-box sign opens the next
// paragraph.
QString CloudCheckVolumeNameText() {
    return BBCodeColor(GetLangString(10854), 0x097FA8) + GetLangString(213) +
           QStringLiteral("\r\n\r\n\u2611 ") + GetLangString(10855) + QStringLiteral("\r\n\r\n") +
           GetLangStringArg(10856, BBCodeBold(GetLangString(11004)));
}

// Controls are looked up by object name and any that cannot be found are skipped. The click helper
// uses the window as the connection context, so each connection ends with the window.
void ConnectParamsHandlers(TfMain &w) {
    TfMain *pw = &w;
    auto click = [pw](const char *name, auto handler) {
        if (auto *b = pw->Ctl<QAbstractButton>(name))
            QObject::connect(b, &QAbstractButton::clicked, pw, handler);
    };
    // The connection is made before the direct call. The list's later changes then reach the
    // pickers, and the direct call matches the pickers to the index the list already holds.
    if (auto *format = w.Ctl<QComboBox>("cbDateFormat")) {
        QObject::connect(format, &QComboBox::currentIndexChanged, &w,
                         [pw](int order) { ApplyDateFormat(*pw, order); });
        ApplyDateFormat(w, format->currentIndex());
    }
    click("bTrashOpenExplorer", [pw] {
        auto *folder = pw->Ctl<QLineEdit>("eTrash");
        OpenStorageFolder(folder ? folder->text() : QString());
    });
    // All three boxes only refresh the showHints property.
    for (const char *name : {"cbShowHint", "cbShowCellHint", "cbNoSoundEffects"})
        click(name, [pw] { ApplyHints(*pw); });
    auto *events = new TParamsEvents(w);
    if (QWidget *hints = w.Ctl("cbShowHint")) hints->installEventFilter(events);
    if (QWidget *ribbon = w.Ctl("imgRibbon")) ribbon->installEventFilter(events);
    // The results page shows its empty panel exactly while no scan exists.
    if (QWidget *results = w.Ctl("tsScanResult")) {
        // A local filter that recomputes on each Show event of the results page. A null scan list
        // counts as empty.
        struct TShow : QObject {
            TfMain *w;
            TShow(TfMain *main) : QObject(main), w(main) {}
            bool eventFilter(QObject *, QEvent *event) override {
                if (event->type() == QEvent::Show)
                    if (QWidget *empty = w->Ctl("pScanEmptyLeft"))
                        empty->setVisible(!w->ScanList() || w->ScanList()->GetCount(true) == 0);
                return false;
            }
        };
        // Owned by the window, like TParamsEvents.
        results->installEventFilter(new TShow(pw));
    }
    click("bProxy", [pw] { ShowProxyDialog(pw); });
    if (auto *autoHide = w.Ctl<QCheckBox>("cbAutoHideEmptyGroups")) {
        // Follows the box also when the stored parameters restore it.
        QObject::connect(autoHide, &QCheckBox::toggled, &w,
                         [](bool on) { gAutoHideEmptyGroups = on; });
        // Copied once here, because toggled fires only on a change, not for the state the box
        // already holds.
        gAutoHideEmptyGroups = autoHide->isChecked();
    }
    // textEdited fires only when the user types, not on setText, so restoring the box's text does
    // not change the setting through this connection.
    if (auto *age = w.Ctl<QLineEdit>("leDeleteCacheTooOldDays"))
        QObject::connect(age, &QLineEdit::textEdited, &w,
                         [](const QString &text) { TakeCacheAgeText(text); });
    click("bCloudHelp", [] { MainTip(CloudHelpText(), 12); });
    click("bCloudCheckVolumeName", [] { MainTip(CloudCheckVolumeNameText(), 12); });
}

} // namespace paramsactions
