#include "results/SideGrid.h"

#include "startup/Lang.h"
#include "ui/VisibleText.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeValues.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>

namespace {

// Theme colours when a theme is loaded; an unloaded theme leaves every colour 0.
QColor ExifColor(int32_t platform, QColor fallback) {
    const bool loaded = Theme.ColorExifBack != Theme.ColorExifFont;
    return loaded ? PlatformColor(platform) : fallback;
}

// Every cell is painted here: the theme's fill under the grid line, the text 3 pixels right
// and 2 below the corner; the header row bold.
class TExifCellPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const QColor font = ExifColor(Theme.ColorExifFont, QColor(0x20, 0x24, 0x2A));
        const QColor back = ExifColor(Theme.ColorExifBack, QColor(0xFA, 0xFB, 0xFC));
        const QColor fixed = ExifColor(Theme.ColorExifFixedBack, QColor(0xE4, 0xE9, 0xF2));
        const bool header = index.row() == 0;
        QRect r = option.rect.adjusted(0, 0, 0, 1);
        p->save();
        p->fillRect(r, header ? fixed : back);
        QFont f = option.font;
        f.setBold(header);
        f.setPointSizeF(header ? 9 : 8);
        p->setPen(font);
        const QRect text = r.adjusted(3, 2, -2, 0);
        // Tag values come from the files: controls and reordering marks are shown as escapes.
        const QString s = VisibleName(index.data(Qt::DisplayRole).toString());
        // The side panel is narrow: a value a little too wide (a date with its time, a position)
        // is drawn narrower before it is cut.
        for (int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
            if (QFontMetrics(f).horizontalAdvance(s) <= text.width()) break;
            f.setStretch(stretch);
        }
        p->setFont(f);
        p->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    QFontMetrics(f).elidedText(s, Qt::ElideRight, text.width()));
        p->restore();
    }
};

QString TrimControls(const QString &s) {
    int a = 0, b = int(s.size());
    while (a < b && s[a].unicode() < 33) ++a;
    while (b > a && s[b - 1].unicode() < 33) --b;
    return s.mid(a, b - a);
}

} // namespace

QString &TExifStringGrid::MapSearchAddress() {
    static QString address = QStringLiteral("https://www.openstreetmap.org/search?q=");
    return address;
}

std::function<void(const QUrl &)> &TExifStringGrid::MapLinkOpener() {
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) {
        QDesktopServices::openUrl(url);
    };
    return opener;
}

TExifStringGrid::TExifStringGrid(QWidget *parent) : QTableWidget(parent) {
    setObjectName(QStringLiteral("sgExif"));
    setColumnCount(2);
    setRowCount(2);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // One pixel of grid line below each 18-pixel row, as the row height counts it.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kDefaultRowHeight + kGridLineWidth);
    horizontalHeader()->setMinimumSectionSize(8);
    horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
    setColumnWidth(0, kDefaultColWidth);
    setColumnWidth(1, kDefaultColWidth);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setItemDelegate(new TExifCellPainter(this));
    // Every pixel is painted by the cell painter: a theme's frame or padding would only take
    // room from the rows.
    setStyleSheet(QStringLiteral("QTableView { border: 0px; padding: 0px; margin: 0px; }"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(8);
    setFont(f);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int) { ColumnWidthsChanged(column); });

    menu_ = new QMenu(this);
    miCopyToClipboard = menu_->addAction(QString());
    miCopyToClipboard->setObjectName(QStringLiteral("miCopyToClipboard"));
    miShowInMap = menu_->addAction(QString());
    miShowInMap->setObjectName(QStringLiteral("miShowInMap"));
    connect(miCopyToClipboard, &QAction::triggered, this, [this] { CopyAllToClipboard(); });
    connect(miShowInMap, &QAction::triggered, this, [this] { OpenGpsLink(); });
    connect(menu_, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
    SetMenuCaptions();
    hide();
}

void TExifStringGrid::SetMenuCaptions() {
    miCopyToClipboard->setText(GetLangString(15970));
    miShowInMap->setText(GetLangString(15971));
}

void TExifStringGrid::SetCell(int row, int col, const QString &text) {
    QTableWidgetItem *cell = item(row, col);
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(row, col, cell);
    }
    cell->setText(text);
    // The panel is narrow: a value cut at the edge is read whole in the tip.
    cell->setToolTip(text);
}

void TExifStringGrid::ShowMetadata(QStringList &names, QStringList &values,
                                   const QString *latitude, const QString *longitude) {
    SetCell(0, 0, QLatin1Char(' ') + GetLangString(15950));
    SetCell(0, 1, QLatin1Char(' ') + GetLangString(15951));
    if (latitude && longitude) {
        QString fullLat = *latitude, fullLon = *longitude;
        fullLat.replace(u',', u'.');
        fullLon.replace(u',', u'.');
        const QString shortLat = latitude->left(8).replace(u',', u'.');
        const QString shortLon = longitude->left(8).replace(u',', u'.');
        mapLink_ = MapSearchAddress() + fullLat + u',' + fullLon;
        names.append(QStringLiteral("GPS"));
        values.append(shortLat + QStringLiteral(", ") + shortLon);
    } else {
        mapLink_.clear();
    }
    const int rows = int(names.size()) + 1;
    setRowCount(rows);
    for (int i = 0; i < names.size(); ++i) {
        SetCell(1 + i, 0, names[i]);
        SetCell(1 + i, 1, i < values.size() ? values[i] : QString());
    }
    // Every row shows; a style's frame adds its width. In a panel too short for every row the
    // grid ends at the panel's bottom and scrolls.
    int height = (kGridLineWidth + kDefaultRowHeight) * rows + 1 + 2 * frameWidth();
    if (parentWidget() && parentWidget()->height() > y() + 3 * kDefaultRowHeight)
        height = std::min(height, parentWidget()->height() - y());
    setFixedHeight(height);
    FitNameColumn();
    if (!names.isEmpty()) show();
}

void TExifStringGrid::FitColumns() {
    adjusting_ = true;
    setColumnWidth(1, std::max(8, width() - columnWidth(0) - 1));
    adjusting_ = false;
    fittedWidth_ = columnWidth(0) + columnWidth(1);
    fitted_ = true;
}

void TExifStringGrid::FitNameColumn() {
    // The name column is as wide as its longest name (at most two thirds of the grid, a
    // long name of a language included), so the values get the rest of the narrow panel.
    if (!fitted_) return;
    QFont f = font();
    f.setPointSizeF(8);
    const QFontMetrics fm(f);
    // The heading row is drawn bold and a little larger.
    QFont heading = font();
    heading.setPointSizeF(9);
    heading.setBold(true);
    int widest = 0;
    for (int r = 0; r < rowCount(); ++r)
        if (const QTableWidgetItem *cell = item(r, 0))
            widest = std::max(widest, (r == 0 ? QFontMetrics(heading) : fm).horizontalAdvance(cell->text()));
    const int name = std::clamp(widest + 8, 40, std::max(kDefaultColWidth, fittedWidth_ * 2 / 3));
    adjusting_ = true;
    setColumnWidth(0, name);
    setColumnWidth(1, std::max(8, fittedWidth_ - name));
    adjusting_ = false;
}

void TExifStringGrid::ColumnWidthsChanged(int column) {
    if (!fitted_ || adjusting_ || column != 0) return;
    const int want = fittedWidth_ - columnWidth(0);
    if (columnWidth(1) == want) return;
    adjusting_ = true;
    setColumnWidth(1, std::max(0, want));
    adjusting_ = false;
}

void TExifStringGrid::resizeEvent(QResizeEvent *event) {
    QTableWidget::resizeEvent(event);
    // The side panel changes width with the window: the fitted columns follow it.
    if (fitted_) FitColumns();
}

QString TExifStringGrid::AllText() const {
    QString text;
    for (int r = 0; r < rowCount(); ++r) {
        const QTableWidgetItem *a = item(r, 0), *b = item(r, 1);
        text += TrimControls(a ? a->text() : QString()) + u'\t' +
                TrimControls(b ? b->text() : QString()) + QStringLiteral("\r\n");
        if (r == 0) text += QString(text.size() - 2, u'=') + QStringLiteral("\r\n");
    }
    return text;
}

void TExifStringGrid::CopyAllToClipboard() {
    QApplication::clipboard()->setText(AllText());
}

void TExifStringGrid::OpenGpsLink() {
    if (mapLink_.isEmpty()) return;
    // Only on the user's click: the position leaves the machine.
    if (MapLinkOpener()) MapLinkOpener()(QUrl(mapLink_));
}

void TExifStringGrid::PopupMenuPopup() {
    miShowInMap->setVisible(!mapLink_.isEmpty());
}

void TExifStringGrid::contextMenuEvent(QContextMenuEvent *event) {
    menu_->popup(event->globalPos());
}
