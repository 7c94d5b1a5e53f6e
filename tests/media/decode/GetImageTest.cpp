// Image loading for display by every decoder code of the file-type cards, the JPEG scale
// choice, the embedded preview (and the cameras whose previews are not used), and the
// fall-backs: a damaged JPEG shows its preview, code 512 goes preview, desktop thumbnail,
// image reader.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "media/decode/BitmapEx.h"
#include "media/decode/GetImage.h"
#include "media/decode/Heif.h"
#include "media/decode/ShellThumbnail.h"
#include "settings/GlobalSettings.h"

#include <QImage>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Draws a solid picture with a yellow top-left quadrant and saves it at quality 90; with alpha the
// fill has alpha 100, so the PNG carries partial transparency. An empty string means the save
// failed.
QString Save(const qbtest::TempDir &dir, const QString &name, int w, int h, const char *format,
             bool alpha = false) {
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(200, 40, 40, 100) : QColor(40, 120, 200));
    QPainter(&image).fillRect(0, 0, w / 2, h / 2, Qt::yellow);
    const QString path = dir.file(name);
    return image.save(path, format, 90) ? path : QString();
}

// A JPEG with a 160 x 120 EXIF thumbnail and the given camera.
QString JpegWithPreview(const qbtest::TempDir &dir, const QString &name, const QString &model) {
    const QString main = Save(dir, name, 1600, 1200, "JPG");
    // The 160 x 120 file becomes the EXIF thumbnail, with make Acme and the given model; FallBacks
    // lists the camera as Acme:X1.
    const QString thumb = Save(dir, name + QStringLiteral(".thumb.jpg"), 160, 120, "JPG");
    const QString out = qbmediatest::RunProgram(
        QStringLiteral("exiftool"),
        {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Make=Acme"),
         QStringLiteral("-Model=") + model, QStringLiteral("-ThumbnailImage<=") + thumb, main});
    // The result rests only on the main file existing; exiftool's output is not examined.
    return QFile::exists(main) ? main : QString();
}

// Only the loader code is set; every other option keeps the TGetImageOptions default.
TGetImageOptions Code(int32_t code) {
    TGetImageOptions o;
    o.LoaderCode = code;
    return o;
}

} // namespace

// The cases pick the largest of 8, 4, 2 and 1 whose reduced size still meets both minimums: 4000 /
// 8 = 500 is at least 100; 500 is below 600, so 4 gives 1000; 1000 is below 1500, so 2 gives 2000
// x 1500; 2000 is below 2500, so the full size is used.
TEST(GetImage, JpegScaleChoice) {
    EXPECT_EQ(ChooseJpegScale(4000, 3000, 100, 100), 8);
    EXPECT_EQ(ChooseJpegScale(4000, 3000, 600, 100), 4);
    EXPECT_EQ(ChooseJpegScale(4000, 3000, 1500, 1000), 2);
    EXPECT_EQ(ChooseJpegScale(4000, 3000, 2500, 100), 1);
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString jpeg = Save(dir, QStringLiteral("big.jpg"), 4000, 3000, "JPG");
    // The decoded scan sizes follow the chosen scale: 4000 x 3000 / 8 = 500 x 375 and / 4 = 1000 x
    // 750.
    for (auto [minWidth, w, h] : {std::tuple{100, 500, 375}, std::tuple{600, 1000, 750}}) {
        TGetImageOptions o = Code(lcJpeg);
        o.PreviewFallback = false;
        o.JpegFlags = 1;
        o.MinWidth = minWidth, o.MinHeight = 100;
        TBitmapEx b;
        const TGetImageResult r = GetImage(jpeg, nullptr, b, &o);
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(b.ScanWidth, w);
        EXPECT_EQ(b.ScanHeight, h);
    }
}

TEST(GetImage, EveryDecoderCode) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    ASSERT_EQ(Heif::LoadRessources(), 0);
    qbtest::TempDir dir;
    const QString png = Save(dir, QStringLiteral("a.png"), 120, 80, "PNG", true);
    const QString bmp = Save(dir, QStringLiteral("a.bmp"), 120, 80, "BMP");
    const QString jpeg = Save(dir, QStringLiteral("a.jpg"), 120, 80, "JPG");
    const QString preview = JpegWithPreview(dir, QStringLiteral("p.jpg"), QStringLiteral("X1"));
    ASSERT_FALSE(preview.isEmpty());
    static const char gifBytes[] = "GIF89a\x02\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
                                   ",\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x0a\x00;";
    const QString gif = dir.file(QStringLiteral("a.gif"));
    // sizeof counts the literal's terminating zero, which is dropped from the written file.
    qbtest::WriteFile(gif, QByteArray(gifBytes, sizeof(gifBytes) - 1));
    const QString heic = dir.file(QStringLiteral("a.heic"));
    // RunProgram's result is ignored; the assert on the file is the check that ImageMagick's
    // convert wrote the HEIC.
    qbmediatest::RunProgram(QStringLiteral("convert"), {png, heic});
    ASSERT_TRUE(QFile::exists(heic));

    struct Case {
        int32_t code;
        QString path;
        int status, width, height;
    } cases[] = {
        {lcPngAlpha, png, 1, 120, 80},
        {lcGraphic, bmp, 1, 120, 80},
        {lcJpeg, jpeg, 1, 120, 80},
        {lcGif, gif, 1, 2, 1},
        {lcWic, png, 1, 120, 80},
        {lcWicPreview, preview, 1, 1600, 1200},
        {lcExifPreview, preview, 1, 1600, 1200},
        {lcExifPreview, jpeg, 2, 0, 0},
        {lcHeif, heic, 1, 120, 80},
        {lcFFmpeg, png, 1, 120, 80},
        {lcShellThumbnail, jpeg, 3, 0, 0},
        {lcPngAlpha, jpeg, 3, 0, 0},
        {3, png, 0, 0, 0},
    };
    // Status 1 comes with the picture's size. The table expects 2 from lcExifPreview on a JPEG
    // without a preview, 3 when lcShellThumbnail finds no thumbnail or the PNG loader gets a JPEG,
    // and 0 for the bare code 3.
    for (const Case &c : cases) {
        TGetImageOptions o = Code(c.code);
        TBitmapEx b;
        const TGetImageResult r = GetImage(c.path, nullptr, b, &o);
        EXPECT_EQ(r.Status, c.status) << c.code << " " << qPrintable(c.path);
        EXPECT_EQ(r.Width, c.width) << c.code;
        EXPECT_EQ(r.Height, c.height) << c.code;
        // Width and height are 0 whenever loading fails, so the scan width is checked only on
        // success.
        if (c.status == 1) {
            EXPECT_GT(b.ScanWidth, 0) << c.code;
        }
    }
    // The preview is delivered in its own size while the result names the main picture's.
    TBitmapEx b;
    TGetImageOptions o = Code(lcExifPreview);
    GetImage(preview, nullptr, b, &o);
    EXPECT_EQ(b.ScanWidth, 160);
}

TEST(GetImage, FallBacks) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString preview = JpegWithPreview(dir, QStringLiteral("p.jpg"), QStringLiteral("X1"));
    // A damaged JPEG whose preview is intact shows the preview.
    QByteArray data = qbtest::ReadFile(preview);
    const QString damaged = dir.file(QStringLiteral("damaged.jpg"));
    // Two thirds of the bytes keep the EXIF block, which precedes the image data in a JPEG, but
    // cut the main picture short.
    qbtest::WriteFile(damaged, data.left(data.size() * 2 / 3));
    TGetImageOptions o = Code(lcJpeg);
    // With PreviewFirst off the main picture is tried first, and the preview is reached only after
    // it fails.
    o.PreviewFirst = false;
    TBitmapEx b;
    TGetImageResult r = GetImage(damaged, nullptr, b, &o);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(b.ScanWidth, 160);
    // A listed camera never delivers its preview: the JPEG itself is loaded.
    GlobalSettings.Misc.ETDMM = QStringLiteral("Panasonic:DMC-FX12|Acme:X1|");
    o = Code(lcExifPreview);
    // A listed camera reports 2, as a JPEG with no preview does.
    EXPECT_EQ(GetImage(preview, nullptr, b, &o).Status, 2);
    o = Code(lcJpeg);
    r = GetImage(preview, nullptr, b, &o);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(b.ScanWidth, 1600);
    // The global list is cleared so later tests see no listed cameras.
    GlobalSettings.Misc.ETDMM = QString();

    // Code 512: no preview, then the desktop thumbnail, then the image reader.
    const QString plain = Save(dir, QStringLiteral("plain.png"), 300, 200, "PNG");
    // The PNG has no preview and no cached thumbnail exists yet, so only the image reader can
    // answer.
    o = Code(lcPreviewShellWic);
    r = GetImage(plain, nullptr, b, &o);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(b.ScanWidth, 300); // the image reader
    struct stat st;
    ASSERT_EQ(stat(plain.toLocal8Bit().constData(), &st), 0);
    QImage thumb(128, 85, QImage::Format_RGB32);
    thumb.fill(Qt::green);
    // The keys follow the freedesktop thumbnail standard; the MTime is the file's own, so the
    // thumbnail counts as current for it.
    thumb.setText(QStringLiteral("Thumb::MTime"), QString::number(st.st_mtime));
    thumb.setText(QStringLiteral("Thumb::Image::Width"), QStringLiteral("300"));
    thumb.setText(QStringLiteral("Thumb::Image::Height"), QStringLiteral("200"));
    const QString cached = ThumbnailCachePath(plain, QStringLiteral("xx-large"));
    qbtest::WriteFile(cached, QByteArray());
    ASSERT_TRUE(thumb.save(cached, "PNG"));
    r = GetImage(plain, nullptr, b, &o);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(b.ScanWidth, 128); // the desktop's thumbnail
    // The bitmap is the 128-pixel thumbnail, while r.Width comes from the Thumb::Image::Width
    // text.
    EXPECT_EQ(r.Width, 300);     // the size it records for the file
    EXPECT_EQ(r.PictureAngle, 0);
    o = Code(lcShellThumbnail);
    // lcShellThumbnail now finds the cached thumbnail and returns 1, where the table's JPEG
    // without one gave 3.
    EXPECT_EQ(GetImage(plain, nullptr, b, &o).Status, 1);
}
