// Where the grid's pictures come from: the desktop's thumbnail cache when it holds a thumbnail
// of this very file (large enough), else the file itself; and the file-type icons, asked of the
// desktop once per extension key.
#include "results/GridWorkers.h"
#include "results/IconCache.h"

#include "media/decode/ShellThumbnail.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Samples the middle pixel, so the colour check reads a point well inside the flat fill.
QRgb Centre(const QImage &image) {
    return image.pixel(image.width() / 2, image.height() / 2);
}

// Three items each get a real 1000x750 JPEG in one colour and a desktop thumbnail in another. a's
// is large and matches the file, b's claims a modification time 100 s older, and c's sits in the
// "normal" folder at 128x96. Only a may take the desktop picture; b and c must be decoded from the
// file.
TEST(GridThumbnailSourcesGui, TheDesktopCacheIsUsedForThisVeryFileOnly) {
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    auto f = qbtest::FixtureScan::Load(dir.path(), R"({"pools": [{"slot": 1, "groups": [
      {"items": [{"id": "a", "path": "p/a.jpg"}, {"id": "b", "path": "p/b.jpg"}, {"id": "c", "path": "p/c.jpg"}]}]}]})");
    ASSERT_TRUE(f);
    const QColor fileColour(200, 40, 40), desktopColour(40, 40, 200);
    // `st` is filled after each save, so its `st_mtime` is the time of the JPEG just written.
    struct stat st {};
    for (const char *id : {"a", "b", "c"}) {
        TScanItem *item = f->Item(QString::fromLatin1(id));
        QImage image(1000, 750, QImage::Format_RGB32);
        image.fill(fileColour);
        ASSERT_TRUE(image.save(item->FullPath(), "JPEG"));
        // Keeps the item's recorded size equal to the JPEG just written rather than the fixture's
        // bytes.
        item->Size = uint64_t(QFileInfo(item->FullPath()).size());
        ASSERT_EQ(::stat(QFile::encodeName(item->FullPath()).constData(), &st), 0);
        // a: a large desktop thumbnail of this file; b: one of an older version; c: a small one.
        const QString folder = QString::fromLatin1(*id == 'c' ? "normal" : "large");
        const QString thumb = ThumbnailCachePath(item->FullPath(), folder);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(thumb).path()));
        // 256x192 for the large folder and 128x96 for the normal one.
        QImage desktop(*id == 'c' ? 128 : 256, *id == 'c' ? 96 : 192, QImage::Format_RGB32);
        desktop.fill(desktopColour);
        desktop.setText(QStringLiteral("Thumb::URI"), ThumbnailUri(item->FullPath()));
        // These two PNG text entries tie the thumbnail to a file. b's time is written 100 s before
        // the file's real one, so it stands for an older version.
        desktop.setText(QStringLiteral("Thumb::MTime"),
                        QString::number(int64_t(st.st_mtime) - (*id == 'b' ? 100 : 0)));
        ASSERT_TRUE(desktop.save(thumb, "PNG"));
    }
    // `stop` stays false throughout, so each extraction runs to its end.
    std::atomic<bool> stop{false};
    const struct {
        const char *id;
        QColor colour;
        int width;
    } cases[] = {{"a", desktopColour, 256}, {"b", fileColour, 512}, {"c", fileColour, 512}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        TScanItem *item = f->Item(QString::fromLatin1(c.id));
        ExtractThumbnail(item, tsNone, stop);
        EXPECT_EQ(ThumbStateOf(item).load(), tsInOwnCache);
        const QImage cached(item->GetThumbnailCachePath());
        ASSERT_FALSE(cached.isNull());
        EXPECT_EQ(cached.width(), c.width);
        const QColor got(Centre(cached));
        // The file colour and the desktop colour differ by 320 in red plus blue, so a tolerance of
        // 40 absorbs JPEG error without letting one source pass for the other.
        EXPECT_LT(std::abs(got.red() - c.colour.red()) + std::abs(got.blue() - c.colour.blue()),
                  40);
    }
}

// The fake provider counts its calls, so each step's expected count shows whether that name needed
// a new key.
TEST(GridThumbnailSourcesGui, IconsAreAskedOncePerExtensionKey) {
    int asked = 0;
    TIconCache cache(48, [&](const QString &, bool, int size) {
        ++asked;
        QPixmap p(size, size);
        p.fill(Qt::gray);
        return p;
    });
    const struct {
        const char *name;
        int lookups;
    } steps[] = {{"/x/a.jpg", 1}, {"/x/b.jpg", 1}, {"/y/c.jpg", 1},  {"/x/b.JPG", 2},
                 {"/x/x.abcdefghij", 3}, {"/x/y.abcdefgzz", 3}, {"/x/noext", 4}, {"/y/other", 4}};
    for (const auto &s : steps) {
        EXPECT_FALSE(cache.GetIcon(QString::fromLatin1(s.name), false).isNull()) << s.name;
        EXPECT_EQ(asked, s.lookups) << s.name;
    }
    // A name with no extension keys to 0. A folder keys to `kFolderIconKey` whatever its name.
    EXPECT_EQ(TIconCache::IconKey(QStringLiteral("a.jpg"), false), 0x6A7067u);
    EXPECT_EQ(TIconCache::IconKey(QStringLiteral("a"), false), 0u);
    EXPECT_EQ(TIconCache::IconKey(QStringLiteral("any"), true), TIconCache::kFolderIconKey);
    cache.GetIcon(QStringLiteral("/f1"), true);
    cache.GetIcon(QStringLiteral("/f2"), true);
    // The two folders cost one lookup between them: 4 before, 5 after.
    EXPECT_EQ(asked, 5);
    // A failure is not kept: asked again next time.
    int failures = 0;
    TIconCache failing(48, [&](const QString &, bool, int) {
        ++failures;
        return QPixmap();
    });
    EXPECT_TRUE(failing.GetIcon(QStringLiteral("/a.png"), false).isNull());
    EXPECT_TRUE(failing.GetIcon(QStringLiteral("/a.png"), false).isNull());
    EXPECT_EQ(failures, 2);
    // A null pixmap is returned but never stored, which is why each call reaches the provider
    // again.
    EXPECT_EQ(failing.Entries(), 0u);
    // The desktop's own icons, or the drawn sheet: never null.
    EXPECT_FALSE(DesktopFileIcon(QStringLiteral("/x/report.pdf"), false, 48).isNull());
    EXPECT_FALSE(DesktopFileIcon(QStringLiteral("/x"), true, 48).isNull());
}

} // namespace
