// The clouds page's editor: thirteen rows (a provider's icon, a name box and a folder box) on
// the scroll box sbClouds, read from and written to the settings store, and the source of the
// cloud folders the location tree shows under Quick access.
#pragma once

#include "sources/Places.h"

#include <QPixmap>
#include <QPointer>
#include <QLabel>
#include <QString>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QWidget;

struct TCloudFolderRow {
    QLabel *Icon = nullptr;
    QLineEdit *Name = nullptr;
    QLineEdit *Path = nullptr;
};

class TCloudFolders {
public:
    void InitCloudFolders(QScrollArea *parent, int iconWidth, int iconHeight, double scale = 1.0);
    // Builds the rows once and fills them (stored texts, else the provider's defaults).
    void LoadCloudFolders();
    void SaveCloudFolders() const;
    void ClearCloudFolderRows();
    // The rows that become tree nodes now.
    std::vector<TPlace> Places(bool checkVolumeName) const;
    const std::vector<TCloudFolderRow> &Rows() const { return rows_; }

private:
    QScrollArea *parent_ = nullptr;
    QWidget *content_ = nullptr;
    QWidget *spacer_ = nullptr;
    // The page's two column headings, shown inside the box over their columns while the rows
    // exist (their page keeps them otherwise).
    QPointer<QLabel> headings_[2];
    QPointer<QWidget> headingsHome_;
    int iconWidth_ = 16, iconHeight_ = 16;
    double scale_ = 1.0;
    std::vector<TCloudFolderRow> rows_;
};

// A neutral picture for provider i (no maker's logo): a rounded square with its initial.
QPixmap CloudIcon(int row, int width, int height);
