// What the help and About pages do beyond their fixed texts: the help page's list of tutorial
// videos (built each time the page is shown, removed when it is hidden), the links (through the
// guarded web opener), the components text of the About page shown in the tip dialog, and the
// strip of the mode page that asks for the first tip the third time the pointer crosses it.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class TfMain;

// Shows a text in the tip dialog with one of its pictures (tests replace it; empty: the dialog).
std::function<void(const QString &text, int picture)> &MainTipSeam();
void MainTip(const QString &text, int picture);

namespace mainhelp {

// The maker's name of the copyright notice (kept scrambled in the program like its name).
QString MakerName();

// One row of the components list; an empty field is left out of the text.
struct TComponent {
    const char *Name, *Copyright, *Licence, *LicenceAddress, *Home, *Source;
};
const QList<TComponent> &Components();
// The mark before each row's name (U+2BA9, or U+21B3 where no font has that one).
QString ComponentRowMark();
// The BBCode text the dependencies button shows.
QString DependenciesText();

// The tutorial videos of the current language: (title, address) pairs of the ids 17001/17002 ..
// 17009/17010, and the top of each shown row: a pair with an empty title or address takes no
// row, the next one follows without a gap.
struct TVideoRow {
    QString Title, Address;
    int Top = -1; // -1: not shown
};
// text: the language's text of an id (the current language's when not given).
QList<TVideoRow> VideoRows(int firstTop, const std::function<QString(int)> &text = {});
constexpr int kVideoRowPitch = 38;

// Builds and removes the help page's video entries (the page's show and hide).
void tsHelpShow(TfMain &w);
void tsHelpHide(TfMain &w);

// Connects the help page, the About page's button and the mode page's tip strip.
void ConnectHelpAboutControls(TfMain &w);

} // namespace mainhelp
