// The item's files in the cache: hostile archive member names kept inside the cache, device
// copies through a fake client, and thumbnails and stripe frames at their paths and sizes. (The
// extraction through 7zz is tested with its implementation, tests/sources.)
#include "ScanTestEnv.h"

#include "core/ExceptionEx.h"
#include "filetypes/IdCards.h"
#include "scan/ScanSources.h"
#include "startup/Folders.h"
#include "support/Sandbox.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

using scantest::TestScan;

// An archive access that hands back the names an attacker would choose and writes what it is
// asked to write, so the test sees where the item would have put it.
class HostileArchive : public IScanArchiveAccess {
public:
    bool List(const QString &, std::vector<TArchiveMember> &members) override {
        members = {{"../../victim", 6, 0, false}};
        return true;
    }
    int32_t ExtractAndWait(const QString &, const QString &member, const QString &outFolder,
                           int64_t) override {
        asked.push_back(outFolder);
        const QString name = member.mid(member.lastIndexOf(u'/') + 1);
        qbtest::WriteFile(outFolder + '/' + name, "inside");
        return 0;
    }
    std::vector<QString> asked;
};

TEST(ScanItemCache, HostileMemberNamesStayInsideTheCache) {
    qbtest::Sandbox box;
    const QString victim = GetCacheFolder() + "/victim";
    const QString sentinel = box.AddSentinel("victim", "keep me");
    Q_UNUSED(sentinel);
    qbtest::WriteFile(victim, "keep me too"); // where "../../victim" from ZIP/<key> points
    const QString archive = box.file("evil.zip");
    qbtest::WriteFile(archive, "an archive");

    HostileArchive hostile;
    TestScan t;
    t.scan.Archives = &hostile;
    TScanItem *item = t.AddMember(archive, "../../victim", 6);
    const QString path = item->CacheFile4Analysis(true);
    EXPECT_TRUE(path.startsWith(GetCacheFolder("ZIP") + '/')) << path.toStdString();
    EXPECT_FALSE(path.contains("/../"));
    ASSERT_EQ(hostile.asked.size(), 1u);
    EXPECT_TRUE(hostile.asked[0].startsWith(GetCacheFolder("ZIP") + '/'));
    // Control characters and backslashes in names become plain characters.
    TScanItem *odd = t.AddMember(archive, "a\\..\\b/c\x01.jpg", 6);
    EXPECT_TRUE(odd->CacheFile4Analysis(false).startsWith(GetCacheFolder("ZIP") + '/'));
    EXPECT_FALSE(odd->CacheFile4Analysis(false).contains(QChar(1)));

    EXPECT_TRUE(box.SentinelsIntact());
    EXPECT_EQ(qbtest::ReadFile(victim), QByteArray("keep me too"));
    QFile::remove(victim);
}

class FakeDevices : public IScanDeviceClient {
public:
    bool HasDevice(const QString &d) override { return connected && d == "Phone"; }
    int32_t OpenDevice(const QString &) override { return openResult; }
    int32_t StatObject(const QString &, const QString &, const QString &, TDeviceObjectFacts &f,
                       const std::atomic<bool> *) override {
        f.Size = 11;
        f.Date = date;
        return statResult;
    }
    int32_t CopyObject(const QString &, const QString &, const QString &, const QString &path,
                       const std::atomic<bool> *) override {
        ++copies;
        if (copyResult == 0) qbtest::WriteFile(path, "from device");
        return copyResult;
    }
    QString ShellPath(const QString &d, const QString &p) override { return "mtp://" + d + p; }
    bool connected = true;
    int32_t openResult = 0, statResult = 0, copyResult = 0;
    int copies = 0;
    uint64_t date = 133000000000000000ull;
};

TScanItem *DeviceItem(TestScan &t, const QString &name, const QString &objectId) {
    TFindData fd;
    fd.Name = name;
    fd.Size = 11;
    fd.LastWriteTime = 133000000000000000ull;
    TFoundFile found;
    found.FindData = &fd;
    found.Folder = "#Phone/DCIM";
    found.Device = std::make_unique<TScanItemDeviceObject>();
    found.Device->DeviceName = "Phone";
    found.Device->ObjectId = objectId;
    return t.share.Adopt(std::make_unique<TScanItem>(&t.share, found));
}

TEST(ScanItemCache, DeviceObjectsAreCopiedOnceAndFailuresExcludeTheItem) {
    FakeDevices devices;
    for (int run = 0; run < 2; ++run) {
        TestScan t;
        t.scan.Devices = &devices;
        TScanItem *item = DeviceItem(t, "IMG_1.jpg", "o1");
        const QString path = item->CacheFile4Analysis(true);
        EXPECT_TRUE(path.startsWith(GetCacheFolder("WPD") + '/'));
        EXPECT_EQ(qbtest::ReadFile(path), QByteArray("from device"));
        EXPECT_EQ(item->DeviceObject()->CopyState, 1);
        EXPECT_EQ(item->GetDevicePath(), QStringLiteral("mtp://Phone#Phone/DCIM/IMG_1.jpg"));
    }
    EXPECT_EQ(devices.copies, 1);
    // A name with separators or ".." stays one safe name inside the cache.
    TestScan t;
    t.scan.Devices = &devices;
    TScanItem *evil = DeviceItem(t, "..", "o2");
    EXPECT_TRUE(evil->CacheFile4Analysis(false).startsWith(GetCacheFolder("WPD") + '/'));
    EXPECT_FALSE(evil->CacheFile4Analysis(false).endsWith("/.."));
    // A failed copy throws, marks the item and is not tried again.
    devices.copyResult = 5;
    TScanItem *failing = DeviceItem(t, "IMG_2.jpg", "o3");
    EXPECT_THROW(failing->CacheFile4Analysis(true), ExceptionEx);
    EXPECT_EQ(failing->DeviceObject()->CopyState, 0xFF);
    EXPECT_EQ(failing->Row.Status, dsExcluded);
    const int copies = devices.copies;
    EXPECT_NO_THROW(failing->CacheFile4Analysis(true));
    EXPECT_EQ(devices.copies, copies);
    // A disconnected device: the path, no copy, no state change.
    devices.connected = false;
    TScanItem *away = DeviceItem(t, "IMG_3.jpg", "o4");
    EXPECT_NO_THROW(away->CacheFile4Analysis(true));
    EXPECT_EQ(away->DeviceObject()->CopyState, 0);
    EXPECT_EQ(away->GetDevicePath(), QString());
}

// The frame type of a JPEG: 0xC0 baseline, 0xC2 progressive.
int JpegFrameMarker(const QByteArray &bytes) {
    for (qsizetype i = 2; i + 3 < bytes.size();) {
        if (uint8_t(bytes[i]) != 0xFF) return -1;
        const uint8_t m = uint8_t(bytes[i + 1]);
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
        i += 2 + ((uint8_t(bytes[i + 2]) << 8) | uint8_t(bytes[i + 3]));
    }
    return -1;
}

TEST(ScanItemCache, ThumbnailsAndStripesAtTheirPaths) {
    TestScan t;
    TScanItem *item = t.Add("/pics", "p.jpg", 10, 1);
    item->SetKey(TDBLiteKey128{1, 0x0123456789ABCDEFull});
    const QString path = item->GetThumbnailCachePath();
    EXPECT_EQ(path, GetCacheFolder() + "/THUMB/Image/01/123456789ABCDEF0/Thumbnail.jpg");
    EXPECT_FALSE(item->HasCachedThumbnail());
    EXPECT_EQ(item->MakeQbkCacheThumbnail(nullptr, 0, 512, 512), 1);

    struct SizeCase {
        int w, h, ew, eh;
    } sizes[] = {{1024, 768, 512, 384}, {300, 900, 170, 512}, {200, 100, 200, 100}};
    for (const SizeCase &c : sizes) {
        QImage picture(c.w, c.h, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_EQ(item->MakeQbkCacheThumbnail(&picture, 0, 512, 512), 0);
        const QImage back(path);
        EXPECT_EQ(back.size(), QSize(c.ew, c.eh)) << c.w << "x" << c.h;
        EXPECT_EQ(JpegFrameMarker(qbtest::ReadFile(path)), 0xC0); // baseline
    }
    EXPECT_TRUE(item->HasCachedThumbnail());
    // Turned by 90 degrees.
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_EQ(item->MakeQbkCacheThumbnail(&wide, 90, 0, 0), 0);
    EXPECT_EQ(QImage(path).size(), QSize(100, 400));
    // A thumbnail older than the file counts as missing.
    item->LastWrite = 0x7FFFFFFFFFFFFFFFull;
    EXPECT_FALSE(item->HasCachedThumbnail());

    // Stripe frames: S + 8 hex digits, beside the thumbnail.
    EXPECT_EQ(item->GetStripeCachePath(),
              GetCacheFolder() + "/THUMB/Image/01/123456789ABCDEF0/Stripe");
    platform::CreateDirChain(item->GetStripeCachePath());
    ASSERT_EQ(item->MakeQbkCacheVideoStripe(&wide, 255, 0), 0);
    EXPECT_TRUE(QFile::exists(item->GetStripeCachePath() + "/S000000FF.jpg"));
    EXPECT_EQ(item->MakeQbkCacheVideoStripe(nullptr, 1, 0), 1);

    // Transparent kinds are PNG files; other kinds stay inside the cache.
    TScanItem *png = t.Add("/pics", "p.png", 10);
    ASSERT_TRUE(png->Card->Transparent);
    EXPECT_TRUE(png->GetThumbnailCachePath().endsWith("/Thumbnail.png"));
    QImage alpha(600, 300, QImage::Format_ARGB32);
    alpha.fill(Qt::transparent);
    ASSERT_EQ(png->MakeQbkCacheThumbnail(&alpha, 0, 512, 512), 0);
    const QImage pngBack(png->GetThumbnailCachePath());
    EXPECT_TRUE(pngBack.hasAlphaChannel());
    EXPECT_EQ(pngBack.size(), QSize(512, 256));
    TScanItem *doc = t.Add("/docs", "d.pdf", 10);
    EXPECT_TRUE(doc->GetThumbnailCachePath().startsWith(GetCacheFolder("THUMB/Other") + '/'));
    EXPECT_EQ(GetTextKeyHex("", true).size(), 32);
}

} // namespace
