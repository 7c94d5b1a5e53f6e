#include "results/FullScreen.h"

#include "mainwindow/ScanResultTab.h"
#include "results/GridMenu.h"
#include "results/ResultGrid.h"
#include "results/ScanDrawGrid.h"

#include <QAbstractButton>
#include <QEvent>
#include <QRect>
#include <QWidget>

namespace {

// Covers a collapsed panel; follows the panel's size.
class TPanelCover : public QWidget {
public:
    explicit TPanelCover(QWidget *panel) : QWidget(panel) {
        setObjectName(QStringLiteral("pCollapsedCover"));
        // Filled with the panel's background: the palette comes from the panel, so a change of
        // theme reaches it too.
        setAutoFillBackground(true);
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
};

bool ColumnCollapsed(const TFullScreenParts &p) {
    return p.Grid && p.Grid->ColWidth(0) == kCollapsedWidth;
}

bool PanelCollapsed(const TFullScreenParts &p) {
    return p.SummaryPanel && p.SummaryPanel->width() == kCollapsedWidth;
}

void Collapse(const TFullScreenParts &p) {
    if (p.Ribbon) p.Ribbon->hide();
    if (p.Grid) {
        if (TGridMenu *menu = GridMenuOf(p.Grid))
            menu->ReduceGroupColumn();
        else
            p.Grid->SetGroupColumnCollapsed(true);
    }
    if (p.SummaryPanel) SetSummaryPanelWidth(p.SummaryPanel, kCollapsedWidth);
}

} // namespace

void SetSummaryPanelWidth(QWidget *panel, int32_t width) {
    if (!panel) return;
    panel->setFixedWidth(width);
    auto *cover = panel->findChild<TPanelCover *>(QStringLiteral("pCollapsedCover"),
                                                  Qt::FindDirectChildrenOnly);
    if (width != kCollapsedWidth) {
        if (cover) cover->hide();
        return;
    }
    if (!cover) cover = new TPanelCover(panel);
    cover->setGeometry(panel->rect());
    cover->raise();
    cover->show();
}

eFullScreenStep NextFullScreenStep(const TFullScreenParts &p) {
    const Qt::WindowStates state = p.Window->windowState();
    const bool framed = !p.Window->windowFlags().testFlag(Qt::FramelessWindowHint);
    if (!(state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        return eFullScreenStep::Maximize;
    if (state.testFlag(Qt::WindowMaximized) && !state.testFlag(Qt::WindowMinimized) && framed) {
        // Without a grid or a panel there is nothing to collapse: that part counts as done.
        const bool collapsed = (!p.Grid || ColumnCollapsed(p)) && (!p.SummaryPanel || PanelCollapsed(p));
        return collapsed ? eFullScreenStep::FullScreen : eFullScreenStep::Collapse;
    }
    return eFullScreenStep::Restore;
}

eFullScreenStep RunFullScreenStep(const TFullScreenParts &p) {
    const eFullScreenStep step = NextFullScreenStep(p);
    QWidget *w = p.Window;
    switch (step) {
    case eFullScreenStep::Maximize:
        if (w->windowFlags().testFlag(Qt::FramelessWindowHint)) w->setWindowFlag(Qt::FramelessWindowHint, false);
        w->showMaximized();
        break;
    case eFullScreenStep::Collapse: Collapse(p); break;
    case eFullScreenStep::FullScreen:
        // A change of frame hides the window; showing it full screen brings it back.
        w->setWindowFlag(Qt::FramelessWindowHint, true);
        w->showFullScreen();
        Collapse(p);
        break;
    case eFullScreenStep::Restore: {
        // Where the window stood before it was maximized: a change of frame makes a new native
        // window, which would otherwise come back at the size of the screen.
        const QRect normal = w->normalGeometry();
        w->setWindowFlag(Qt::FramelessWindowHint, false);
        w->showNormal();
        if (normal.isValid() && w->geometry() != normal) w->setGeometry(normal);
        if (p.Ribbon) p.Ribbon->setVisible(!p.RibbonVisible || p.RibbonVisible->isChecked());
        if (p.Grid) {
            if (TGridMenu *menu = GridMenuOf(p.Grid))
                menu->RestoreGroupColumn();
            else
                p.Grid->SetGroupColumnCollapsed(false);
        }
        if (p.SummaryPanel) SetSummaryPanelWidth(p.SummaryPanel, p.SummaryWidth);
        break;
    }
    }
    return step;
}

TFullScreenParts FullScreenPartsOf(TScanResultTab &tab) {
    TFullScreenParts p;
    QWidget *anchor = tab.pLeft ? tab.pLeft : tab.pScanResult.data();
    p.Window = anchor ? anchor->window() : nullptr;
    if (p.Window) {
        p.Ribbon = p.Window->findChild<QWidget *>(QStringLiteral("pRibbon"));
        p.RibbonVisible = p.Window->findChild<QAbstractButton *>(QStringLiteral("cbRibbonVisible"));
    }
    p.Grid = ScanDrawGridOf(tab.Grid());
    p.SummaryPanel = tab.pLeft;
    return p;
}
