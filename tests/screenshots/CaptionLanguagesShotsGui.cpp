// Pictures of the real window started in each interface language, in both shipped themes: the
// General and Analysis parameters pages, the Search page, the result tab of a real search with one file marked (its metadata beside the
// grid) and the grid's menu open on a file with its Selection sub-menu. Written to
// build/screenshots as captions-<code>-<picture>-<theme>-<scale>. Run under Xvfb with
// QB_TEST_QPA=xcb (and QT_SCALE_FACTOR=2) for the pictures of a real display.
#include "support/ScannedTab.h"
#include "support/Shots.h"

#include "results/GridMenu.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace captionlanguageshots {

// Makes a 320x240 picture with convert, then writes camera model, rating, exposure time, aperture
// and ISO tags into it with exiftool, and returns the file's bytes. Status starts at -1, so a run
// that never sets it also counts as a failure; any failure gives an empty array.
QByteArray TaggedJpeg(const qbtest::TempDir &dir) {
    const QString made = dir.file("made.jpg");
    int status = -1;
    qbtest::CaptureOutput(QStandardPaths::findExecutable("convert"),
                          {"-size", "320x240", "plasma:fractal", made}, &status);
    // Without a picture there is nothing to tag, so exiftool is not run.
    if (status != 0) return {};
    qbtest::CaptureOutput(QStandardPaths::findExecutable("exiftool"),
                          {"-q", "-overwrite_original", "-IFD0:Model=Zenit 12", "-IFD0:Rating=3",
                           "-ExposureTime=1/125", "-FNumber=5.6", "-ISO=200", made},
                          &status);
    return status == 0 ? qbtest::ReadFile(made) : QByteArray();
}

TEST(CaptionLanguagesShotsGui, SearchPageResultTabAndGridMenuInEveryLanguage) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    qbtest::TempDir scratch;
    const QByteArray jpeg = TaggedJpeg(scratch);
    // Both tools are required: an empty picture fails the test rather than skipping it.
    ASSERT_FALSE(jpeg.isEmpty());
    // Each entry pairs the code that goes into the picture's name with the language table the
    // window selects.
    const struct {
        const char *code, *table;
    } languages[] = {{"en", "LangENx32.lang"}, {"de", "LangDEx32.lang"}, {"es", "LangESx32.lang"},
                     {"fr", "LangFRx32.lang"}, {"it", "LangITx32.lang"}, {"ja", "LangJPx32.lang"},
                     {"ko", "LangKOx32.lang"}, {"nl", "LangNLx32.lang"}, {"pl", "LangPLx32.lang"},
                     {"pt", "LangPTx32.lang"}, {"ru", "LangRUx32.lang"}};
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        // The tag is "dark" for QBK Dark and "blue" for any other theme.
        const QString tag = QString::fromLatin1(theme) == "QBK Dark" ? "dark" : "blue";
        for (const auto &language : languages) {
            SCOPED_TRACE(language.code);
            // The set-up copies every built .lang file into the harness's own lang folder, rescans
            // that folder and selects this language's table by its file name.
            qbtest::ScannedTab t(QString::fromLatin1(theme), [&](qbtest::MainWindowHarness &m) {
                const QDir built(qbtest::BuiltLangFolder());
                for (const QString &name : built.entryList({"*.lang"}, QDir::Files))
                    QFile::copy(built.filePath(name), m.dir.file("lang/" + name));
                m.lang->ScanFolder();
                m.lang->SelectByFileName(QString::fromLatin1(language.table));
            });
            TfMain &w = t.W();
            w.resize(1280, 800);
            // The form keeps its %2 open for each picture's name: for German, form.arg("general")
            // gives "captions-de-general".
            const QString form = QStringLiteral("captions-%1-%2").arg(language.code);
            // The General page and the Expert tab's Analysis page, whose fields share a column.
            w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsParams"));
            // The expert box stays ticked across both parameter pictures and is unticked again
            // before the Search page is pictured.
            w.Ctl<QCheckBox>("cbShowParamsExpert")->setChecked(true);
            w.PageControl("pcParams")->setCurrentWidget(w.Ctl("tsParamsGeneral"));
            EXPECT_FALSE(qbtest::SaveShot(&w, form.arg("general"), tag).isNull());
            w.PageControl("pcParams")->setCurrentWidget(w.Ctl("tsParamsExpert"));
            w.PageControl("pcParamsExpert")->setCurrentWidget(w.Ctl("tsParamsExpert2"));
            EXPECT_FALSE(qbtest::SaveShot(&w, form.arg("analysis"), tag).isNull());
            w.Ctl<QCheckBox>("cbShowParamsExpert")->setChecked(false);
            w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));
            EXPECT_FALSE(qbtest::SaveShot(&w, form.arg("search"), tag).isNull());

            // Two pairs of files with equal contents, the JPEGs carrying the tags made above, give
            // the scan something to find.
            ASSERT_TRUE(t.Write("photos/a.jpg", jpeg) && t.Write("backup/a copy.jpg", jpeg));
            ASSERT_TRUE(t.Write("docs/report.pdf", QByteArray(30000, 'r')) &&
                        t.Write("old/report.pdf", QByteArray(30000, 'r')));
            // On failure the window's refusals are printed.
            ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
            w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanResult"));
            QWidget *view = t.grid->viewport();
            // The centre of cell (1, 1) serves both the click here and the context-menu event
            // below.
            const QPoint cell = t.grid->CalcCellRect(1, 1).center();
            qbtest::UserClick(view, cell);
            // The condition is never true, so this only pumps events for 600 ms while the click
            // takes effect and the window repaints.
            qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(600));
            EXPECT_FALSE(qbtest::SaveShot(&w, form.arg("result"), tag).isNull());

            // The menu and its Selection sub-menu are windows of their own: the picture puts them
            // where they stand over the window.
            QContextMenuEvent click(QContextMenuEvent::Mouse, cell, view->mapToGlobal(cell));
            QApplication::sendEvent(view, &click);
            TGridMenu *menu = GridMenuOf(t.grid);
            ASSERT_TRUE(menu && menu->Menu()->isVisible());
            QMenu *sub = menu->SubMenu(QStringLiteral("miSelection"));
            menu->Menu()->setActiveAction(sub->menuAction());
            const QRect row = menu->Menu()->actionGeometry(sub->menuAction());
            // The Selection entry is made active and its sub-menu opened 4 pixels inside the
            // menu's right edge, level with that entry's row.
            sub->popup(menu->Menu()->mapToGlobal(QPoint(menu->Menu()->width() - 4, row.top())));
            // A few event passes let the sub-menu show and lay itself out before it is grabbed.
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            const qreal dpr = w.devicePixelRatioF();
            const QPoint origin = view->mapToGlobal(QPoint(0, 0));
            const QRect all = QRect(origin, view->size())
                                  .united(menu->Menu()->geometry())
                                  .united(sub->geometry());
            // The canvas spans the union of the viewport and both menus in global coordinates,
            // scaled by the device pixel ratio: at ratio 2 a 1000x600 union gives a 2000x1200
            // pixmap that still paints as 1000x600.
            QPixmap canvas(all.size() * dpr);
            canvas.setDevicePixelRatio(dpr);
            // Transparent, so the corners of the union that no widget covers stay empty.
            canvas.fill(Qt::transparent);
            {
                QPainter p(&canvas);
                // Each grab is drawn at its offset from the union's top-left corner.
                p.drawPixmap(origin - all.topLeft(), view->grab());
                p.drawPixmap(menu->Menu()->pos() - all.topLeft(), menu->Menu()->grab());
                p.drawPixmap(sub->pos() - all.topLeft(), sub->grab());
            }
            // The menus are hidden before the loop moves on to the next tab.
            sub->hide();
            menu->Menu()->hide();
            // SaveShot takes a widget, so the composite is shown in a label fixed to the union's
            // logical size.
            QLabel picture;
            picture.setPixmap(canvas);
            picture.setFixedSize(all.size());
            EXPECT_FALSE(qbtest::SaveShot(&picture, form.arg("menu"), tag).isNull());
        }
    }
}

} // namespace captionlanguageshots
