// The window that tells the user a newer version is available, with the download page and the
// release notes as links. Opened modally by the main window's new-version check.
#pragma once

#include "ui/ImageData.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

class TfNewVersion : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 558;
    static constexpr int kClientHeight = 265;

    // The two addresses come from the program's web links.
    TfNewVersion(QWidget *owner, const QString &newVersion, const QString &downloadUrl,
                 const QString &releaseNotesUrl);

    QString NewVersion() const { return NewVersion_; }
    // The application's icons at 96 x 96; the logo shows icon 0.
    const TImageList &ilIcones96x96() const { return Icons; }

    void llURLLinkClick(const QString &link);

private:
    QString NewVersion_;
    TImageList Icons;
};

// Creates the dialog, shows it modally and frees it when it closes.
void ShowNewVersionDialog(const QString &newVersion, const QString &downloadUrl,
                          const QString &releaseNotesUrl, QWidget *owner = nullptr);
