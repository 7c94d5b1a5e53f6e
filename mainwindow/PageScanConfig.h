// The Search page of the main window (tsScanConfig): the location panel on the left (the tree
// goes into pDirsTree when the window creates it, the individual files grid sgFiles below a
// splitter) and on the right the configuration page control pcConfig with the mode page (scan
// modes, media kinds, the sensitivity slider and its rollover labels), the criteria and the
// filter pages, and the Start button. This file builds the controls and the fixed layout of the
// mode page; what the criteria and filters mean belongs to the scan configuration.
#pragma once

#include <QPushButton>

class QTabWidget;
class QWidget;
struct TImageList;

// The Start button: the theme's four pictures (0 disabled, 1 mouse over, 2 normal, 3 pressed)
// stretched to the button, its caption on top.
class TStartButton : public QPushButton {
    Q_OBJECT
public:
    explicit TStartButton(QWidget *parent);
    const TImageList *Images = nullptr;

protected:
    void paintEvent(QPaintEvent *) override;
};

// Design geometry of the mode page (96 pixels per inch), shared with the themes' rollover boxes.
namespace modepage {
constexpr int kTrackLeft = 392, kTrackTop = 186, kTrackWidth = 6, kTrackHeight = 124;
constexpr int kCursorWidth = 24, kCursorHeight = 12;
constexpr int kWidth = 640, kHeight = 380;
} // namespace modepage

QWidget *BuildScanConfigPage(QTabWidget *pcMain);
