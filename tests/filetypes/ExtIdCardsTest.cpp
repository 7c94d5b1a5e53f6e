#include "filetypes/IdCards.h"
#include "startup/Folders.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

namespace {

// A fixed list of the system's extension kinds, in the order the system enumerates them.
class FakePerceivedTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> entries;
    QList<TPerceivedTypeEntry> Enumerate() const override { return entries; }
};

QString Text(const ExtIdCard &c) {
    QString t;
    return ExtIdCardToText(t, c);
}

// A table built from the given system list and settings, with an empty settings store.
struct Table {
    qbtest::TempDir dir;
    platform::TRegistryStore store{dir.file("settings.reg")};
    std::unique_ptr<TExtIdCards> cards;
    Table(const FakePerceivedTypes &fake, const TExtIdCardsSettings &s = TExtIdCardsSettings()) {
        cards = std::make_unique<TExtIdCards>(s, &fake, &store);
    }
};

TEST(ExtIdCards, LookUpsByExtensionAndPath) {
    FakePerceivedTypes none;
    Table t(none);
    const TExtIdCards &c = *t.cards;
    const ExtIdCard *noneCard = c.CardOfKey("NONE");
    const ExtIdCard *jpeg = c.CardOfKey(".jpg");
    const ExtIdCard *png = c.CardOfKey(".png");
    ASSERT_TRUE(noneCard && jpeg && png);
    struct Case {
        QString text;
        const ExtIdCard *card;
        bool found;
        int8_t ft;
        uint16_t ff;
    };
    const Case cases[] = {
        {"", noneCard, false, 6, 0},
        {"/photos/no-extension", noneCard, false, 6, 0},
        {"/photos/dir.d/file", noneCard, false, 6, 0}, // the only dot is in a folder name
        {"/photos/IMG.JPG", noneCard, false, 6, 0},    // keys are case-sensitive
        {"/photos/img.jpg", jpeg, true, 1, 0x1001},
        {"img.tar.png", png, true, 1, 0x1002},
        {".png", png, true, 1, 0x1002},
        {"./photos/img.jpg", noneCard, false, 6, 0}, // a text starting with "." is the key
        {".", noneCard, false, 6, 0},
        {"file.", noneCard, false, 6, 0},
        {"IMAGE", noneCard, false, 6, 0}, // family cards are not reached
        {"/a/archive.zip\\inner/pic.png", png, true, 1, 0x1002},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        bool found = !k.found;
        EXPECT_EQ(c.Find(k.text, &found), k.card);
        EXPECT_EQ(found, k.found);
        EXPECT_EQ(c.GetFT(k.text), k.ft);
        EXPECT_EQ(c.GetFF(k.text), k.ff);
    }
    EXPECT_EQ(c.Find("a.jpg"), c.Find("b.jpg"));
}

TEST(ExtIdCards, BuiltInCards) {
    FakePerceivedTypes none;
    Table t(none);
    const TExtIdCards &c = *t.cards;
    EXPECT_EQ(Text(*c.Find(".png")),
              "FT=1\tFF=4098\tSFF=0\tExcluded=0\tTransparent=1\tMetadata=0\tCodecViewer=1\t"
              "CodecInfo=1\tCodecHash=1\tCodecThumb=1\t");
    EXPECT_EQ(Text(*c.Find(".wma")),
              "FT=3\tFF=16388\tSFF=0\tExcluded=0\tTransparent=0\tMetadata=4096\t"
              "CodecViewer=16384\tCodecInfo=0\tCodecHash=1024\tCodecThumb=16384\t");
    EXPECT_EQ(Text(*c.CardOfKey("VIDEO")),
              "FT=2\tFF=8192\tSFF=0\tExcluded=0\tTransparent=0\tMetadata=0\t"
              "CodecViewer=0\tCodecInfo=0\tCodecHash=0\tCodecThumb=8192\t");
    EXPECT_EQ(c.CardOfKey("FOLDER")->FF, 0x8000);
    // Every built-in media card admits the sampled hash except .bmp and .wav.
    const char *const sampled[] = {".jpg", ".jxl", ".psd", ".heic", ".raw", ".nef",
                                   ".mkv", ".asf", ".ogg", ".wma",  ".amr"};
    for (const char *ext : sampled) EXPECT_EQ(c.Find(QString::fromLatin1(ext))->Crc3, 1) << ext;
    EXPECT_EQ(c.Find(".bmp")->Crc3, 0);
    EXPECT_EQ(c.Find(".wav")->Crc3, 0);
    EXPECT_EQ(c.Find(".crw")->CodecThumb, CodecShell);
    EXPECT_EQ(c.Find(".arw")->CodecThumb, CodecRaw);
    EXPECT_EQ(c.Find(".dcr")->Metadata, 0u);
    // .heic: libheif for every use on current systems; the imaging component and the shell
    // thumbnail on older ones.
    EXPECT_EQ(c.Find(".heic")->CodecInfo, CodecHeif);
    EXPECT_EQ(c.Find(".heif")->CodecThumb, CodecHeif);
    TExtIdCardsSettings old = TExtIdCardsSettings();
    old.WindowsVersionCode = 2049;
    Table o(none, old);
    EXPECT_EQ(o.cards->Find(".heic")->CodecViewer, CodecWic);
    EXPECT_EQ(o.cards->Find(".heic")->CodecThumb, CodecShell);
}

TEST(ExtIdCards, PerceivedTypesOfTheSystem) {
    FakePerceivedTypes sys;
    sys.entries = {
        {"*", "image", true},    // names before the run of extensions are not looked at
        {".ABC", "Image", true}, // any case
        {".aud", "AUDIO", true},      {".jpg", "image", true},       {".notes", "text", true},
        {".odd", "", false},     // a value that is not text at all: skipped, not fatal
        {".vvv", "video", true}, // excluded by VideoDarkExt
        {".zip", "compressed", true}, {"Class.Name", "image", true}, // the run has ended
        {".late", "image", true},
    };
    TExtIdCardsSettings s = TExtIdCardsSettings();
    s.VideoDarkExt = ".vvv|";
    s.ImageDarkExt = ".jpg|";
    Table t(sys, s);
    const TExtIdCards &c = *t.cards;
    bool found = false;
    const ExtIdCard *abc = c.Find(".abc", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(*abc, *c.CardOfKey("IMAGE"));
    EXPECT_EQ(c.Find(".aud")->FT, FtAudio);
    EXPECT_EQ(c.Find(".notes")->FT, FtText);
    EXPECT_EQ(c.Find(".jpg")->FF, FfJpeg); // the built-in card wins over the exclusion
    for (const char *unknown : {".odd", ".vvv", ".zip", ".late", ".ABC"}) {
        c.Find(QString::fromLatin1(unknown), &found);
        EXPECT_FALSE(found) << unknown;
    }
    // The built-in family lists make these known whatever the system says.
    EXPECT_EQ(*c.Find(".mpeg"), *c.CardOfKey("VIDEO"));
    EXPECT_EQ(*c.Find(".3g2"), *c.CardOfKey("VIDEO"));
    EXPECT_EQ(c.Find(".pdf")->FT, FtDoc);
    EXPECT_EQ(c.Find(".xlsx")->FT, FtDoc);
}

// Exclusion lists name whole items: ".rmvb|" leaves ".rm" alone on both paths, and a last item
// without its "|" still counts.
TEST(ExtIdCards, ExclusionListsCompareWholeItems) {
    EXPECT_TRUE(ExtListContains(u".mid|.midi|", u".midi"));
    EXPECT_TRUE(ExtListContains(u".mid|.midi", u".midi"));
    EXPECT_FALSE(ExtListContains(u".midi|", u".mid"));
    EXPECT_FALSE(ExtListContains(u".tiff|", u".tif"));
    EXPECT_FALSE(ExtListContains(u"", u""));
    EXPECT_FALSE(ExtListContains(u"||", u""));

    FakePerceivedTypes sys;
    sys.entries = {{".ab", "video", true}, {".abc", "video", true}, {".rm", "video", true}};
    TExtIdCardsSettings s = TExtIdCardsSettings();
    s.VideoDarkExt = ".abc|.rmvb|.webm";
    Table t(sys, s);
    bool found = false;
    for (const char *kept : {".ab", ".rm", ".mpg"}) {
        t.cards->Find(QString::fromLatin1(kept), &found);
        EXPECT_TRUE(found) << kept;
    }
    for (const char *gone : {".abc", ".rmvb", ".webm"}) {
        t.cards->Find(QString::fromLatin1(gone), &found);
        EXPECT_FALSE(found) << gone;
    }
}

TEST(ExtIdCards, SharedMimeDatabaseGivesTheSystemKinds) {
    qbtest::TempDir dir;
    platform::TRegistryStore store(dir.file("settings.reg"));
    const TMimePerceivedTypes mime;
    const QList<TPerceivedTypeEntry> entries = mime.Enumerate();
    ASSERT_FALSE(entries.isEmpty());
    for (qsizetype i = 1; i < entries.size(); ++i) ASSERT_LT(entries[i - 1].Name, entries[i].Name);
    TExtIdCards c(TExtIdCardsSettings(), &mime, &store);
    EXPECT_EQ(c.GetFT(u"notes.txt"), FtText);
    EXPECT_EQ(c.GetFT(u"scan.xcf"), FtImage); // an image type only the system knows
    EXPECT_EQ(c.GetFT(u"letter.odt"), FtDoc);
    EXPECT_EQ(c.GetFT(u"song.aiff"), FtAudio);
    EXPECT_EQ(c.GetFT(u"clip.mpeg"), FtVideo);
    EXPECT_EQ(c.GetFT(u"pack.zip"), FtNone);
    EXPECT_EQ(c.GetFT(u"image.dib"), FtNone); // named by the default image exclusion list
}

// The database's answer is kept in the cache folder and read back while the database's files
// stay as they were; a kept answer of another stamp, or a cut one, is never used.
TEST(ExtIdCards, KeptMimeAnswerIsUsedOnlyWhileItsStampHolds) {
    ASSERT_TRUE(QDir().mkpath(GetCacheFolder()));
    const QString kept = GetCacheFolder(QStringLiteral("MimeSuffixes.txt"));
    QFile::remove(kept);
    const QList<TPerceivedTypeEntry> truth = TMimePerceivedTypes::EnumerateDatabase();
    auto same = [&](const QList<TPerceivedTypeEntry> &got) {
        if (got.size() != truth.size()) return false;
        for (qsizetype i = 0; i < got.size(); ++i)
            if (got[i].Name != truth[i].Name || got[i].PerceivedType != truth[i].PerceivedType)
                return false;
        return true;
    };
    const TMimePerceivedTypes mime;
    EXPECT_TRUE(same(mime.Enumerate()));
    ASSERT_TRUE(QFileInfo::exists(kept));
    auto rewrite = [&](const std::function<void(QByteArray &)> &edit) {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        edit(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // Read back: a changed kept line shows.
    rewrite([](QByteArray &t) { t.replace(".xcf\timage", ".xcf\taudio"); });
    bool sawEdit = false;
    for (const TPerceivedTypeEntry &e : mime.Enumerate())
        if (e.Name == ".xcf") sawEdit = e.PerceivedType == "audio";
    EXPECT_TRUE(sawEdit);
    // Another stamp: the database is read again and the kept answer replaced.
    rewrite([](QByteArray &t) { t.prepend("x"); });
    EXPECT_TRUE(same(mime.Enumerate()));
    EXPECT_TRUE(same(mime.Enumerate()));
    // Cut short (a write that never ended): not used.
    rewrite([](QByteArray &t) { t.chop(10); });
    EXPECT_TRUE(same(mime.Enumerate()));
}

} // namespace
