// The metadata side grid beside a results grid: a two-column table (a header row, then one row
// per metadata name and value) for the file chosen in the grid, with a context menu that copies
// the whole table and, for a file with a GPS position, opens the position in a web map. It reads
// nothing itself: ShowMetadata gets the rows built by ItemMetadata. UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QTableWidget>

#include <functional>

class QMenu;
class QAction;
class QUrl;

class TExifStringGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultRowHeight = 18;
    static constexpr int kGridLineWidth = 1;
    static constexpr int kDefaultColWidth = 92;

    explicit TExifStringGrid(QWidget *parent = nullptr);

    // Fills the rows (names[i], values[i]) under the header and shows the grid when there is a
    // row; with a position, a "GPS" row is added and the map link set, else the link is emptied.
    // The lists are the caller's and get the GPS row appended.
    void ShowMetadata(QStringList &names, QStringList &values, const QString *latitude,
                      const QString *longitude);
    // Column 1 takes the rest of the width; the total is kept when column 0 is dragged later.
    void FitColumns();
    // The whole table as text: name TAB value CR LF per row, the header underlined with '='.
    QString AllText() const;
    void CopyAllToClipboard();
    void OpenGpsLink();
    // Captions of the menu (after a language switch).
    void SetMenuCaptions();

    const QString &MapLink() const { return mapLink_; }
    bool ColumnsFitted() const { return fitted_; }
    int FittedWidth() const { return fittedWidth_; }
    QMenu *ExifPopupMenu() const { return menu_; }
    // Prepares the menu as before it opens (the map entry only with a link).
    void PopupMenuPopup();

    QAction *miCopyToClipboard = nullptr;
    QAction *miShowInMap = nullptr;

    // Where the map link goes: the search address (its query parameter "q=" last) and the
    // opener (the desktop's browser; tests put their own).
    static QString &MapSearchAddress();
    static std::function<void(const QUrl &)> &MapLinkOpener();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ColumnWidthsChanged(int column);
    void FitNameColumn();
    void SetCell(int row, int col, const QString &text);

    QMenu *menu_ = nullptr;
    QString mapLink_;
    bool fitted_ = false;
    int fittedWidth_ = 0;
    bool adjusting_ = false;
};
