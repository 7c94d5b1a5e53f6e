/*
 * Runs the modeless profiles dialog: an editable list of profile names, two check boxes and
 * buttons that create, update (possibly renaming), delete and apply profiles. Every button reads
 * the typed name, asks the store for a verdict, and only on Go writes through the profile
 * functions. It then refills the list and rebuilds the main window's profiles menu. A static
 * guarded pointer tracks the single open dialog, and it goes null once the dialog is destroyed.
 * Because the dialog deletes itself on close, closing ends the dialog and frees the slot together.
 */
#include "mainwindow/ProfilesDialog.h"

#include "mainwindow/Main.h"
#include "mainwindow/MainCache.h" // MainMsg
#include "mainwindow/Profiles.h"

#include "core/Logs.h"
#include "settings/ProfileStore.h"
#include "startup/Lang.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeValues.h"
#include "ui/theme/Themes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// QPointer turns null when the dialog is destroyed; the destructor also clears it explicitly.
QPointer<TfProfiles> &OpenDialog() {
    static QPointer<TfProfiles> dialog;
    return dialog;
}

// Message kinds and the answer value passed to and compared with MainMsg; only kYes is ever tested
// as an answer.
constexpr int kError = 1, kInformation = 2, kQuestion = 3, kYes = 6;

int Say(int id, int kind) { return MainMsg(GetLangString(id), kind); }

void LogRefusal(const QString &what, const QString &name) {
    if (gLogs)
        gLogs->Log(QStringLiteral("Profiles"), __LINE__, what,
                   QStringLiteral("Profile name refused: \"") + name + QLatin1Char('"'), llWarning);
}

// The verdict's message; true when the command may go on.
bool Accept(profiles::TProfileVerdict verdict, const QString &what, const QString &name) {
    if (verdict == profiles::TProfileVerdict::Go) return true;
    // Only name refusals are logged. Every refusal, whatever the verdict, is shown as an error
    // message.
    if (verdict == profiles::TProfileVerdict::EmptyName ||
        verdict == profiles::TProfileVerdict::BadName)
        LogRefusal(what, name);
    Say(profiles::VerdictTextId(verdict), kError);
    return false;
}

} // namespace

QImage ProfilesPicture(int size) {
    const int scale = ThemePictureScale();
    // The image has size×scale pixels but reports scale as its pixel ratio, so it shows at size
    // logical pixels. Drawing uses a 128-unit design space. For size 96 and scale 2, the image is
    // 192×192 and the painter scale is 0.75.
    QImage image(size * scale, size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 128.0, size / 128.0);
    // Three stacked sheets, the front one with three slider rows: saved configurations.
    const QColor sheets[] = {QColor(0x9c, 0xb8, 0xd6), QColor(0x6f, 0x9c, 0xcf),
                             QColor(0x2f, 0x74, 0xc0)};
    for (int i = 0; i < 3; ++i) {
        // Each sheet is offset by 12 units. The rectangles start at (14,8), (26,20) and (38,32),
        // and the third, white one is the front rectangle used below.
        const QRectF r(14 + i * 12, 8 + i * 12, 78, 96);
        p.setPen(QPen(sheets[i].darker(140), 2));
        p.setBrush(i == 2 ? QColor(255, 255, 255) : sheets[i].lighter(115));
        p.drawRoundedRect(r, 8, 8);
    }
    const QRectF front(38, 32, 78, 96);
    for (int row = 0; row < 3; ++row) {
        const qreal y = front.top() + 24 + row * 24;
        p.setPen(QPen(QColor(0x8a, 0x9a, 0xab), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(front.left() + 12, y), QPointF(front.right() - 12, y));
        // The remainder moves the knobs to left+20, left+43 and left+20 for rows 0, 1 and 2. The
        // rows sit at y 56, 80 and 104.
        const qreal knob = front.left() + 20 + (row * 23) % 46;
        p.setPen(QPen(sheets[2].darker(130), 2));
        p.setBrush(sheets[2]);
        p.drawEllipse(QPointF(knob, y), 6.5, 6.5);
    }
    return image;
}

TfProfiles *TfProfiles::Current() { return OpenDialog().data(); }

TfProfiles::TfProfiles(TfMain &main) : QDialog(&main, Qt::Dialog), main_(main) {
    setObjectName(QStringLiteral("fProfiles"));
    // With delete-on-close, close() destroys the dialog, and that clears OpenDialog.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(539, 261);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pTop = new QWidget(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    // The top panel takes 201 of the 261 fixed pixels; the OK row fills the remaining 60.
    pTop->setFixedHeight(201);
    pTop->setAutoFillBackground(true);
    column->addWidget(pTop);

    // Picture on the left; the list, the two boxes and a row of the three buttons beside it, so
    // that the long box texts of other languages keep the width of the dialog.
    auto *top = new QHBoxLayout(pTop);
    top->setContentsMargins(20, 18, 20, 14);
    top->setSpacing(18);
    imProfiles = new QLabel(pTop);
    imProfiles->setObjectName(QStringLiteral("imProfiles"));
    imProfiles->setFixedSize(96, 96);
    imProfiles->setPixmap(QPixmap::fromImage(ProfilesPicture(96)));
    top->addWidget(imProfiles, 0, Qt::AlignTop);

    auto *fields = new QVBoxLayout;
    fields->setSpacing(8);
    lProfiles = new QLabel(pTop);
    lProfiles->setObjectName(QStringLiteral("lProfiles"));
    fields->addWidget(lProfiles);
    cbxProfiles = new QComboBox(pTop);
    cbxProfiles->setObjectName(QStringLiteral("cbxProfiles"));
    cbxProfiles->setEditable(true);
    cbxProfiles->setMaxVisibleItems(15);
    // The typed text is the name the buttons act on; the list must not add it by itself.
    cbxProfiles->setInsertPolicy(QComboBox::NoInsert);
    fields->addWidget(cbxProfiles);
    cbLoadDirs = new QCheckBox(pTop);
    cbLoadDirs->setObjectName(QStringLiteral("cbLoadDirs"));
    fields->addWidget(cbLoadDirs);
    cbDefaultProfile = new QCheckBox(pTop);
    cbDefaultProfile->setObjectName(QStringLiteral("cbDefaultProfile"));
    fields->addWidget(cbDefaultProfile);
    fields->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    for (QPushButton **b : {&bCreateNewProfile, &bUpdateProfile, &bDeleteProfile}) {
        *b = new QPushButton(pTop);
        (*b)->setMinimumWidth(96);
        (*b)->setAutoDefault(false);
        buttons->addWidget(*b);
    }
    bCreateNewProfile->setObjectName(QStringLiteral("bCreateNewProfile"));
    bUpdateProfile->setObjectName(QStringLiteral("bUpdateProfile"));
    bDeleteProfile->setObjectName(QStringLiteral("bDeleteProfile"));
    fields->addLayout(buttons);
    top->addLayout(fields, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bOk = new QPushButton(this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setDefault(true);
    bOk->setMinimumSize(97, 33);
    bottom->addStretch(1);
    bottom->addWidget(bOk);
    bottom->addStretch(1);
    column->addLayout(bottom, 1);

    connect(bCreateNewProfile, &QPushButton::clicked, this, &TfProfiles::bCreateNewProfileClick);
    connect(bUpdateProfile, &QPushButton::clicked, this, &TfProfiles::bUpdateProfileClick);
    connect(bDeleteProfile, &QPushButton::clicked, this, &TfProfiles::bDeleteProfileClick);
    connect(bOk, &QPushButton::clicked, this, &TfProfiles::bOkClick);
    // activated fires only when the user picks an item, not on setCurrentIndex. Refilling or
    // selecting in code therefore never loads a profile into the main window.
    connect(cbxProfiles, &QComboBox::activated, this, [this](int) { cbxProfilesClick(); });

    // Registered before Init, so Current() already returns this dialog while Init runs.
    OpenDialog() = this;
    Init();
}

TfProfiles::~TfProfiles() {
    if (OpenDialog() == this) OpenDialog() = nullptr;
}

void TfProfiles::Init() {
    CurrentProfileName.clear();
    // Falls back to a fixed font when the theme has no face or a zero size.
    const ThemeFont rec = !Theme.DefaultFont.Face.isEmpty() && Theme.DefaultFont.Size != 0
                              ? Theme.DefaultFont
                              : ParseThemeFont(QStringLiteral("(Arial, 9, 0x00, 0x000000)"));
    ApplyThemeFont(this, rec, tfAll, 1.0f);
    ApplyThemeFont(pTop, rec, tfAll, 1.0f);
    if (rec.Face == QLatin1String("Segoe Print"))
        cbLoadDirs->setContentsMargins(0, 3, 0, 0);
    setProperty("showHints", main_.property("showHints"));

    setWindowTitle(GetLangString(12000));
    lProfiles->setText(GetLangString(12002) + GetLangString(213));
    cbLoadDirs->setText(GetLangString(12014));
    cbLoadDirs->setVisible(LoadLangText(12014));
    bCreateNewProfile->setText(GetLangString(12008));
    bUpdateProfile->setText(GetLangString(12010));
    bDeleteProfile->setText(GetLangString(12006));
    bOk->setText(GetLangString(123));
    cbDefaultProfile->setText(GetLangString(12018));

    // The two-tone colours are applied only when the top and bottom backgrounds differ.
    if (Theme.ColorMsgBoxTopBack != Theme.ColorMsgBoxBottomBack) {
        SetWidgetBackColor(pTop, Theme.ColorMsgBoxTopBack);
        SetWidgetFontColor(pTop, Theme.ColorMsgBoxTopFont);
        SetWidgetBackColor(this, Theme.ColorMsgBoxBottomBack);
    }

    FillProfileList();
    const QString checked = profiles::GetCheckedProfileName(main_);
    SelectProfile(!checked.isEmpty() ? checked : profiles::GetDefaultProfileName(true));
}

void TfProfiles::FillProfileList() {
    cbxProfiles->clear();
    // Adding items to an empty combo box makes the first one current. Resetting the index and the
    // text afterwards leaves no name selected and the edit box empty.
    cbxProfiles->setEditText(QString());
    cbxProfiles->addItems(profiles::GetProfileNames());
    cbxProfiles->setCurrentIndex(-1);
    cbxProfiles->setEditText(QString());
}

void TfProfiles::SelectProfile(const QString &name) {
    const int at = cbxProfiles->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An unknown name leaves the list's selection alone but still becomes CurrentProfileName, and
    // it refreshes both check boxes.
    if (at >= 0) cbxProfiles->setCurrentIndex(at);
    // The default box uses an exact, case-sensitive comparison with the stored default name.
    cbDefaultProfile->setChecked(name == profiles::GetDefaultProfileName(true));
    ReadLoadDirs(name);
    CurrentProfileName = name;
}

void TfProfiles::ReadLoadDirs(const QString &name) {
    // A missing profile or value leaves the box as it is, without a message.
    try {
        if (const auto loadDirs = profiles::ReadLoadDirs(name)) cbLoadDirs->setChecked(*loadDirs);
    } catch (...) {
    }
}

void TfProfiles::WriteLoadDirs(const QString &name) {
    profiles::WriteLoadDirs(name, cbLoadDirs->isChecked());
}

void TfProfiles::ApplyProfile(const QString &name) {
    profiles::LoadProfile(main_, name);
    ReadLoadDirs(name);
    cbDefaultProfile->setChecked(name == profiles::GetDefaultProfileName(true));
}

void TfProfiles::cbxProfilesClick() {
    CurrentProfileName = cbxProfiles->currentText();
    // Choosing a name from the list loads that profile into the main window at once, before OK is
    // pressed.
    ApplyProfile(CurrentProfileName);
}

void TfProfiles::AfterChange() {
    profiles::BuildProfilesMenu(main_);
    bOk->setFocus();
}

void TfProfiles::bCreateNewProfileClick() {
    const QString name = cbxProfiles->currentText();
    if (Accept(profiles::CreateVerdict(name), QStringLiteral("bCreateNewProfileClick"), name)) {
        profiles::SaveProfile(main_, name);
        WriteLoadDirs(name);
        FillProfileList();
        SelectProfile(name);
        Say(12022, kInformation);
    }
    // Runs even when the name was refused, so the menu is rebuilt and focus returns to OK either
    // way.
    AfterChange();
}

void TfProfiles::bUpdateProfileClick() {
    const QString oldName = CurrentProfileName;
    const QString newName = cbxProfiles->currentText();
    if (!Accept(profiles::UpdateVerdict(newName), QStringLiteral("bUpdateProfileClick"), newName))
        return;
    if (Say(12032, kQuestion) != kYes) return;
    // The store compares names without letter case: "a" and "A" are one profile.
    const bool sameProfile = oldName.compare(newName, Qt::CaseInsensitive) == 0;
    // Moving onto another existing profile replaces it: that is asked on its own.
    if (!sameProfile && profiles::GetProfileNames().contains(newName, Qt::CaseInsensitive) &&
        MainMsg(GetLangString(12016) + QStringLiteral("\r\n\r\n") + GetLangString(12032),
                kQuestion) != kYes)
        return;
    // The new profile is written before the old one goes, so a failed write loses nothing.
    profiles::SaveProfile(main_, newName);
    WriteLoadDirs(newName);
    if (!sameProfile && !oldName.isEmpty()) profiles::DeleteProfileKey(oldName);
    // An unchecked box does not clear an existing default; only a checked one sets it.
    if (cbDefaultProfile->isChecked()) profiles::SetDefaultProfile(newName);
    FillProfileList();
    SelectProfile(newName);
    Say(12026, kInformation);
    AfterChange();
}

void TfProfiles::bDeleteProfileClick() {
    const QString name = cbxProfiles->currentText();
    // The verdict is given the list's item count as well as the name.
    const auto verdict = profiles::DeleteVerdict(name, cbxProfiles->count());
    if (verdict != profiles::TProfileVerdict::Go) {
        Say(profiles::VerdictTextId(verdict), kError);
        return;
    }
    if (Say(12030, kQuestion) != kYes) return;
    if (profiles::DeleteProfile(name))
        Say(12024, kInformation);
    else
        Say(15000, kError);
    // After the refill, no name is selected and the edit box is empty.
    FillProfileList();
    AfterChange();
}

void TfProfiles::bOkClick() {
    const QString name = cbxProfiles->currentText();
    // Going through the menu loader also checks the menu item. A typed name that does not exist is
    // ignored, and the dialog just closes.
    if (profiles::ProfileExists(name)) profiles::LoadProfileFromMenu(main_, name);
    close();
}

void OpenProfilesDialog(TfMain &w) {
    if (TfProfiles::Current()) return;
    auto *dialog = new TfProfiles(w);
    const QRect frame = w.frameGeometry();
    // Centres the dialog on the window frame. For an 800×600 frame at the origin, the centre is
    // (400,300), and a 539×261 dialog moves to (131,170).
    dialog->move(frame.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    dialog->show();
}
