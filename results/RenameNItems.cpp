/*
 * Builds and runs the batch rename dialog for the checked items of the given groups. BuildRows
 * turns each checked item into a TRenameRow; TRenamePreviewModel shows those rows and works out
 * each pending new name from the current pattern at paint time. Rename hands the rows to
 * RunBatchRename on the UI thread, pumping events at checkpoints so Stop can be clicked. The tag
 * palette below the preview inserts pattern tags on double-click.
 */
#include "results/RenameNItems.h"

#include "results/RenameNItemsRules.h"
#include "scan/ScanGroupItems.h"
#include "startup/Lang.h"
#include "ui/Msgdlg.h"
#include "ui/Tip.h"
#include "ui/theme/Theme.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QFontDatabase>
#include <QHash>
#include <QHeaderView>
#include <QRawFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTableView>

// Points at the open dialog only while ShowRenameNItemsDialog runs it; both that function and the
// destructor set it back to null.
TfRenameNItems *fRenameNItems = nullptr;

namespace {

// The five preview column widths (group, folder, current name, new name, mark); they are also the
// first saved widths that GuardColumnWidths compares against.
constexpr int kDesignWidths[5] = {37, 167, 203, 268, 27};

QFont PixelFont(const QString &face, int pixels, bool monospace = false) {
    QFont f(face);
    f.setPixelSize(pixels);
    if (monospace) f.setStyleHint(QFont::Monospace);
    return f;
}

// Whether some installed font can draw the character (the heavy exclamation mark of a failed
// row is missing from many systems without a colour emoji font).
bool AnyFontDraws(char32_t c) {
    // One answer per character, kept for the process, because checking means going through every
    // installed family.
    static QHash<char32_t, bool> known;
    auto it = known.find(c);
    if (it != known.end()) return *it;
    bool found = false;
    for (const QString &family : QFontDatabase::families()) {
        if (QRawFont::fromFont(QFont(family)).supportsCharacter(c)) {
            found = true;
            break;
        }
    }
    known.insert(c, found);
    return found;
}

// A mark as shown: a mark no font can draw becomes the plain character it stands for.
QString ShownMark(const QString &mark) {
    // Only the heavy exclamation mark has a fallback; every other mark is shown as it is.
    if (mark == QStringLiteral("\u2757") && !AnyFontDraws(0x2757)) return QStringLiteral("!");
    return mark;
}

// Theme colours when a theme is loaded (an unloaded theme leaves every colour 0).
bool ThemeLoaded() {
    // Compares pairs of theme colours: with no theme loaded all are 0, so both pairs are equal.
    return Theme.ColorMsgBoxTopBack != Theme.ColorMsgBoxTopFont ||
           Theme.ColorExifBack != Theme.ColorExifFont;
}

} // namespace

// The rows of the preview: group, folder, current name, new name, mark. The new name of a row
// not yet renamed is made when it is painted, so only the rows in view cost work and a change
// of the pattern costs one repaint.
class TRenamePreviewModel : public QAbstractTableModel {
public:
    TRenamePreviewModel(const std::vector<TRenameRow> &rows, const TfRenameNItems *dialog)
        : rows_(rows), dialog_(dialog) {}

    int rowCount(const QModelIndex &parent = {}) const override {
        // A flat table: only the invisible root has children.
        return parent.isValid() ? 0 : int(rows_.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 5; }

    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
        const TRenameRow &r = rows_[size_t(index.row())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            switch (index.column()) {
            case 0: return QString::number(r.GroupNumber);
            case 1: return r.Folder;
            case 2: return r.FileName;
            // Rows not yet renamed show the name the current pattern would give; once a row has a
            // NewName, that stored name is shown instead.
            case 3: return r.NewName.isEmpty() ? MakeNewName(dialog_->Pattern(), r) : r.NewName;
            // The mark column has no tooltip; the other columns repeat their text as the tooltip.
            default: return role == Qt::DisplayRole ? ShownMark(RenameRowStateMark(r)) : QVariant();
            }
        }
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(
                (index.column() == 4 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter));
        // Failed marks are drawn in a bold copy of the preview's own font, so theme fonts are
        // kept.
        if (role == Qt::FontRole && index.column() == 4 && r.State == rsFailed) {
            QFont bold = dialog_->dgPreview->font();
            bold.setBold(true);
            return bold;
        }
        if (role == Qt::ForegroundRole && index.column() == 4) {
            switch (r.State) {
            // Mark colours: green for renamed, amber for renamed with adjustment, red for failed;
            // other states use the view's colour.
            case rsRenamed: return QColor(0x22, 0x8B, 0x22);
            case rsRenamedAdjusted: return QColor(0xD0, 0x8A, 0x00);
            case rsFailed: return QColor(0xD0, 0x20, 0x20);
            default: break;
            }
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
        case 0: return QStringLiteral("#");
        case 1: return GetLangString(10570);
        case 2: return GetLangString(19024);
        case 3: return GetLangString(19025);
        default: return QStringLiteral("~");
        }
    }

    // An empty reset, called after Rows_ was rebuilt in place, so the view asks for the new row
    // count.
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    void Repaint() {
        // Marks every cell changed, which makes the view repaint and so work out the visible new
        // names again.
        if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 4));
    }

private:
    // A reference to the dialog's own row vector, so the model must not outlive the dialog; the
    // model is a child of the dialog.
    const std::vector<TRenameRow> &rows_;
    const TfRenameNItems *dialog_;
};

void TLabelBaslise::mouseDoubleClickEvent(QMouseEvent *event) {
    QLabel::mouseDoubleClickEvent(event);
    // The base handler runs first; the signal carries the label so one slot can serve every tag.
    emit doubleClicked(this);
}

TfRenameNItems::TfRenameNItems(QWidget *owner, int32_t mediaMode,
                               const QList<nsScan::TGroupItems *> &groups,
                               std::function<void()> clearOperationStates)
    : QDialog(owner), Groups(groups), clearOperationStates_(std::move(clearOperationStates)) {
    setObjectName(QStringLiteral("fRenameNItems"));
    // Minimise and maximise only: no close box (Close is the dialog's button).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMinMaxButtonsHint);
    // The layout uses absolute positions, so the size is fixed.
    setFixedSize(758, 571);
    setFont(PixelFont(QStringLiteral("Arial"), 13));
    // A theme font, when given, replaces the built-in base font on every child.
    if (!Theme.DefaultFont.Face.isEmpty()) ApplyThemeFont(this, Theme.DefaultFont, tfAll, 1.0f);
    setWindowTitle(GetLangString(19000));
    SavedColWidths.assign(std::begin(kDesignWidths), std::end(kDesignWidths));

    pTop = new QFrame(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    pTop->setGeometry(0, 0, 758, 505);
    pTop->setAutoFillBackground(true);

    auto *patternLabel = new QLabel(GetLangString(19010) + GetLangString(213), pTop);
    patternLabel->setObjectName(QStringLiteral("leReplacementPatternsLabel"));
    patternLabel->setFont(PixelFont(QStringLiteral("Segoe UI"), 13));
    patternLabel->setGeometry(16, 15, 473, 18);
    // The edit starts with a default pattern, so the preview has new names from the start.
    leReplacementPatterns = new QLineEdit(QStringLiteral("<f><e>"), pTop);
    leReplacementPatterns->setObjectName(QStringLiteral("leReplacementPatterns"));
    leReplacementPatterns->setGeometry(16, 35, 473, 28);
    leReplacementPatterns->setFont(PixelFont(QStringLiteral("Segoe UI"), 15));
    // The filter drops disallowed characters as they are typed; see eventFilter.
    leReplacementPatterns->installEventFilter(this);
    patternLabel->setBuddy(leReplacementPatterns);

    cbRenameSystemFiles = new QCheckBox(GetLangString(19016), pTop);
    cbRenameSystemFiles->setObjectName(QStringLiteral("cbRenameSystemFiles"));
    cbRenameSystemFiles->setGeometry(16, 67, 337, 19);

    bRename = new QPushButton(GetLangString(11478), pTop);
    bRename->setObjectName(QStringLiteral("bRename"));
    bRename->setGeometry(506, 33, 144, 33);
    // Rename, Refresh and Stop are not auto-default, so Enter keeps going to Close, the default
    // button.
    bRename->setAutoDefault(false);
    bRefresh = new QPushButton(QStringLiteral("\u27F3"), pTop);
    bRefresh->setObjectName(QStringLiteral("bRefresh"));
    bRefresh->setGeometry(662, 33, 33, 33);
    bRefresh->setFont(PixelFont(QStringLiteral("Arial"), 22));
    // The glyph fills the square button: no padding around it.
    bRefresh->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; }"));
    bRefresh->setToolTip(GetLangString(11209));
    bRefresh->setAutoDefault(false);
    bStop = new QPushButton(QStringLiteral("\u25A0"), pTop);
    bStop->setObjectName(QStringLiteral("bStop"));
    bStop->setGeometry(706, 33, 33, 33);
    bStop->setFont(PixelFont(QStringLiteral("Arial"), 22));
    bStop->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; }"));
    bStop->setToolTip(GetLangString(122));
    bStop->setEnabled(false);
    bStop->setAutoDefault(false);
    pb = new QProgressBar(pTop);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setGeometry(506, 72, 234, 8);
    pb->setTextVisible(false);
    // A placeholder range; Rename sets the real one from the row count.
    pb->setRange(0, 1);
    pb->setValue(0);

    lPreview = new QLabel(GetLangString(19014) + GetLangString(213), pTop);
    lPreview->setObjectName(QStringLiteral("lPreview"));
    lPreview->setGeometry(16, 96, 400, 17);
    dgPreview = new QTableView(pTop);
    dgPreview->setObjectName(QStringLiteral("dgPreview"));
    dgPreview->setGeometry(16, 115, 723, 141);
    dgPreview->setFont(PixelFont(QStringLiteral("Segoe UI"), 12));
    dgPreview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dgPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    dgPreview->verticalHeader()->hide();
    dgPreview->verticalHeader()->setDefaultSectionSize(19);
    dgPreview->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    dgPreview->horizontalHeader()->setStretchLastSection(false);
    dgPreview->horizontalHeader()->setHighlightSections(false);
    dgPreview->horizontalHeader()->setFixedHeight(20);
    dgPreview->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Header mouse releases end a column resize; the filter then checks the widths.
    dgPreview->horizontalHeader()->viewport()->installEventFilter(this);
    dgPreview->setSelectionMode(QAbstractItemView::NoSelection);
    dgPreview->setFocusPolicy(Qt::NoFocus);
    dgPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgPreview->setWordWrap(false);
    dgPreview->setTextElideMode(Qt::ElideRight);
    dgPreview->setShowGrid(true);
    // The model reads Rows_ by reference, so rows must be rebuilt through BuildRows, which resets
    // it.
    model_ = new TRenamePreviewModel(Rows_, this);
    model_->setParent(this);
    dgPreview->setModel(model_);
    for (int c = 0; c < 5; ++c) dgPreview->setColumnWidth(c, kDesignWidths[c]);

    // The four counters sit in one row, each at its own left edge.
    leRenamedOk = Counter(QStringLiteral("leRenamedOk"), 16,
                          GetLangString(19030) + QStringLiteral(" [\u2714]"), QString());
    leRenamedOKRenamed =
        Counter(QStringLiteral("leRenamedOKRenamed"), 214,
                GetLangString(19030) + QStringLiteral(" + (x) [\u26A0]"), GetLangString(19031));
    leRenamedSkipped = Counter(QStringLiteral("leRenamedSkipped"), 415,
                               GetLangString(19032) + QStringLiteral(" [\u226B]"),
                               GetLangString(19033));
    leRenamedKO = Counter(QStringLiteral("leRenamedKO"), 618,
                          GetLangString(128) + QStringLiteral(" [") +
                              ShownMark(QStringLiteral("\u2757")) + u']',
                          QString());

    lBalises = new QLabel(GetLangString(19012) + GetLangString(213), pTop);
    lBalises->setObjectName(QStringLiteral("lBalises"));
    lBalises->setGeometry(16, 330, 400, 17);
    sbBalises = new QScrollArea(pTop);
    sbBalises->setObjectName(QStringLiteral("sbBalises"));
    sbBalises->setGeometry(16, 349, 723, 136);
    sbBalises->setFont(PixelFont(QStringLiteral("Courier New"), 12, true));
    sbBalises->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbBalises->setFrameShape(QFrame::StyledPanel);
    // Created without a parent; setWidget below makes the scroll area its owner.
    palette_ = new QWidget;
    palette_->setObjectName(QStringLiteral("sbBalisesContent"));
    palette_->setFont(sbBalises->font());
    // These colours are set before the tag rows are added, because AddTagRow picks its colours
    // from the palette's window lightness.
    if (ThemeLoaded()) {
        // The palette lies on the top panel's colour, as its labels' colours expect.
        SetWidgetBackColor(sbBalises->viewport(), Theme.ColorMsgBoxTopBack);
        SetWidgetBackColor(palette_, Theme.ColorMsgBoxTopBack);
        SetWidgetFontColor(palette_, Theme.ColorMsgBoxTopFont);
    }

    bClose = new QPushButton(GetLangString(11195), this);
    bClose->setObjectName(QStringLiteral("bClose"));
    bClose->setGeometry(328, 523, 103, 33);
    bClose->setDefault(true);
    bHelp = new QPushButton(QStringLiteral("?"), this);
    bHelp->setObjectName(QStringLiteral("bHelp"));
    bHelp->setGeometry(715, 527, 24, 25);
    bHelp->setAutoDefault(false);

    ApplyThemeColours();

    for (const TRenamePaletteLine &line : RenamePaletteLines(mediaMode != 0)) AddTagRow(line);
    // As wide as the scroll box's view, as tall as its lines.
    palette_->setMinimumHeight(TagRowCount_ * 18 + 8);
    sbBalises->setWidgetResizable(true);
    sbBalises->setWidget(palette_);
    sbBalises->verticalScrollBar()->setSingleStep(18);

    connect(leReplacementPatterns, &QLineEdit::textChanged, this,
            &TfRenameNItems::leReplacementPatternsChange);
    connect(bRename, &QPushButton::clicked, this, &TfRenameNItems::bRenameClick);
    connect(bRefresh, &QPushButton::clicked, this, &TfRenameNItems::bRefreshClick);
    connect(bStop, &QPushButton::clicked, this, &TfRenameNItems::bStopClick);
    connect(bHelp, &QPushButton::clicked, this, &TfRenameNItems::bHelpClick);
    // Close ends the dialog with 8; the Close button is disabled during a run.
    connect(bClose, &QPushButton::clicked, this, [this] { done(8); });

    // The rows exist before the counters are set, so each total shows the real row count.
    BuildRows();
    UpdateCounters(0, 0, 0, 0);
    leReplacementPatterns->setFocus();
}

TfRenameNItems::~TfRenameNItems() {
    // Cleared only when the global still points here, so a later dialog's pointer is not lost.
    if (fRenameNItems == this) fRenameNItems = nullptr;
}

QLineEdit *TfRenameNItems::Counter(const QString &name, int left, const QString &label,
                                   const QString &hint) {
    auto *caption = new QLabel(label, pTop);
    caption->setObjectName(name + QStringLiteral("Label"));
    // Caption and read-only edit stack at y 262 and 280, with the hint on both.
    caption->setGeometry(left, 262, 190, 17);
    auto *edit = new QLineEdit(pTop);
    edit->setObjectName(name);
    edit->setGeometry(left, 280, 121, 24);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setToolTip(hint);
    caption->setToolTip(hint);
    caption->setBuddy(edit);
    return edit;
}

void TfRenameNItems::ApplyThemeColours() {
    // Without a theme the widgets keep the system palette.
    if (!ThemeLoaded()) return;
    SetWidgetBackColor(this, Theme.ColorMsgBoxBottomBack);
    SetWidgetFontColor(this, Theme.ColorMsgBoxBottomFont);
    SetWidgetBackColor(pTop, Theme.ColorMsgBoxTopBack);
    SetWidgetFontColor(pTop, Theme.ColorMsgBoxTopFont);
    // Under a theme's style sheet the labels do not follow the panel's palette: their colour is
    // given as a rule of the panel (a palette label's own colour still wins).
    pTop->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                            .arg(PlatformColor(Theme.ColorMsgBoxTopFont).name()));
    // The preview in the colours of the metadata grids: its header bold on the fixed colour.
    const QString font = PlatformColor(Theme.ColorExifFont).name();
    const QString back = PlatformColor(Theme.ColorExifBack).name();
    const QString fixed = PlatformColor(Theme.ColorExifFixedBack).name();
    const QString grid = PlatformColor(Theme.ColorExifFont).name() + QStringLiteral("40");
    dgPreview->setStyleSheet(
        QStringLiteral("QTableView { background: %1; color: %2; gridline-color: #%4; }"
                       "QTableView::item { padding-left: 4px; }"
                       "QHeaderView::section { background: %3; color: %2; font-weight: bold; "
                       "padding-left: 8px; border: none; border-right: 1px solid #%4; "
                       "border-bottom: 1px solid #%4; }")
            .arg(back, font, fixed, grid.mid(7, 2) + grid.mid(1, 6)));
}

QString TfRenameNItems::Pattern() const {
    return leReplacementPatterns->text();
}

void TfRenameNItems::AddTagRow(const TRenamePaletteLine &line) {
    // Rows are 18 pixels apart from y 5: the fourth row (count 3) starts at y 59.
    const int top = TagRowCount_ * 18 + 5;
    // The palette's colours are chosen for a light background; on a dark one they are lightened
    // so that they stay readable.
    const bool dark = palette_->palette().color(QPalette::Window).lightness() < 110;
    auto place = [&](QLabel *label, int left, const QColor &colour) {
        label->setParent(palette_);
        label->setFont(palette_->font());
        const QFontMetrics fm(label->font());
        // Each label is as wide as its text plus 6 pixels, so neighbouring columns at x 10, 90,
        // 270 and 450 do not cover it.
        label->setGeometry(left, top, fm.horizontalAdvance(label->text()) + 6, fm.height());
        if (colour.isValid()) label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        TagLabels_.append(label);
    };
    if (!line.Tag.isEmpty()) {
        auto *tag = new TLabelBaslise(line.Tag);
        // Object names count from 1, in the order of the lines.
        tag->setObjectName(QStringLiteral("tag%1").arg(TagRowCount_ + 1));
        tag->InsertText = line.TextToInsert();
        place(tag, 10, dark ? QColor(0x7C, 0xB4, 0xFF) : QColor(0x00, 0x00, 0xFF));
        // Only clickable tags get the double-click connection; other tags are display only.
        if (line.Clickable) {
            tag->setCursor(Qt::PointingHandCursor);
            connect(tag, &TLabelBaslise::doubleClicked, this, &TfRenameNItems::TagLabelDblClick);
        }
    }
    if (!line.Description.isEmpty()) place(new QLabel(line.Description), 90, QColor());
    if (!line.ExamplePattern.isEmpty())
        place(new QLabel(line.ExamplePattern), 270,
              dark ? QColor(0xB5, 0xD0, 0x5C) : QColor(0x7B, 0x90, 0x1C));
    if (!line.ExampleResult.isEmpty()) {
        // A tab stands for a gap before the arrow.
        QString result = line.ExampleResult;
        result.replace(u'\t', QStringLiteral("  "));
        place(new QLabel(result), 450, dark ? QColor(0x6C, 0xC8, 0xD8) : QColor(0x22, 0x80, 0x94));
    }
    ++TagRowCount_;
}

void TfRenameNItems::TagLabelDblClick(TLabelBaslise *label) {
    // While the pattern edit is disabled (during and after a run, until Refresh) a double-click
    // inserts nothing.
    if (!leReplacementPatterns->isEnabled()) return;
    leReplacementPatterns->setFocus();
    leReplacementPatterns->insert(label->InsertText); // replaces the selection
}

void TfRenameNItems::leReplacementPatternsChange() {
    // No rows are rebuilt: repainting is enough, because pending new names are worked out when
    // painted.
    model_->Repaint();
}

bool TfRenameNItems::eventFilter(QObject *watched, QEvent *event) {
    if (watched == leReplacementPatterns && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Only single-character keys are checked; navigation keys and shortcuts with empty or
        // longer text pass through.
        if (text.size() == 1 && !RenamePatternKeyAllowed(text[0])) return true; // discarded
    }
    if (watched == dgPreview->horizontalHeader()->viewport() &&
        event->type() == QEvent::MouseButtonRelease)
        QMetaObject::invokeMethod(this, &TfRenameNItems::dgPreviewMouseUp, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void TfRenameNItems::dgPreviewMouseUp() {
    std::vector<int> widths(5);
    for (int c = 0; c < 5; ++c) widths[size_t(c)] = dgPreview->columnWidth(c);
    // GuardColumnWidths may change the widths in place against the saved ones; only the columns
    // that changed are written back.
    GuardColumnWidths(widths, SavedColWidths);
    for (int c = 0; c < 5; ++c)
        if (dgPreview->columnWidth(c) != widths[size_t(c)])
            dgPreview->setColumnWidth(c, widths[size_t(c)]);
}

void TfRenameNItems::BuildRows() {
    Rows_.clear();
    int32_t g = 0;
    for (nsScan::TGroupItems *group : Groups) {
        // The group number counts null groups too, so it stays the group's position: in [A, null,
        // B] the rows of B get 3.
        ++g;
        if (!group) continue;
        for (TScanItem *item : *group) {
            // Only checked items with display state become rows; the row index is passed as the
            // row's position in Rows_.
            if (!item || !item->Link || !item->Link->Checked) continue;
            Rows_.emplace_back();
            BuildRenameRow(Rows_.back(), int32_t(Rows_.size() - 1), g, item);
        }
    }
    model_->Reset();
}

void TfRenameNItems::UpdateCounters(int32_t renamed, int32_t skipped, int32_t adjusted,
                                    int32_t failed) {
    // Each counter reads as count over the row total, e.g. "3/10".
    const QString total = QString::number(Rows_.size());
    leRenamedOk->setText(QString::number(renamed) + u'/' + total);
    leRenamedSkipped->setText(QString::number(skipped) + u'/' + total);
    leRenamedOKRenamed->setText(QString::number(adjusted) + u'/' + total);
    leRenamedKO->setText(QString::number(failed) + u'/' + total);
}

int32_t TfRenameNItems::CountNameConflicts() const {
    return ::CountNameConflicts(Rows_, Pattern(), cbRenameSystemFiles->isChecked());
}

void TfRenameNItems::bRenameClick() {
    if (ShowMsgDlg(GetLangString(12216), Confirmation) != mrYes) return;
    // The conflict question comes only after the general confirmation, and only when the pattern
    // gives clashing names.
    if (CountNameConflicts() != 0 && ShowMsgDlg(RenameConflictQuestion(), Confirmation) != mrYes)
        return;
    Rename();
}

void TfRenameNItems::Rename() {
    StopRequested = false;
    running_ = true;
    // Rename, the pattern and the checkbox stay disabled after the run; only Refresh re-enables
    // them.
    for (QWidget *w : std::initializer_list<QWidget *>{bRename, bRefresh, leReplacementPatterns,
                                                       cbRenameSystemFiles, bClose})
        w->setEnabled(false);
    bStop->setEnabled(true);
    // At least 1, so an empty row list still gives a valid range.
    pb->setRange(0, std::max<int>(1, int(Rows_.size())));
    pb->setValue(0);
    if (clearOperationStates_) {
        clearOperationStates_();
    } else {
        for (nsScan::TGroupItems *group : Groups)
            if (group)
                for (TScanItem *item : *group)
                    if (item && item->Link && item->Link->State == 1) {
                        item->Link->State = 0;
                        item->Link->ResultCode = 0;
                    }
    }
    TBatchRenameOptions o;
    o.RenameSystemFiles = cbRenameSystemFiles->isChecked();
    o.StopRequested = &StopRequested;
    o.Progress = [this](int32_t handled) { pb->setValue(handled); };
    // The run stays on this thread; every tenth row the window repaints and Stop is seen.
    o.Checkpoint = [this] {
        model_->Repaint();
        // Events are pumped here, so a Stop click sets StopRequested inside the run, and the close
        // event is refused by closeEvent while running_ is set.
        QCoreApplication::processEvents();
    };
    const TBatchRenameResult r = RunBatchRename(Rows_, Pattern(), o);
    UpdateCounters(r.Counts.Renamed, r.Counts.Skipped, r.Counts.Adjusted, r.Counts.Failed);
    // Any failure raises one warning after the run, not one per row.
    if (r.Counts.Failed > 0) ShowMsgDlg(RenameFailureWarning(), Warning);
    model_->Repaint();
    bRefresh->setEnabled(true);
    bClose->setEnabled(true);
    bStop->setEnabled(false);
    running_ = false;
}

void TfRenameNItems::bRefreshClick() {
    bRename->setEnabled(true);
    leReplacementPatterns->setEnabled(true);
    cbRenameSystemFiles->setEnabled(true);
    pb->setValue(0);
    // Rows are rebuilt from the groups' currently checked items, and the counters go back to zero.
    BuildRows();
    UpdateCounters(0, 0, 0, 0);
}

void TfRenameNItems::bStopClick() {
    // Only sets the flag; RunBatchRename sees it at its next check.
    StopRequested = true;
}

void TfRenameNItems::bHelpClick() {
    ShowTip(RenameHelpText(), 7);
}

void TfRenameNItems::reject() {
    // Escape closes nothing: the dialog ends through its Close button.
}

void TfRenameNItems::closeEvent(QCloseEvent *event) {
    // A close request delivered while a run pumps events is refused, so the dialog is never
    // destroyed while the run still uses it.
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

int ShowRenameNItemsDialog(QWidget *grid, const QList<nsScan::TGroupItems *> &groups,
                           int32_t scanMode, std::function<void()> clearOperationStates) {
    // A run killed in an earlier session may have left a cycle half done in these folders.
    QSet<QString> folders;
    for (nsScan::TGroupItems *group : groups)
        if (group)
            for (TScanItem *item : *group)
                if (item && item->Link && item->Link->Checked && !item->DeviceObject() &&
                    !item->Archive())
                    folders.insert(item->FolderText());
    // Recovery runs before the dialog builds its rows, so the rows read the files as recovery left
    // them.
    for (const QString &folder : folders) RecoverInterruptedRenames(folder);
    // The grid's top-level window owns the dialog; with no grid the dialog has no owner.
    TfRenameNItems dialog(grid ? grid->window() : nullptr, scanMode, groups,
                          std::move(clearOperationStates));
    fRenameNItems = &dialog;
    const int result = dialog.exec();
    fRenameNItems = nullptr;
    return result;
}
