// Pictures of a result tab in the real main window after real scans, in both shipped themes at
// the scale of this run: the grid of a home whose copies lie in Backup/, Downloads/ and an old
// copy of a project below a long shared front (each cell shows the folder where its group's
// copies part), and the summary of similar pictures after Ctrl+Q put the large copies first.
#include "support/NoisePictures.h"
#include "support/ScannedTab.h"
#include "support/Shots.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace keptcopiesshots {

TEST(KeptCopiesShotsGui, FoldersThatPartAndTheSummaryAfterAnOrder) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        SCOPED_TRACE(theme);
        const QString tag = QString(theme) == "QBK Dark" ? "dark" : "blue";
        {
            qbtest::ScannedTab t(QString::fromLatin1(theme));
            t.W().resize(1280, 800);
            const QString home = "home/somebody with a long name/";
            for (int i = 1; i <= 3; ++i) {
                const QByteArray photo(20000 + 1000 * i, char('a' + i));
                const QString name = QStringLiteral("IMG_10%1.jpg").arg(i);
                ASSERT_TRUE(t.Write(home + "Pictures/Camera/" + name, photo));
                ASSERT_TRUE(t.Write(home + "Backup/Pictures 2024/" + name, photo));
                if (i == 3) {
                    ASSERT_TRUE(t.Write(home + QStringLiteral("Downloads/IMG_10%1 (1).jpg").arg(i),
                                        photo));
                }
            }
            for (const char *file : {"lexers/python.py", "formatters/html.py"}) {
                const QByteArray code = QByteArray("source of ") + file;
                ASSERT_TRUE(t.Write(home + "Projects/pygments/pygments/" + file, code));
                ASSERT_TRUE(t.Write(home + "Projects/pygments-old/pygments/" + file, code));
            }
            ASSERT_TRUE(t.Scan(0));
            ASSERT_EQ(t.grid->VisibleGroups.size(), 5u);
            qbtest::UserMove(t.grid->viewport(), t.grid->CalcCellRect(2, 1).center());
            qbtest::SaveShot(&t.W(), "result-parting-folders", tag);
        }
        {
            qbtest::ScannedTab t(QString::fromLatin1(theme));
            t.W().resize(1280, 800);
            QDir().mkpath(t.File("Backup/Phone"));
            QDir().mkpath(t.File("Pictures/Camera"));
            for (int g = 0; g < 3; ++g) {
                const QImage picture = qbtest::NoiseBlocks(g + 1);
                ASSERT_TRUE(picture.scaled(160, 120).save(
                    t.File(QStringLiteral("Backup/Phone/IMG_%1 small.png").arg(g))));
                ASSERT_TRUE(picture.save(t.File(QStringLiteral("Pictures/Camera/IMG_%1.png").arg(g))));
            }
            ASSERT_TRUE(t.Scan(1));
            ASSERT_EQ(t.grid->VisibleGroups.size(), 3u);
            qbtest::UserKey(t.grid, Qt::Key_Q, Qt::ControlModifier);
            qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
            qbtest::SaveShot(&t.W(), "result-summary-after-order", tag);
        }
    }
}

} // namespace keptcopiesshots
