// One place every screenshot goes: build/screenshots/<form>-<theme>-<scale>.png. The screenshot
// test program (tests/screenshots) runs once at scale 1 and once at scale 2 (QT_SCALE_FACTOR);
// widget tests elsewhere may write their pictures through it too.
#pragma once

#include <QString>

class QWidget;
class QImage;

namespace qbtest {

// build/screenshots, created on first use.
QString ShotFolder();

// "1", "1.5", "2": the scale the process runs at (the screen's device pixel ratio).
QString ShotScale();

// Path of the picture of one form drawn in one theme at the process's scale.
QString ShotPath(const QString &form, const QString &theme);

// Shows the widget if it is not, lets it lay out and paint, grabs it at the device pixel ratio
// and writes it to ShotPath(form, theme). Returns the written picture (null on failure; the test
// fails then too).
QImage SaveShot(QWidget *widget, const QString &form, const QString &theme);

}  // namespace qbtest
