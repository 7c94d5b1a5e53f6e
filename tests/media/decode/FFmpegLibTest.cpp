// The FFmpeg loader: sonames opened at run time, required and optional entry points, partial
// loads completed by a second call, and decoder objects refused without the libraries.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "core/ExceptionEx.h"
#include "media/decode/AVcodec.h"
#include "media/decode/FFmpegLib.h"
#include "media/decode/BitmapEx.h"
#include "media/decode/GetImage.h"
#include "media/decode/MediaFoundation.h"

#include <QImage>

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Leaves the table as the other tests expect it: everything loaded from the system.
struct RestoreTable {
    // The filter is cleared before the reload so every entry point is visible again; an empty path
    // loads from the system.
    ~RestoreTable() {
        SetEntryPointFilterForTests(nullptr);
        ResetFFmpegTableForTests();
        LoadRessources(QString());
    }
};

// Returns the first of the listed directories holding the soname, or an empty string if none does.
QString SystemLibrary(const QString &soname) {
    for (const char *dir :
         {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"}) {
        const QString path = QString::fromLatin1(dir) + u'/' + soname;
        if (QFile::exists(path)) return path;
    }
    return QString();
}

} // namespace

TEST(FFmpegLib, SystemLibrariesLoadWithOnlyTheOptionalEntryPointMissing) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    // The system libraries lack only this optional entry point, and the load still counts as
    // complete.
    EXPECT_EQ(MissingEntryPoints(), QStringList{QStringLiteral("av_packet_side_data_get")});
    const QStringList versions = LoadedLibraryVersions();
    // Five libraries; only the first and the fourth are checked for their major versions.
    ASSERT_EQ(versions.size(), 5);
    EXPECT_TRUE(versions[0].startsWith(QStringLiteral("57.")));
    EXPECT_TRUE(versions[3].startsWith(QStringLiteral("59.")));
    EXPECT_EQ(GetAvformatDllName(), QStringLiteral("libavformat.so.59"));
    EXPECT_NO_THROW(TAVcodec(nullptr, nullptr));
}

TEST(FFmpegLib, MissingRequiredEntryPointFailsTheLoadOptionalOneDoesNot) {
    // The destructor runs even when an assertion leaves the test early, so later tests find the
    // table loaded.
    RestoreTable restore;
    struct Case {
        bool (*hide)(const char *);
        bool fails;
    } cases[] = {
        {[](const char *n) { return std::strcmp(n, "av_dict_get") == 0; }, true},
        {[](const char *n) { return std::strcmp(n, "av_frame_make_writable") == 0; }, true},
        {[](const char *n) { return std::strcmp(n, "av_packet_side_data_get") == 0; }, false},
    };
    for (const Case &c : cases) {
        ResetFFmpegTableForTests();
        SetEntryPointFilterForTests(c.hide);
        // LoadRessources returns true when the load fails, so a hidden required entry point gives
        // true and the optional one false.
        EXPECT_EQ(LoadRessources(QString()), c.fails);
        // The filter stays set, so InstallAndLoadLib meets the same hidden entry point; it answers
        // 2 for failure and 0 for success.
        ResetFFmpegTableForTests();
        EXPECT_EQ(InstallAndLoadLib(), c.fails ? 2 : 0);
    }
}

TEST(FFmpegLib, SecondLoadCompletesOnlyWhatIsMissing) {
    RestoreTable restore;
    qbtest::TempDir dir;
    const QStringList names{GetAvutilDllName(), GetSwresampleDllName(), GetSwscaleDllName(),
                            GetAvcodecDllName(), GetAvformatDllName()};
    for (const QString &name : names)
        ASSERT_FALSE(SystemLibrary(name).isEmpty()) << qPrintable(name);
    ResetFFmpegTableForTests();
    // An empty folder: the check answers true and the load fails, so the table is not loaded and
    // making a decoder throws.
    EXPECT_TRUE(CheckExistDlls(dir.path()));
    EXPECT_TRUE(LoadRessources(dir.path()));
    EXPECT_FALSE(FFmpegLoaded());
    EXPECT_THROW(TAVcodec(nullptr, nullptr), ExceptionEx);

    // Links the first four libraries only; avformat stays missing, so the load still fails but
    // keeps those four handles.
    for (int i = 0; i < 4; ++i) QFile::link(SystemLibrary(names[i]), dir.file(names[i]));
    EXPECT_TRUE(CheckExistDlls(dir.path()));
    EXPECT_TRUE(LoadRessources(dir.path()));
    void *first[flCount];
    // A snapshot of the handles, compared after the second load.
    std::memcpy(first, gFF.Handle, sizeof(first));
    EXPECT_NE(first[flAvutil], nullptr);
    EXPECT_EQ(first[flAvformat], nullptr);

    QFile::link(SystemLibrary(names[4]), dir.file(names[4]));
    // With all five present the check answers false and the load succeeds.
    EXPECT_FALSE(CheckExistDlls(dir.path()));
    EXPECT_FALSE(LoadRessources(dir.path()));
    // The four handles are unchanged, so the second call opened only avformat.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gFF.Handle[i], first[i]);
    EXPECT_NE(gFF.Handle[flAvformat], nullptr);
}

// Libraries that open but lack a required entry point (another build under the same soname):
// the table is "not loaded", so no decoder object is made and every reader answers a failure
// instead of calling address 0.
TEST(FFmpegLib, LibrariesWithoutARequiredEntryPointAreNotLoaded) {
    RestoreTable restore;
    qbtest::TempDir dir;
    const QString png = dir.file(QStringLiteral("a.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(png));
    for (const char *hidden : {"avcodec_send_packet", "sws_scale", "av_read_frame"}) {
        // A captureless lambda is needed to turn into a function pointer, so the name it matches
        // lives in a static variable instead of a capture.
        static const char *gHidden;
        gHidden = hidden;
        ResetFFmpegTableForTests();
        SetEntryPointFilterForTests([](const char *n) { return std::strcmp(n, gHidden) == 0; });
        EXPECT_EQ(InstallAndLoadLib(), 2) << hidden;
        // All libraries opened, so the failure comes from the hidden entry point alone.
        for (void *handle : gFF.Handle) EXPECT_NE(handle, nullptr) << hidden;
        EXPECT_FALSE(FFmpegLoaded()) << hidden;
        EXPECT_THROW(TAVcodec(nullptr, nullptr), ExceptionEx) << hidden;
        TGetImageOptions o;
        o.LoaderCode = lcFFmpeg;
        TBitmapEx bitmap;
        // The FFmpeg loader must not answer 1 while the table is not loaded.
        EXPECT_NE(GetImage(png, nullptr, bitmap, &o).Status, 1) << hidden;
    }
}
