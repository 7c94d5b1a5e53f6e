// The profiles dialog: a modeless window over the main window that creates, updates (renames),
// deletes and selects scan profiles and chooses the default one. At most one is open; it acts on
// the store and on the main window's controls at once, and rebuilds the profiles menu after each
// change. Messages go through the window's message seam (MainMsg), so tests answer them.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TfMain;

class TfProfiles : public QDialog {
    Q_OBJECT
public:
    explicit TfProfiles(TfMain &main);
    ~TfProfiles() override;

    // The open dialog, or null.
    static TfProfiles *Current();

    void FillProfileList();
    void SelectProfile(const QString &name);
    void ReadLoadDirs(const QString &name);
    void WriteLoadDirs(const QString &name);
    void ApplyProfile(const QString &name);

    // The buttons and the list (connected to the controls; tests call them too).
    void bCreateNewProfileClick();
    void bUpdateProfileClick();
    void bDeleteProfileClick();
    void cbxProfilesClick();
    void bOkClick();

    // The name last selected in the dialog: the profile Update replaces.
    QString CurrentProfileName;

    QWidget *pTop = nullptr;
    QLabel *lProfiles = nullptr, *imProfiles = nullptr;
    QComboBox *cbxProfiles = nullptr;
    QCheckBox *cbLoadDirs = nullptr, *cbDefaultProfile = nullptr;
    QPushButton *bCreateNewProfile = nullptr, *bUpdateProfile = nullptr,
                *bDeleteProfile = nullptr, *bOk = nullptr;

private:
    void Init();
    void AfterChange();
    TfMain &main_;
};

// Opens the dialog centred on the main window; does nothing while one is open.
void OpenProfilesDialog(TfMain &w);
// The dialog's picture (a stack of configuration sheets), sharp at the screen's scale.
QImage ProfilesPicture(int size);
