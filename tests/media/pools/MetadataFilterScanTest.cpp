// The metadata reader the program installs with the media pools, seen through the scan page's
// filters: JPEGs tagged by exiftool with a camera model, a date taken and a position are made
// into scan items the way a scan makes them, and a filter keeps exactly the files it names.
#include "media/pools/SimilarScan.h"

#include "../../scan/ScanTestEnv.h"
#include "filetypes/IdCards.h"
#include "platform/Registry.h"
#include "scan/Scan.h"
#include "scan/ScanHooks.h"
#include "scan/ScanItem.h"
#include "scan/ScanPageState.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace nsScan;

namespace metadatafilterscantest {

// Enumerate returns an empty list, so the TExtIdCards built in SetUp get no perceived-type entries
// from this source.
class PhotoTestNoSystemTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override { return {}; }
};

struct Photo {
    // An empty string leaves that tag out, because SetUpTestSuite only adds an exiftool argument
    // when the first character is not the terminator.
    const char *name, *model, *taken, *gps; // gps: "lat,lon" or empty
};
// canon1 and nikon1 share a date taken to the second, and canon2 falls two days after them.
// plain.jpg gets no exiftool run at all.
const Photo kTaggedPhotos[] = {
    {"canon1.jpg", "Canon EOS 5D", "2021:06:05 14:30:15", "48.8584,2.2945"},
    {"canon2.jpg", "Canon EOS 5D", "2021:06:07 09:00:00", ""},
    {"nikon1.jpg", "NIKON D750", "2021:06:05 14:30:15", "40.6892,-74.0445"},
    {"nikon2.jpg", "NIKON D750", "2019:01:01 00:00:00", ""},
    {"plain.jpg", "", "", ""}, // no metadata at all
};

class MetadataFilterScan : public ::testing::Test {
protected:
    // The files are built once for the whole suite. Any missing tool or failing command returns
    // before ready_ is set, so every test of the suite skips rather than checking half-tagged
    // files.
    static void SetUpTestSuite() {
        const QString convert = QStandardPaths::findExecutable("convert");
        const QString exiftool = QStandardPaths::findExecutable("exiftool");
        if (convert.isEmpty() || exiftool.isEmpty()) return;
        dir_ = new qbtest::TempDir;
        for (const Photo &p : kTaggedPhotos) {
            const QString path = dir_->file(QString::fromLatin1(p.name));
            int status = -1;
            // Each picture is a 64x48 gradient, and a nonzero status stops the setup with ready_
            // still false.
            qbtest::CaptureOutput(convert, {"-size", "64x48", "gradient:red-blue", path}, &status);
            if (status != 0) return;
            QStringList args{"-q", "-overwrite_original"};
            if (*p.model) args << QStringLiteral("-Model=%1").arg(QString::fromLatin1(p.model));
            if (*p.taken)
                args << QStringLiteral("-DateTimeOriginal=%1").arg(QString::fromLatin1(p.taken));
            // The reference letters come from the signs. "48.8584,2.2945" gives N and E, while
            // "40.6892,-74.0445" gives N and W.
            if (*p.gps) {
                const QStringList at = QString::fromLatin1(p.gps).split(',');
                // The EXIF reader takes a position only together with its altitude.
                args << "-GPSLatitude=" + at[0] << "-GPSLongitude=" + at[1] << "-GPSAltitude=35"
                     << QStringLiteral("-GPSLatitudeRef=%1").arg(at[0].startsWith('-') ? "S" : "N")
                     << QStringLiteral("-GPSLongitudeRef=%1")
                            .arg(at[1].startsWith('-') ? "W" : "E");
            }
            // Only "-q" and "-overwrite_original" make a size of 2, so a photo with no tag at all,
            // such as plain.jpg, is left as convert wrote it.
            if (args.size() > 2) {
                qbtest::CaptureOutput(exiftool, args << path, &status);
                if (status != 0) return;
            }
        }
        // This is reached only after every photo was made and tagged.
        ready_ = true;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // The fresh id cards replace gExtIdCards, and the hooks and factory are saved before
    // InstallMediaPools overwrites them. TearDown puts all three back.
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "convert or exiftool missing or failing";
        cards_ = std::make_unique<TExtIdCards>(TExtIdCardsSettings(), &types_, nullptr);
        savedCards_ = std::exchange(gExtIdCards, cards_.get());
        savedHooks_ = gScanMediaHooks;
        savedFactory_ = gMediaPoolFactory;
        InstallMediaPools(); // what the program installs at its start
    }
    void TearDown() override {
        // A skipped SetUp swapped nothing, so restoring here would write the empty saved values
        // over the globals.
        if (!cards_) return;
        gScanMediaHooks = savedHooks_;
        gMediaPoolFactory = savedFactory_;
        gExtIdCards = savedCards_;
    }

    // The files of kTaggedPhotos a scan with these image filter controls keeps.
    QStringList Kept(const std::vector<std::pair<const char *, QString>> &controls) {
        // The page asks for images only, and each control is stored under its name in MediaFilt
        // for BuildScanCriteria to read.
        TScanPageState page;
        page.Mode = 2;
        page.Images = true;
        page.Videos = page.Audios = false;
        for (const auto &[name, value] : controls) page.MediaFilt.insert(QLatin1String(name), value);
        scantest::TestScan scan({}, 1);
        scan.scan.Criteria = BuildScanCriteria(page);
        QStringList kept;
        for (const Photo &p : kTaggedPhotos) {
            // A null item or one marked dsExcluded is dropped. Names are collected in table order,
            // so the comparison with each case's list is order-sensitive.
            const TScanItem *item = scan.AddFile(dir_->file(QString::fromLatin1(p.name)));
            if (item && item->Row.Status != dsExcluded) kept << QString::fromLatin1(p.name);
        }
        return kept;
    }

    // Static, so the files made by SetUpTestSuite are shared by every test of the suite until
    // TearDownTestSuite.
    static inline qbtest::TempDir *dir_ = nullptr;
    static inline bool ready_ = false;
    PhotoTestNoSystemTypes types_;
    std::unique_ptr<TExtIdCards> cards_;
    TExtIdCards *savedCards_ = nullptr;
    TScanMediaHooks savedHooks_;
    TMediaPoolFactory savedFactory_;
};

TEST_F(MetadataFilterScan, CameraDateAndPositionFiltersKeepExactlyTheirFiles) {
    scantest::TestDb db;
    const struct {
        const char *what;
        std::vector<std::pair<const char *, QString>> controls;
        QStringList kept;
    } cases[] = {
        {"no filter", {}, {"canon1.jpg", "canon2.jpg", "nikon1.jpg", "nikon2.jpg", "plain.jpg"}},
        {"camera model by wildcards",
         {{"cbFiltImageMetadataDeviceName", "1"}, {"eFiltImageMetadataDeviceName", "Canon*"}},
         {"canon1.jpg", "canon2.jpg"}},
        {"camera model, two letters off",
         {{"cbFiltImageMetadataDeviceName", "1"},
          {"eFiltImageMetadataDeviceName", "NIKON D700"},
          {"eFiltImageMetadataDeviceNameDelta", "2"}},
         {"nikon1.jpg", "nikon2.jpg"}},
        {"date taken to the second",
         {{"cbFiltImageMetadataDateTime", "1"},
          {"dtpFiltImageMetadataDateTime", "2021-06-05T14:30:15"},
          {"eFiltImageMetadataDateTimeDelta", "0"}},
         {"canon1.jpg", "nikon1.jpg"}},
        {"date taken within 2 days",
         {{"cbFiltImageMetadataDateTime", "1"},
          {"dtpFiltImageMetadataDateTime", "2021-06-06T00:00:00"},
          {"eFiltImageMetadataDateTimeDelta", "2"},
          {"cmbFiltImageMetadataDateTimeDelta", "3"}},
         {"canon1.jpg", "canon2.jpg", "nikon1.jpg"}},
        {"day taken",
         {{"cbFiltImageMetadataDay", "1"}, {"dtpFiltImageMetadataDay", "2019-01-01T00:00:00"}},
         {"nikon2.jpg"}},
        {"position within 5 km",
         {{"cbFiltImageMetadataGPS", "1"},
          {"eFiltImageMetadataGPS", "48.86, 2.30"},
          {"eFiltImageMetadataGPSDelta", "5"},
          {"cmbFiltImageMetadataGPSDelta", "1"}},
         {"canon1.jpg"}},
    };
    // Twice: the second round reads what the first stored in the signature cache.
    for (int round = 0; round < 2; ++round)
        for (const auto &c : cases) {
            // The trace names the case and the round, so a failure shows whether a fresh read or a
            // cached one went wrong.
            SCOPED_TRACE(std::string(c.what) + (round ? " (from the cache)" : ""));
            EXPECT_EQ(c.kept, Kept(c.controls));
        }
}

} // namespace metadatafilterscantest
