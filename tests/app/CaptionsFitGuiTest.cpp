// Every caption fits in every shipped language: the real window started in each of its eleven
// languages, with the result tab of a real search. Each caption is measured with its own font
// and the fonts that stand in for the glyphs it lacks (CJK): none is wider or taller than its
// control or runs out of the panel that holds it, none runs into a neighbour, no two entries of
// one menu read the same, the result's tab sits on the strip's first row, and the metadata
// beside the grid names its rows in the language too.
#include "support/ScannedTab.h"

#include "results/GridMenu.h"
#include "results/ResultSummaryPanel.h"
#include "results/SideGrid.h"
#include "results/SideGridPanel.h"
#include "startup/Lang.h"
#include "support/TextProbe.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace captionsfit {

struct TLanguage {
    const char *code, *table;
};
const TLanguage kLanguages[] = {
    {"en", "LangENx32.lang"}, {"de", "LangDEx32.lang"}, {"es", "LangESx32.lang"},
    {"fr", "LangFRx32.lang"}, {"it", "LangITx32.lang"}, {"ja", "LangJPx32.lang"},
    {"ko", "LangKOx32.lang"}, {"nl", "LangNLx32.lang"}, {"pl", "LangPLx32.lang"},
    {"pt", "LangPTx32.lang"}, {"ru", "LangRUx32.lang"},
};

// The size a text takes in a widget's font, each line laid out as Qt draws it (wrapped at words
// to wrapWidth when given), with the fonts that stand in for glyphs the font lacks.
QSize TextSize(const QWidget *w, const QString &text, int wrapWidth = -1) {
    qreal width = 0, height = 0;
    for (const QString &part : text.split(u'\n')) {
        QTextLayout layout(part.isEmpty() ? QStringLiteral(" ") : part, w->font(), w);
        QTextOption option;
        option.setWrapMode(wrapWidth > 0 ? QTextOption::WordWrap : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(wrapWidth > 0 ? wrapWidth : 100000);
            width = std::max(width, line.naturalTextWidth());
            height += line.height();
        }
        layout.endLayout();
    }
    return {int(std::ceil(width)), int(std::ceil(height))};
}

QString Visible(QString text) {
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

QString Name(const QWidget *w) {
    QString path = w->objectName();
    for (QWidget *p = w->parentWidget(); p && path.size() < 80; p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            path = p->objectName() + u'/' + path;
            break;
        }
    return path + QStringLiteral(" \"") + w->property("text").toString() + u'"';
}

// One caption on screen: where its text lies in its parent's coordinates.
struct TCaption {
    const QWidget *widget;
    QRect text;
};

// The caption of a widget and what is wrong with it: wider or taller than its control.
std::optional<TCaption> CaptionOf(const QWidget *w, QStringList &faults) {
    const QPoint at = w->pos();
    if (auto *l = qobject_cast<const QLabel *>(w)) {
        if (l->text().isEmpty() || !l->pixmap().isNull()) return std::nullopt;
        const bool rich = l->textFormat() == Qt::RichText ||
                          (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
        if (rich) return std::nullopt;
        const int m = l->margin();
        QRect box = l->contentsRect().adjusted(m, m, -m, -m);
        const QSize size = TextSize(l, Visible(l->text()), l->wordWrap() ? box.width() : -1);
        if (size.width() > box.width() || size.height() > box.height() + 1)
            faults << QStringLiteral("%1: text %2x%3 in %4x%5")
                          .arg(Name(l))
                          .arg(size.width())
                          .arg(size.height())
                          .arg(box.width())
                          .arg(box.height());
        const QRect text = QStyle::alignedRect(l->layoutDirection(), l->alignment(), size, box);
        return TCaption{w, text.translated(at)};
    }
    auto *b = qobject_cast<const QAbstractButton *>(w);
    if (!b || b->text().isEmpty()) return std::nullopt;
    const QString text = Visible(b->text());
    int need = 0;
    if (qobject_cast<const QCheckBox *>(b) || qobject_cast<const QRadioButton *>(b)) {
        need = b->sizeHint().width();
    } else if (auto *t = qobject_cast<const QToolButton *>(b)) {
        const bool shown = t->toolButtonStyle() != Qt::ToolButtonIconOnly || t->icon().isNull();
        if (!shown) return std::nullopt;
        need = TextSize(b, text).width() + 4;
        if (t->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !t->icon().isNull())
            need += t->iconSize().width() + 4;
    } else {
        need = TextSize(b, text).width() + 8;
        if (!b->icon().isNull()) need += b->iconSize().width() + 4;
    }
    if (need > b->width())
        faults << QStringLiteral("%1: needs %2 px, has %3").arg(Name(b)).arg(need).arg(b->width());
    const int shown = std::min(need, b->width());
    return TCaption{w, QRect(at.x() + (b->width() - shown) / 2, at.y(), shown, b->height())};
}

// The captions of every widget shown below root, checked one by one, then against the panel that
// holds them and against their neighbours in it.
QStringList CaptionFaults(QWidget *root) {
    QStringList faults;
    QMap<const QWidget *, QList<TCaption>> byParent;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->objectName().endsWith(QLatin1String("Rollover"))) continue;
        if (auto *bar = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < bar->count(); ++i) {
                if (!bar->isTabVisible(i)) continue;
                int need = TextSize(bar, Visible(bar->tabText(i))).width() + 12;
                if (!bar->tabIcon(i).isNull()) need += bar->iconSize().width() + 4;
                if (need > bar->tabRect(i).width())
                    faults << QStringLiteral("%1 tab \"%2\": needs %3 px, has %4")
                                  .arg(bar->parentWidget()->objectName(), bar->tabText(i))
                                  .arg(need)
                                  .arg(bar->tabRect(i).width());
            }
            continue;
        }
        if (std::optional<TCaption> c = CaptionOf(w, faults)) {
            const QWidget *parent = w->parentWidget();
            // A caption in a scrolled panel may lie below the view; one on a fixed panel not.
            if (!parent->rect().contains(c->text))
                faults << QStringLiteral("%1: runs out of its panel (%2,%3 %4x%5 in %6x%7)")
                              .arg(Name(w))
                              .arg(c->text.x())
                              .arg(c->text.y())
                              .arg(c->text.width())
                              .arg(c->text.height())
                              .arg(parent->width())
                              .arg(parent->height());
            byParent[parent] << *c;
        }
    }
    for (auto it = byParent.cbegin(); it != byParent.cend(); ++it) {
        const QList<TCaption> &captions = it.value();
        // Two captions side by side keep a gap a reader sees as one: on a page placed by hand
        // (no layout spaces them) a wider one than a layout's spacing.
        const int gap = it.key()->layout() ? 5 : 12;
        for (int i = 0; i < captions.size(); ++i)
            for (int j = i + 1; j < captions.size(); ++j) {
                const QRect a = captions[i].text.adjusted(-gap, 0, gap, 0);
                if (a.intersects(captions[j].text))
                    faults << QStringLiteral("%1 runs into %2")
                                  .arg(Name(captions[i].widget), Name(captions[j].widget));
            }
    }
    return faults;
}

// Each menu of the tree below menu whose shown entries read the same twice.
void SameEntries(QMenu *menu, QStringList &faults) {
    QStringList seen;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        QString text = Visible(a->text()).section(u'\t', 0, 0);
        text.remove(QRegularExpression(QStringLiteral("\\s*\\[[^\\]]*\\]$")));
        text = text.trimmed();
        if (seen.contains(text))
            faults << QStringLiteral("%1: \"%2\" twice").arg(menu->objectName(), text);
        seen << text;
        if (a->menu()) SameEntries(a->menu(), faults);
    }
}

// Copies of a picture whose tags name the camera and a rating.
QByteArray TaggedJpeg(const qbtest::TempDir &dir) {
    const QString made = dir.file("made.jpg");
    int status = -1;
    qbtest::CaptureOutput(QStandardPaths::findExecutable("convert"),
                          {"-size", "320x240", "plasma:fractal", made}, &status);
    if (status != 0) return {};
    qbtest::CaptureOutput(QStandardPaths::findExecutable("exiftool"),
                          {"-q", "-overwrite_original", "-IFD0:Model=Zenit 12", "-IFD0:Rating=3",
                           "-ExposureTime=1/125", "-FocalLength=50", "-FNumber=5.6", made},
                          &status);
    return status == 0 ? qbtest::ReadFile(made) : QByteArray();
}

TEST(CaptionsFitGui, EveryCaptionFitsInEveryLanguage) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    qbtest::TempDir scratch;
    const QByteArray jpeg = TaggedJpeg(scratch);
    ASSERT_FALSE(jpeg.isEmpty()) << "convert and exiftool make the test's picture";
    for (const TLanguage &language : kLanguages) {
        SCOPED_TRACE(language.code);
        // The window starts in the language, as it does for a user whose setting names it.
        qbtest::ScannedTab t(QStringLiteral("QBK Blue"), [&](qbtest::MainWindowHarness &m) {
            const QDir built(qbtest::BuiltLangFolder());
            for (const QString &name : built.entryList({"*.lang"}, QDir::Files))
                QFile::copy(built.filePath(name), m.dir.file("lang/" + name));
            m.lang->ScanFolder();
            m.lang->SelectByFileName(QString::fromLatin1(language.table));
        });
        TfMain &w = t.W();
        QStringList faults;
        auto look = [&](const char *where, QWidget *root) {
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            for (const QString &f : CaptionFaults(root))
                faults << QString::fromLatin1(where) + QStringLiteral(": ") + f;
        };

        // The Search page with each of its three pages.
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));
        for (const char *page : {"tsMode", "tsCriteria", "tsFilters"}) {
            w.PageControl("pcConfig")->setCurrentWidget(w.Ctl(page));
            look(page, w.Ctl("tsScanConfig"));
        }
        // Every Parameters page, the Expert tab's own pages included.
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsParams"));
        w.Ctl<QCheckBox>("cbShowParamsExpert")->setChecked(true);
        QTabWidget *params = w.PageControl("pcParams");
        for (int i = 0; i < params->count(); ++i) {
            if (!params->isTabVisible(i)) continue;
            params->setCurrentIndex(i);
            const QByteArray name = params->widget(i)->objectName().toLatin1();
            if (name == "tsParamsExpert") {
                QTabWidget *expert = w.PageControl("pcParamsExpert");
                for (int j = 0; j < expert->count(); ++j) {
                    expert->setCurrentIndex(j);
                    look(expert->widget(j)->objectName().toLatin1().constData(), params);
                }
            } else {
                look(name.constData(), params);
            }
        }
        w.Ctl<QCheckBox>("cbShowParamsExpert")->setChecked(false);
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));

        // A search of two copies of a tagged picture, to its result tab.
        ASSERT_TRUE(t.Write("a.jpg", jpeg) && t.Write("b.jpg", jpeg));
        ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanResult"));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        auto *panel = t.tab->pScanResult->findChild<TResultSummaryPanel *>();
        ASSERT_TRUE(panel);
        look("summary", panel);
        look("result tab", t.tab->ScanTab);
        // The tab on the strip's first row, and no empty row below it.
        QWidget *strip = t.tab->ScanTab->parentWidget();
        EXPECT_LE(t.tab->ScanTab->y(), 2) << "the result's tab sits on a second row";
        EXPECT_LT(strip->height() - t.tab->ScanTab->geometry().bottom(),
                  t.tab->ScanTab->height() / 2)
            << "an empty band of " << strip->height() - t.tab->ScanTab->height() << " px";

        // The grid's menu as a right click on a file opens it.
        QWidget *view = t.grid->viewport();
        const QPoint cell = t.grid->CalcCellRect(1, 1).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, cell, view->mapToGlobal(cell));
        QApplication::sendEvent(view, &click);
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(popup);
        SameEntries(GridMenuOf(t.grid)->Menu(), faults);
        popup->hide();

        // The group column names a group's duplicate volume whole, or gives the value alone.
        {
            qbtest::TextProbe probe(view->size());
            view->render(&probe);
            for (const QString &text : probe.Texts())
                if (text.startsWith(GetLangString(11174)) && text.endsWith(QChar(0x2026)))
                    faults << QStringLiteral("group column: \"%1\" cut").arg(text);
        }

        // One file marked: its metadata beside the grid, its rows in the language.
        qbtest::UserClick(view, cell);
        auto *side = t.tab->pScanResult->findChild<TExifStringGrid *>();
        ASSERT_TRUE(side);
        ASSERT_TRUE(qbtest::PumpUntil([&] { return side->isVisible() && side->rowCount() > 2; }))
            << "no metadata beside the grid";
        QStringList rows;
        for (int r = 1; r < side->rowCount(); ++r) rows << side->item(r, 0)->text();
        // Each row's name whole in its column, in the grid's small font.
        QFont small = side->font();
        small.setPointSizeF(8);
        QFont heading = side->font();
        heading.setPointSizeF(9);
        heading.setBold(true);
        if (QFontMetrics(heading).horizontalAdvance(side->item(0, 0)->text()) + 5 > side->columnWidth(0))
            faults << QStringLiteral("metadata heading cut at %1 px").arg(side->columnWidth(0));
        for (const QString &name : rows)
            if (QFontMetrics(small).horizontalAdvance(name) + 5 > side->columnWidth(0))
                faults << QStringLiteral("metadata: \"%1\" cut at %2 px").arg(name).arg(side->columnWidth(0));
        // The camera's row reads as the search criterion of the camera model does.
        const QString model = w.Ctl<QAbstractButton>("cbCritImageMetadataDeviceName")->text();
        EXPECT_TRUE(rows.contains(Visible(model))) << rows.join('|').toStdString();
        if (QByteArray(language.code) != "en") {
            EXPECT_FALSE(rows.contains(QStringLiteral("Rating"))) << rows.join('|').toStdString();
        }

        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }
}

} // namespace captionsfit
