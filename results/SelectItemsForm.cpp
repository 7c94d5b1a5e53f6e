/*
 * Builds the non-modal dialog that marks or unmarks files of the shown groups by rules on name,
 * folder, size, date and similarity, with every control placed at fixed pixel positions on two tab
 * pages and a strip below them. Everything outside the form reaches it through the host record:
 * the shown groups, the mark set, refresh, go-to, folder picking, messages and forgetting the form
 * on close, and each of these is checked before use. Rules() reads every widget into one
 * TSelectRules. ApplyEnabling uses it to enable the controls, and the two rule buttons pass it to
 * SelectItems or UnselectItems. A successful click refreshes the host and then recounts the marks.
 */
#include "results/SelectItemsForm.h"

#include "core/Masks.h"
#include "startup/Lang.h"
#include "ui/FilePickers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QRegularExpressionValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimeZone>
#include <QToolButton>

namespace {

// FILETIME counts 100-nanosecond ticks from 1601-01-01 UTC; this is that count at the Unix epoch,
// so subtracting it and dividing by 10,000 gives Unix milliseconds.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

// The pickers show and take local time; the rules compare FILETIMEs in UTC.
QDateTime LocalOf(uint64_t fileTime) {
    // A zero FILETIME means no date, and it shows as the present moment rather than as 1601.
    if (fileTime == 0) return QDateTime::currentDateTime();
    // Integer division drops ticks below a millisecond: kFileTimeUnixEpoch + 25,000 gives 2 ms
    // after the Unix epoch, shown in the system zone.
    return QDateTime::fromMSecsSinceEpoch((int64_t(fileTime) - kFileTimeUnixEpoch) / 10000,
                                          QTimeZone::systemTimeZone());
}

// The inverse of LocalOf: toMSecsSinceEpoch is counted in UTC whatever the zone, so the result is
// a UTC FILETIME, exact only to the millisecond.
uint64_t FileTimeOf(const QDateTime &local) {
    return uint64_t(local.toMSecsSinceEpoch() * 10000 + kFileTimeUnixEpoch);
}

// Index 1 puts the year first and 2 the month first; 0 or any other value puts the day first.
QString DateFormat(int index) {
    switch (index) {
    case 1: return QStringLiteral("yyyy/MM/dd HH:mm");
    case 2: return QStringLiteral("MM/dd/yyyy HH:mm");
    default: return QStringLiteral("dd/MM/yyyy HH:mm");
    }
}

// Sized to its text at (x, y); the parent owns it.
QLabel *Label(QWidget *parent, const QString &text, int x, int y) {
    auto *l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// The "..." button right of a folder edit: a square as high as the edit plus one pixel.
QToolButton *FolderButton(QWidget *parent, const char *name, const QLineEdit *edit) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QStringLiteral("..."));
    const QRect r = edit->geometry();
    // Reads the edit's geometry, so the edit must already be placed. For an edit at (30, 126) that
    // is 330 wide and 22 high, right() is 359, so the button is 23 by 23 at (362, 126).
    b->setGeometry(r.right() + 3, r.top(), r.height() + 1, r.height() + 1);
    return b;
}

// Every edit is 22 pixels high. A nonzero digits caps the length and admits only decimal digits,
// though the pattern still accepts an empty text.
QLineEdit *Edit(QWidget *parent, const char *name, int x, int y, int w, int digits = 0) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y, w, 22);
    if (digits) {
        e->setMaxLength(digits);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    }
    return e;
}

QCheckBox *Check(QWidget *parent, const char *name, const QString &text, int x, int y) {
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->move(x, y);
    c->adjustSize();
    return c;
}

QComboBox *Units(QWidget *parent, const char *name, int x, int y) {
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    // The unit index in the rules and the computed ranges is the position in this list: 0 bytes,
    // up to 3 gigabytes.
    c->addItems({"B", "KB", "MB", "GB"});
    c->setGeometry(x, y, 60, 22);
    return c;
}

} // namespace

TfSelectItems::TfSelectItems(QWidget *owner, TSelectItemsHost host)
    : QDialog(owner), host_(std::move(host)) {
    setObjectName(QStringLiteral("fSelectItems"));
    setWindowTitle(GetLangString(18606) + GetLangString(213));
    setFixedSize(516, 573);
    setModal(false);
    // The escape character shown in the pattern hints is the first character of EscapeText, or '/'
    // when it is empty; Rules() uses the same choice so the hint and the matching agree.
    const QString esc = host_.EscapeText.isEmpty() ? QStringLiteral("/") : host_.EscapeText.left(1);
    const QString rev = GetLangString(11278);

    pcSelect = new QTabWidget(this);
    pcSelect->setObjectName(QStringLiteral("pcSelect"));
    pcSelect->setGeometry(8, 8, 500, 360);
    auto *page0 = new QWidget;
    auto *page1 = new QWidget;
    page0->setObjectName(QStringLiteral("tsSelect0"));
    page1->setObjectName(QStringLiteral("tsSelect1"));
    pcSelect->addTab(page0, "   " + GetLangString(10507) + " 1    ");
    pcSelect->addTab(page1, "   " + GetLangString(10507) + " 2    ");

    // Page 1: name and folder.
    tsSelectFilename = Check(page0, "tsSelectFilename", GetLangString(18632), 10, 10);
    eFilename = Edit(page0, "eFilename", 30, 36, 360);
    cbSelectFilenameInv = Check(page0, "cbSelectFilenameInv", rev, 400, 38);
    // The name hint lists ? * [!] and the escape character; the folder hint below adds **.
    Label(page0, "( " + GetLangString(18650) + " ? * [!]    " + GetLangString(18654) + ": " + esc +
                     " )",
          30, 62);
    tsSelectInDir = Check(page0, "tsSelectInDir", GetLangString(18614), 10, 100);
    ePath = Edit(page0, "ePath", 30, 126, 330);
    bSelectDir = FolderButton(page0, "bSelectDir", ePath);
    cbSelectDirInv = Check(page0, "cbSelectDirInv", rev, 400, 128);
    cbIncludeSubDirs = Check(page0, "cbIncludeSubDirs", GetLangString(18616), 30, 152);
    // Both sub-folder boxes start checked, but Rules() counts them only while they are enabled.
    cbIncludeSubDirs->setChecked(true);
    Label(page0, "( " + GetLangString(18650) + " ? * ** [!]    " + GetLangString(18654) + ": " +
                     esc + " )",
          30, 176);
    Label(page0, GetLangString(18636), 30, 206);
    leHavingDuplicateInDir = Edit(page0, "leHavingDuplicateInDir", 30, 228, 330);
    bHavingDuplicateInDir = FolderButton(page0, "bHavingDuplicateInDir", leHavingDuplicateInDir);
    cbHavingDuplicateInDirIncludeSubDirs =
        Check(page0, "cbHavingDuplicateInDirIncludeSubDirs", GetLangString(18616), 30, 254);
    cbHavingDuplicateInDirIncludeSubDirs->setChecked(true);

    // Page 2: size, date, similarity.
    tsSelectSize = Check(page1, "tsSelectSize", GetLangString(18630), 10, 10);
    Label(page1, GetLangString(12200), 30, 40);
    // Size edits take at most 4 digits, so the largest bound is 9999 in the chosen unit.
    leSizeFrom = Edit(page1, "leSizeFrom", 70, 36, 60, 4);
    cbSizeFrom = Units(page1, "cbSizeFrom", 135, 36);
    Label(page1, GetLangString(12202), 215, 40);
    leSizeTo = Edit(page1, "leSizeTo", 255, 36, 60, 4);
    cbSizeTo = Units(page1, "cbSizeTo", 320, 36);
    cbSelectSizeInv = Check(page1, "cbSelectSizeInv", rev, 400, 38);
    tsSelectDateTime = Check(page1, "tsSelectDateTime", GetLangString(18628), 10, 90);
    Label(page1, GetLangString(12200), 30, 120);
    dtpDateTimeFrom = new QDateTimeEdit(page1);
    dtpDateTimeFrom->setObjectName(QStringLiteral("dtpDateTimeFrom"));
    dtpDateTimeFrom->setGeometry(70, 116, 140, 22);
    Label(page1, GetLangString(12202), 215, 120);
    dtpDateTimeTo = new QDateTimeEdit(page1);
    dtpDateTimeTo->setObjectName(QStringLiteral("dtpDateTimeTo"));
    dtpDateTimeTo->setGeometry(255, 116, 140, 22);
    cbSelectDateTimeInv = Check(page1, "cbSelectDateTimeInv", rev, 400, 118);
    for (QDateTimeEdit *d : {dtpDateTimeFrom, dtpDateTimeTo})
        d->setDisplayFormat(DateFormat(host_.DateFormatIndex));
    tsSelectDegSim = Check(page1, "tsSelectDegSim", GetLangString(18637), 10, 170);
    // The similarity rule is only offered in similar mode; a box left checked while disabled is
    // ignored by Rules().
    tsSelectDegSim->setEnabled(host_.SimilarMode);
    Label(page1, GetLangString(12200), 30, 200);
    // Three digits each, seeded 0 and 100 for the full range; editingFinished passes the text
    // through ClampSimilarityField.
    leSelectDegSimFrom = Edit(page1, "leSelectDegSimFrom", 70, 196, 50, 3);
    leSelectDegSimFrom->setText(QStringLiteral("0"));
    Label(page1, "%", 125, 200);
    Label(page1, GetLangString(12202), 215, 200);
    leSelectDegSimTo = Edit(page1, "leSelectDegSimTo", 255, 196, 50, 3);
    leSelectDegSimTo->setText(QStringLiteral("100"));
    Label(page1, "%", 310, 200);
    cbSelectDegSimInv = Check(page1, "cbSelectDegSimInv", rev, 400, 198);

    // Commands, counter, go-to and transparency below the pages.
    bSelect = new QPushButton(GetLangString(11400), this);
    bSelect->setObjectName(QStringLiteral("bSelect"));
    bSelect->setGeometry(16, 380, 110, 30);
    bSelect->setDefault(true);
    bUnselect = new QPushButton(GetLangString(11401), this);
    bUnselect->setObjectName(QStringLiteral("bUnselect"));
    bUnselect->setGeometry(136, 380, 110, 30);
    bUnselectAll = new QPushButton(GetLangString(11225), this);
    bUnselectAll->setObjectName(QStringLiteral("bUnselectAll"));
    bUnselectAll->setGeometry(256, 380, 110, 30);
    cbAddToCurrentSelection =
        Check(this, "cbAddToCurrentSelection", GetLangString(18618), 16, 418);
    lNumSelectedItems = new QLabel(this);
    lNumSelectedItems->setObjectName(QStringLiteral("lNumSelectedItems"));
    lNumSelectedItems->setGeometry(16, 446, 350, 20);
    // The go-to box has a caption only when the host shows hints.
    auto *go = new QGroupBox(host_.ShowHints ? GetLangString(11410) : QString(), this);
    go->setObjectName(QStringLiteral("gbSearchItem"));
    go->setGeometry(386, 378, 116, 100);
    // Each arrow calls GoTo with a code in which 2 is added for a group and 1 for "next": item
    // back 0, item forward 1, group back 2, group forward 3. These are the same codes as Ctrl+P,
    // Ctrl+N and their Shift forms.
    auto arrow = [&](const char *name, Qt::ArrowType type, int x, int y, int which) {
        auto *b = new QToolButton(go);
        b->setObjectName(QString::fromLatin1(name));
        b->setArrowType(type);
        b->setGeometry(x, y, 26, 22);
        connect(b, &QToolButton::clicked, this, [this, which] {
            if (host_.GoTo) host_.GoTo(which);
        });
        return b;
    };
    sbSearchSelectedGroupPrev = arrow("sbSearchSelectedGroupPrev", Qt::UpArrow, 45, 20, 2);
    sbSearchSelectedItemPrev = arrow("sbSearchSelectedItemPrev", Qt::LeftArrow, 15, 45, 0);
    sbSearchSelectedItemNext = arrow("sbSearchSelectedItemNext", Qt::RightArrow, 75, 45, 1);
    sbSearchSelectedGroupNext = arrow("sbSearchSelectedGroupNext", Qt::DownArrow, 45, 70, 3);
    Label(this, GetLangString(18641), 16, 482);
    tbTransparency = new QSlider(Qt::Horizontal, this);
    tbTransparency->setObjectName(QStringLiteral("tbTransparency"));
    // At 180 the window is about 71% opaque (180 / 255); 255 maps to exactly 1.0.
    tbTransparency->setRange(180, 255);
    tbTransparency->setValue(255);
    tbTransparency->setGeometry(16, 502, 200, 22);
    bClose = new QPushButton(GetLangString(11195), this);
    bClose->setObjectName(QStringLiteral("bClose"));
    bClose->setGeometry(392, 530, 110, 30);

    connect(bSelect, &QPushButton::clicked, this, &TfSelectItems::bSelectClick);
    connect(bUnselect, &QPushButton::clicked, this, &TfSelectItems::bUnselectClick);
    connect(bUnselectAll, &QPushButton::clicked, this, &TfSelectItems::bUnselectAllClick);
    connect(bClose, &QPushButton::clicked, this, &QDialog::close);
    connect(tbTransparency, &QSlider::valueChanged, this,
            [this](int v) { setWindowOpacity(v >= 255 ? 1.0 : v / 255.0); });
    // Toggling any rule box reruns ApplyEnabling, which enables that rule's controls.
    for (QCheckBox *t : {tsSelectFilename, tsSelectInDir, tsSelectSize, tsSelectDateTime,
                         tsSelectDegSim})
        connect(t, &QCheckBox::toggled, this, &TfSelectItems::ApplyEnabling);
    connect(bSelectDir, &QToolButton::clicked, this, [this] { PickInto(ePath); });
    connect(bHavingDuplicateInDir, &QToolButton::clicked, this,
            [this] { PickInto(leHavingDuplicateInDir); });
    // The folder texts also feed SelectEnabling, so typing in them can change the sub-folder boxes
    // and the rule buttons.
    connect(ePath, &QLineEdit::textChanged, this, &TfSelectItems::ApplyEnabling);
    connect(leHavingDuplicateInDir, &QLineEdit::textChanged, this, &TfSelectItems::ApplyEnabling);
    for (QLineEdit *e : {leSelectDegSimFrom, leSelectDegSimTo})
        connect(e, &QLineEdit::editingFinished, this,
                [e] { e->setText(ClampSimilarityField(e->text())); });

    // Seeds and ranges of the moment.
    ePath->setText(host_.SeedFolder);
    // Builds the name pattern from the seed's last extension: "photo.jpg" gives "*.jpg",
    // "a.tar.gz" gives "*.gz", a name with no dot gives "*", and no seed gives "*.*".
    if (host_.SeedName.isEmpty()) {
        eFilename->setText(QStringLiteral("*.*"));
    } else {
        const qsizetype dot = host_.SeedName.lastIndexOf(u'.');
        eFilename->setText(u'*' + (dot < 0 ? QString() : host_.SeedName.mid(dot)));
    }
    // Size and date seeds come from the shown groups; with no group list the ranges are computed
    // over an empty one.
    const TSelectRanges r =
        ComputeSelectRanges(host_.VisibleGroups ? *host_.VisibleGroups
                                                : std::vector<nsScan::TGroupItems *>{});
    leSizeFrom->setText(r.SizeFrom);
    cbSizeFrom->setCurrentIndex(r.SizeFromUnit);
    leSizeTo->setText(r.SizeTo);
    cbSizeTo->setCurrentIndex(r.SizeToUnit);
    dtpDateTimeFrom->setDateTime(LocalOf(r.DateFrom));
    dtpDateTimeTo->setDateTime(LocalOf(r.DateTo));
    // Runs last because it reads every widget through Rules(), so all controls and seeds must
    // exist first.
    ApplyEnabling();
    UpdateCounter();
}

TSelectRules TfSelectItems::Rules() const {
    TSelectRules r;
    r.NameOn = tsSelectFilename->isChecked();
    r.FolderOn = tsSelectInDir->isChecked();
    r.SizeOn = tsSelectSize->isChecked();
    r.DateOn = tsSelectDateTime->isChecked();
    // Checked but disabled (outside similar mode) does not count.
    r.SimilarityOn = tsSelectDegSim->isChecked() && tsSelectDegSim->isEnabled();
    r.NamePatterns = eFilename->text();
    r.NameInverse = cbSelectFilenameInv->isChecked();
    r.Folder = ePath->text();
    // A sub-folder box counts only while it is enabled.
    r.IncludeSubDirs = cbIncludeSubDirs->isChecked() && cbIncludeSubDirs->isEnabled();
    r.HavingDuplicateIn = leHavingDuplicateInDir->text();
    r.HavingDuplicateIncludeSubDirs = cbHavingDuplicateInDirIncludeSubDirs->isChecked() &&
                                      cbHavingDuplicateInDirIncludeSubDirs->isEnabled();
    r.FolderInverse = cbSelectDirInv->isChecked();
    r.SizeFrom = leSizeFrom->text();
    r.SizeFromUnit = cbSizeFrom->currentIndex();
    r.SizeTo = leSizeTo->text();
    r.SizeToUnit = cbSizeTo->currentIndex();
    r.SizeInverse = cbSelectSizeInv->isChecked();
    // Whole minutes of the local times the user sees, compared in UTC.
    auto minute = [](const QDateTime &d) {
        return QDateTime(d.date(), QTime(d.time().hour(), d.time().minute()), d.timeZone());
    };
    r.DateFrom = FileTimeOf(minute(dtpDateTimeFrom->dateTime()));
    r.DateTo = FileTimeOf(minute(dtpDateTimeTo->dateTime()));
    r.DateInverse = cbSelectDateTimeInv->isChecked();
    r.SimilarityFrom = leSelectDegSimFrom->text();
    r.SimilarityTo = leSelectDegSimTo->text();
    r.SimilarityInverse = cbSelectDegSimInv->isChecked();
    r.Sensitivity = host_.Sensitivity;
    r.AddToCurrentSelection = cbAddToCurrentSelection->isChecked();
    // The same escape character as the hints in the constructor.
    r.EscapeChar = host_.EscapeText.isEmpty() ? QChar(u'/') : host_.EscapeText[0];
    return r;
}

void TfSelectItems::PickInto(QLineEdit *edit) {
    // The host's PickFolder, when set, replaces the standard folder picker; an empty answer, such
    // as a cancel, leaves the edit unchanged.
    const QString start = edit->text().trimmed();
    const QString picked =
        host_.PickFolder ? host_.PickFolder(start)
                         : PickExistingFolder(this, QString(), start, QFileDialog::ShowDirsOnly);
    if (!picked.isEmpty()) edit->setText(picked);
}

// Each rule box enables its own controls. The having-duplicate edit and its button follow the
// folder box.
void TfSelectItems::ApplyEnabling() {
    const TSelectRules r = Rules();
    for (QWidget *w : std::initializer_list<QWidget *>{eFilename, cbSelectFilenameInv})
        w->setEnabled(r.NameOn);
    for (QWidget *w : std::initializer_list<QWidget *>{
             ePath, bSelectDir, cbSelectDirInv, leHavingDuplicateInDir, bHavingDuplicateInDir})
        w->setEnabled(r.FolderOn);
    for (QWidget *w : std::initializer_list<QWidget *>{leSizeFrom, cbSizeFrom, leSizeTo, cbSizeTo,
                                                       cbSelectSizeInv})
        w->setEnabled(r.SizeOn);
    for (QWidget *w : std::initializer_list<QWidget *>{dtpDateTimeFrom, dtpDateTimeTo,
                                                       cbSelectDateTimeInv})
        w->setEnabled(r.DateOn);
    for (QWidget *w : std::initializer_list<QWidget *>{leSelectDegSimFrom, leSelectDegSimTo,
                                                       cbSelectDegSimInv})
        w->setEnabled(r.SimilarityOn);
    TSelectRules plain = r;
    plain.Folder = ePath->text();
    // The sub-folder boxes and the two rule buttons follow SelectEnabling's verdict on the current
    // rules.
    const TSelectEnabling e = SelectEnabling(plain);
    cbIncludeSubDirs->setEnabled(e.IncludeSubDirs);
    cbHavingDuplicateInDirIncludeSubDirs->setEnabled(e.HavingDuplicateIncludeSubDirs);
    // Select and Unselect are always enabled together.
    bSelect->setEnabled(e.Select);
    bUnselect->setEnabled(e.Select);
}

// Without a group list the counter is computed over an empty one.
void TfSelectItems::UpdateCounter() {
    lNumSelectedItems->setText(SelectCounterText(
        host_.VisibleGroups ? *host_.VisibleGroups : std::vector<nsScan::TGroupItems *>{}));
}

void TfSelectItems::AfterClick() {
    // The host refreshes first so its view shows the new marks, then the form recounts.
    if (host_.Refresh) host_.Refresh();
    UpdateCounter();
}

void TfSelectItems::bSelectClick() {
    // Without groups or a mark set the click does nothing, not even a recount.
    if (!host_.VisibleGroups || !host_.Marks) return;
    const TSelectOutcome o = SelectItems(Rules(), *host_.VisibleGroups, *host_.Marks);
    // A refused rule set shows its message through Tell, if there is one, and skips the refresh.
    if (!o.Ok) {
        if (host_.Tell) host_.Tell(o.Message);
        return;
    }
    AfterClick();
}

void TfSelectItems::bUnselectClick() {
    if (!host_.VisibleGroups || !host_.Marks) return;
    const TSelectOutcome o = UnselectItems(Rules(), *host_.VisibleGroups, *host_.Marks);
    if (!o.Ok) {
        if (host_.Tell) host_.Tell(o.Message);
        return;
    }
    AfterClick();
}

void TfSelectItems::bUnselectAllClick() {
    // Refreshes and recounts even when there is no mark set.
    if (host_.Marks) host_.Marks->ClearMarks();
    AfterClick();
}

void TfSelectItems::keyPressEvent(QKeyEvent *event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl+P and Ctrl+N step between items, and Shift switches to groups; the codes are the
        // same as the arrow buttons'.
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        if (event->key() == Qt::Key_P || event->key() == Qt::Key_N) {
            const bool next = event->key() == Qt::Key_N;
            if (host_.GoTo) host_.GoTo((shift ? 2 : 0) + (next ? 1 : 0));
            return;
        }
    }
    // Swallowing Esc keeps QDialog from rejecting, so the form closes only through its Close
    // button or the window frame.
    if (event->key() == Qt::Key_Escape) return; // Esc does not close the form
    QDialog::keyPressEvent(event);
}

void TfSelectItems::closeEvent(QCloseEvent *event) {
    // The host forgets the form before the base close runs.
    if (host_.Forget) host_.Forget();
    QDialog::closeEvent(event);
}
