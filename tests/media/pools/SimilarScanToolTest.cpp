// The developer tool over generated media: "qbtool scan --mode similar" runs the real scan
// (identification, the scan's status machine, the three media pools) and prints the groups of
// each kind; later runs over the same data folder read the signature cache, take a copied
// file's rows from its twin and leave out a file that failed before. "qbtool sig decode",
// "sig file" and "sig info" show one file through a decoder, the file signature's route and the
// information step with its cache.
#include "SimilarMediaFolder.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTransform>

#include <gtest/gtest.h>

#include <zlib.h>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ToolRun {
    int ExitCode = -1;
    QString Out, Err;
};

ToolRun Qbtool(const QStringList &args, int timeoutMs = 240000) {
    ToolRun r;
    QProcess p;
    p.start(qbtest::BuiltProgram("qbtool"), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.Err = "timed out";
        return r;
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The groups under each "== kind" heading, as file names joined by ' ', groups joined by '|'.
std::map<QString, QString> GroupsPerKind(const QString &out) {
    std::map<QString, QStringList> groups;
    QString kind;
    QStringList current;
    auto close = [&] {
        if (!current.isEmpty()) groups[kind] << current.join(' ');
        current.clear();
    };
    for (const QString &line : out.split('\n')) {
        if (line.startsWith('/')) {
            current << line.mid(line.lastIndexOf('/') + 1);
            continue;
        }
        close();
        if (line.startsWith("== ")) kind = line.mid(3);
    }
    close();
    std::map<QString, QString> joined;
    for (const auto &[k, g] : groups) joined[k] = g.join('|');
    return joined;
}

// The run's log: the tool packs it into Logs.zip when it ends.
QString LogText(const QString &work) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {"-p", work + "/Logs.zip", "Logs.dat"});
    if (!unzip.waitForFinished(30000)) return QString();
    const QByteArray bytes = unzip.readAllStandardOutput();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                              bytes.size() / 2);
}

bool ToolAvailable(const char *name) {
    return !qbmediatest::RunProgram(QStringLiteral("sh"),
                                    {"-c", QStringLiteral("command -v %1").arg(name)})
                .isEmpty();
}

} // namespace

TEST(MediaScanTool, SimilarScanPrintsEachKindThenReusesTheCache) {
    if (!QFile::exists(qbtest::BuiltProgram("qbtool"))) GTEST_SKIP() << "qbtool not built";
    if (!qbmediatest::EnsureFFmpeg()) GTEST_SKIP() << "FFmpeg libraries not loaded";
    qbtest::TempDir media, work;
    ASSERT_TRUE(qbmediatest::WriteEditedPictures(media.file("pictures")));
    ASSERT_TRUE(qbmediatest::WriteVideosAndSounds(media.path()));
    qbtest::WriteFile(media.file("pictures/broken.jpg"),
                      QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(400, 'x'));
    const QStringList args{"scan",    media.path(), "--mode", "similar", "--sens",
                           "3",       "--threads",  "4",      "--data",  work.path()};
    const std::map<QString, QString> expected{
        {"images", "p1.jpg p1_half.jpg p1_q40.png|p2.jpg p2_half.jpg p2_q40.png|"
                   "p3.jpg p3_half.jpg p3_q40.png"},
        {"videos", "v1.mp4 v1_re.avi v1_trim.mp4|v2.mp4 v2_re.avi v2_trim.mp4|"
                   "v3.mp4 v3_re.avi v3_trim.mp4"},
        {"audio", "a1.mp3 a1.wav a1_48k.flac|a2.mp3 a2.wav a2_48k.flac|"
                  "a3.mp3 a3.wav a3_48k.flac"}};

    // A cold cache: every file is decoded, the broken picture fails.
    const ToolRun first = Qbtool(args);
    ASSERT_EQ(first.ExitCode, 0) << first.Err.toStdString() << first.Out.toStdString();
    EXPECT_EQ(GroupsPerKind(first.Out), expected) << first.Out.toStdString();
    EXPECT_TRUE(first.Out.contains("images: files 10, groups 3, status Ended\n"))
        << first.Out.toStdString();
    EXPECT_TRUE(first.Out.contains("videos: files 9, groups 3, status Ended\n"));
    EXPECT_TRUE(first.Out.contains("audio: files 9, groups 3, status Ended\n"));
    EXPECT_TRUE(first.Out.contains("decoded 27, from cache 0, copied from twin 0, failed 1\n"))
        << first.Out.toStdString();
    const QString log = LogText(work.path());
    // The image pool's start: its file count and four workers with their ids.
    EXPECT_TRUE(QRegularExpression("Starting GP\\(1\\) Scan\\. 10 files to scan\\. 4 thread\\(s\\) "
                                   "started:(\\r\\n\\t - 0x[0-9A-F]+){4}")
                    .match(log)
                    .hasMatch())
        << log.left(3000).toStdString();

    // The same folder again: nothing is decoded, the broken picture is left out for its
    // recorded failure, and the groups are the same.
    const ToolRun second = Qbtool(args);
    ASSERT_EQ(second.ExitCode, 0) << second.Err.toStdString();
    EXPECT_EQ(GroupsPerKind(second.Out), expected) << second.Out.toStdString();
    EXPECT_TRUE(second.Out.contains("decoded 0, from cache 27, copied from twin 0, failed 0\n"))
        << second.Out.toStdString();
    EXPECT_TRUE(QRegularExpression("File excluded \\(NotWorkable\\)![^\\n]*\\r\\n[^\\n]*broken\\.jpg"
                                   "[^\\r\\n]* Status=1")
                    .match(LogText(work.path()))
                    .hasMatch())
        << LogText(work.path()).right(3000).toStdString();

    // A copy of a picture takes its twin's rows instead of a decoding and joins its group.
    ASSERT_TRUE(QFile::copy(media.file("pictures/p1.jpg"), media.file("pictures/p1_copy.jpg")));
    const ToolRun third = Qbtool(args);
    ASSERT_EQ(third.ExitCode, 0) << third.Err.toStdString();
    EXPECT_TRUE(third.Out.contains("decoded 0, from cache 27, copied from twin 1, failed 0\n"))
        << third.Out.toStdString();
    EXPECT_TRUE(GroupsPerKind(third.Out)["images"].startsWith(
        "p1.jpg p1_copy.jpg p1_half.jpg p1_q40.png|"))
        << third.Out.toStdString();
}

// FFmpeg's own messages (swscale's "deprecated pixel format" for full-range MJPEG) go to the
// run's log, never to the terminal; and the video workers empty each item's own stripe folder
// instead of logging a failure for every video.
TEST(MediaScanTool, FFmpegMessagesGoToTheLogAndVideoWorkersLogNoStripeFailure) {
    if (!QFile::exists(qbtest::BuiltProgram("qbtool"))) GTEST_SKIP() << "qbtool not built";
    qbtest::TempDir media, work;
    for (const char *name : {"m1.avi", "m2.avi"})
        ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10",
                                            "-t", "4", "-c:v", "mjpeg", media.file(name)}));
    const ToolRun r = Qbtool({"scan", media.path(), "--mode", "similar", "--videos", "--threads",
                              "2", "--data", work.path()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(GroupsPerKind(r.Out)["videos"], "m1.avi m2.avi") << r.Out.toStdString();
    EXPECT_FALSE(r.Err.contains("deprecated pixel format")) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains("@ 0x")) << r.Err.toStdString();
    const QString log = LogText(work.path());
    EXPECT_TRUE(log.contains("FFmpeg: deprecated pixel format")) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains("DeleteDirContent failed")) << log.right(3000).toStdString();
}

// A FIFO where a media file is expected (a name that a scan found as a file, then swapped) is
// refused at once by every route that reads media: the Qt readers, libjpeg, libheif, FFmpeg and
// the information step; none waits for a writer.
TEST(MediaScanTool, EveryMediaRouteRefusesAFifoAtOnce) {
    if (!QFile::exists(qbtest::BuiltProgram("qbtool"))) GTEST_SKIP() << "qbtool not built";
    qbtest::TempDir dir;
    for (const char *name : {"f.jpg", "f.png", "f.gif", "f.bmp", "f.tif", "f.heic", "f.psd",
                             "f.mp4", "f.mp3"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(name)).constData(), 0600), 0) << name;
    const struct {
        QStringList args;
        bool fails; // false: the command reports the file's defaults instead
    } cases[] = {
        {{"thumb", "f.jpg"}, true},
        {{"media", "info", "f.mp4"}, true},
        {{"media", "sample", "f.mp4"}, true},
        {{"media", "audio", "f.mp3"}, true},
        {{"media", "tags", "f.mp3"}, true},
        {{"load", "f.jpg", "--code", "4"}, true},
        {{"load", "f.jpg", "--code", "8192"}, true},
        {{"load", "f.png", "--code", "16"}, true},
        {{"heif", "f.heic"}, true},
        {{"mediainfo", "f.mp4", "0x63801F00"}, false},
        {{"sig", "decode", "--decoder", "qt", "f.tif"}, true},
        {{"sig", "decode", "--decoder", "ffmpeg", "f.jpg"}, true},
        {{"sig", "decode", "--decoder", "heif", "f.heic"}, true},
    };
    QStringList infoAndFile;
    for (const char *name : {"f.jpg", "f.png", "f.gif", "f.bmp", "f.tif", "f.heic", "f.psd"})
        infoAndFile << name;
    std::vector<std::pair<QStringList, bool>> runs;
    for (const auto &c : cases) runs.push_back({c.args, c.fails});
    for (const QString &name : infoAndFile) {
        runs.push_back({{"sig", "info", name}, true});
        runs.push_back({{"sig", "file", name}, true});
    }
    // A route that waits for a writer never ends; one that refuses ends in well under a second
    // on a quiet machine. The limit is that far apart from both: a loaded machine running the
    // sanitizer builds took over 20 s for one start of the program.
    QProcess p;
    for (const auto &[args, fails] : runs) {
        SCOPED_TRACE(args.join(' ').toStdString());
        p.setWorkingDirectory(dir.path());
        p.start(qbtest::BuiltProgram("qbtool"), args);
        const bool finished = p.waitForFinished(90000);
        if (!finished) p.kill(), p.waitForFinished();
        EXPECT_TRUE(finished);
        if (finished && fails) EXPECT_NE(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }
}

// The media parameters of the scan reach its workers: each option changes what the scan finds.
// A picture whose edges were painted over joins its original only inside a margin; a grey copy
// that shares no index key with its original is found by the thorough search alone; a sound
// with a long tail stays apart when durations are compared; a picture whose EXIF thumbnail
// shows another picture is hashed from that thumbnail when thumbnails are allowed.
TEST(MediaScanTool, MediaParametersChangeWhatTheScanFinds) {
    if (!QFile::exists(qbtest::BuiltProgram("qbtool"))) GTEST_SKIP() << "qbtool not built";
    if (!ToolAvailable("convert") || !ToolAvailable("exiftool")) GTEST_SKIP() << "tools missing";
    qbtest::TempDir media;
    auto run = [](const QString &program, const QStringList &args) {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    const QString margin = media.file("margin"), thorough = media.file("thorough"),
                  sound = media.file("sound"), exif = media.file("exif");
    for (const QString &d : {margin, thorough, sound, exif}) QDir().mkpath(d);
    ASSERT_TRUE(run("convert", {"-size", "480x360", "-seed", "5", "plasma:fractal", margin + "/p.jpg"}));
    ASSERT_TRUE(run("convert", {margin + "/p.jpg", "-fill", "#ff00ff", "-draw",
                                "rectangle 0,0 479,45", "-draw", "rectangle 0,314 479,359",
                                "-draw", "rectangle 0,0 60,359", "-draw",
                                "rectangle 419,0 479,359", margin + "/framed.jpg"}));
    ASSERT_TRUE(run("convert", {"-size", "400x300", "-seed", "3", "plasma:fractal", "-blur",
                                "0x3", thorough + "/o.jpg"}));
    ASSERT_TRUE(run("convert", {thorough + "/o.jpg", "-colorspace", "Gray", thorough + "/g.jpg"}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i",
                                        "anoisesrc=seed=1:d=16,lowpass=f=1500,lowpass=f=1500",
                                        "-ar", "44100", sound + "/a.wav"}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "anoisesrc=seed=9:d=20,lowpass=f=1500",
                                        "-ar", "44100", media.file("tail.wav")}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-i", sound + "/a.wav", "-i", media.file("tail.wav"),
                                        "-filter_complex", "[0:a][1:a]concat=n=2:v=0:a=1",
                                        sound + "/a_long.wav"}));
    ASSERT_TRUE(run("convert", {"-size", "640x480", "-seed", "11", "plasma:fractal", "-blur",
                                "0x3", exif + "/main.jpg"}));
    ASSERT_TRUE(QFile::copy(exif + "/main.jpg", exif + "/plain.jpg"));
    ASSERT_TRUE(run("convert", {"-size", "640x480", "-seed", "12", "plasma:fractal", "-blur",
                                "0x3", exif + "/shown.jpg"}));
    ASSERT_TRUE(run("convert", {exif + "/shown.jpg", "-resize", "160x120", media.file("t.jpg")}));
    ASSERT_TRUE(run("exiftool", {"-q", "-overwrite_original", "-ThumbnailImage<=" + media.file("t.jpg"),
                                 "-Make=Acme", "-Model=X1", exif + "/main.jpg"}));
    const struct {
        QString folder;
        QStringList options;
        QString kind, groups;
    } cases[] = {
        {margin, {}, "images", ""},
        {margin, {"--margin", "20"}, "images", "framed.jpg p.jpg"},
        {margin, {"--margin", "20", "--margin-mode", "1"}, "images", "framed.jpg p.jpg"},
        {thorough, {}, "images", ""},
        {thorough, {"--thorough"}, "images", "g.jpg o.jpg"},
        {sound, {}, "audio", "a.wav a_long.wav"},
        {sound, {"--duration"}, "audio", ""},
        {exif, {}, "images", "main.jpg plain.jpg"},
        {exif, {"--exif-thumbnails"}, "images", "main.jpg shown.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.folder.mid(c.folder.lastIndexOf('/') + 1) + ' ' + c.options.join(' '))
                         .toStdString());
        const ToolRun r = Qbtool(QStringList{"scan", c.folder, "--mode", "similar", "--" + c.kind,
                                             "--threads", "2"} +
                                 c.options);
        ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        EXPECT_EQ(GroupsPerKind(r.Out)[c.kind], c.groups) << r.Out.toStdString();
    }
    // Out-of-range values are refused.
    EXPECT_EQ(Qbtool({"scan", margin, "--mode", "similar", "--margin", "50"}).ExitCode, 2);
    EXPECT_EQ(Qbtool({"scan", margin, "--mode", "similar", "--video-mode", "2"}).ExitCode, 2);
}

// One kind alone, and the options of the picture tests: a turned copy joins its original only
// with --rot, a mirrored one with --sym, a negative with --neg.
TEST(MediaScanTool, ImagesAloneWithTheRotationMirrorAndNegativeOptions) {
    if (!QFile::exists(qbtest::BuiltProgram("qbtool"))) GTEST_SKIP() << "qbtool not built";
    qbtest::TempDir media;
    ASSERT_TRUE(qbmediatest::WriteEditedPictures(media.path(), 2));
    QTransform quarter;
    quarter.rotate(90);
    ASSERT_TRUE(qbmediatest::ShapesPicture(1).transformed(quarter).save(media.file("p1_rot.jpg"),
                                                                        "JPG", 85));
    ASSERT_TRUE(qbmediatest::ShapesPicture(2).mirrored(true, false).save(
        media.file("p2_mirror.jpg"), "JPG", 85));
    QImage negative = qbmediatest::ShapesPicture(2);
    negative.invertPixels();
    ASSERT_TRUE(negative.save(media.file("p2_neg.jpg"), "JPG", 85));
    struct Case {
        QStringList options;
        QString images;
    } cases[] = {
        {{}, "p1.jpg p1_half.jpg p1_q40.png|p2.jpg p2_half.jpg p2_q40.png"},
        {{"--rot"}, "p1.jpg p1_half.jpg p1_q40.png p1_rot.jpg|p2.jpg p2_half.jpg p2_q40.png"},
        {{"--rot", "--sym"},
         "p1.jpg p1_half.jpg p1_q40.png p1_rot.jpg|p2.jpg p2_half.jpg p2_mirror.jpg p2_q40.png"},
        {{"--neg"}, "p1.jpg p1_half.jpg p1_q40.png|p2.jpg p2_half.jpg p2_neg.jpg p2_q40.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const ToolRun r = Qbtool(QStringList{"scan", media.path(), "--mode", "similar", "--images",
                                             "--threads", "2"} +
                                 c.options);
        ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        const std::map<QString, QString> groups = GroupsPerKind(r.Out);
        EXPECT_EQ(groups, (std::map<QString, QString>{{"images", c.images}}))
            << r.Out.toStdString();
        EXPECT_TRUE(r.Out.contains("videos: files 0")) << r.Out.toStdString();
    }
}

// One picture seen under several paths of a run: a location inside another (D and D/sub), a hard
// link and a symbolic link. No path of a file is called similar to another path of it, and the
// file shows in one group at most.
TEST(MediaScanTool, OneFileUnderSeveralPathsIsNeverSimilarToItself) {
    if (!QFile::exists(qbtest::BuiltProgram("qbtool"))) GTEST_SKIP() << "qbtool not built";
    qbtest::TempDir media;
    ASSERT_TRUE(qbmediatest::WriteEditedPictures(media.file("sub"), 2));
    QFile::remove(media.file("sub/p1_q40.png"));
    QFile::remove(media.file("sub/p2_half.jpg"));
    QFile::remove(media.file("sub/p2_q40.png"));
    // sub: p1.jpg with its half-size copy, p2.jpg alone; hard.jpg is p1.jpg, soft.jpg p2.jpg.
    const QByteArray r = QFile::encodeName(media.path());
    ASSERT_EQ(::link((r + "/sub/p1.jpg").constData(), (r + "/hard.jpg").constData()), 0);
    ASSERT_EQ(::symlink("sub/p2.jpg", (r + "/soft.jpg").constData()), 0);
    const ToolRun run = Qbtool({"scan", media.path(), media.file("sub"), "--mode", "similar",
                                "--images", "--threads", "2"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // 5 paths under the root and 3 again under sub.
    EXPECT_TRUE(run.Out.contains("images: files 8, groups 1, status Ended\n"))
        << run.Out.toStdString();
    const QString images = GroupsPerKind(run.Out)["images"];
    EXPECT_TRUE(images == "p1.jpg p1_half.jpg" || images == "hard.jpg p1_half.jpg")
        << run.Out.toStdString();
}

TEST(MediaScanTool, SigDecodeFileAndInfo) {
    if (!QFile::exists(qbtest::BuiltProgram("qbtool"))) GTEST_SKIP() << "qbtool not built";
    if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
    qbtest::TempDir dir;
    QImage rgba(64, 48, QImage::Format_ARGB32);
    rgba.fill(QColor(200, 40, 40, 128));
    ASSERT_TRUE(rgba.save(dir.file("rgba.png"), "PNG"));
    ASSERT_TRUE(qbmediatest::ShapesPicture(3, 400, 300).save(dir.file("o6.jpg"), "JPG", 85));
    ASSERT_FALSE(qbmediatest::RunProgram(
                     "exiftool", {"-q", "-overwrite_original", "-n", "-Orientation=6",
                                  dir.file("o6.jpg")})
                     .contains("Error"));
    // A PNG whose header declares 60000 × 60000 pixels over a few bytes of data.
    QByteArray bomb = [&] {
        QFile f(dir.file("rgba.png"));
        return f.open(QIODevice::ReadOnly) ? f.read(33) : QByteArray();
    }();
    ASSERT_EQ(bomb.size(), 33);
    for (int k : {16, 20}) {
        bomb[k] = 0, bomb[k + 1] = 0;
        bomb[k + 2] = char(60000 >> 8), bomb[k + 3] = char(60000 & 255);
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(bomb.constData() + 12), 17);
    for (int k = 0; k < 4; ++k) bomb[29 + k] = char(crc >> (24 - 8 * k));
    qbtest::WriteFile(dir.file("bomb.png"), bomb);

    struct Case {
        QStringList args;
        int exitCode;
        QStringList lines; // each must appear in the output
    } cases[] = {
        {{"sig", "decode", "--decoder", "png", dir.file("rgba.png")},
         0,
         {"image 64x48 bits 32", "grid 64x48 depth 24", "words "}},
        {{"sig", "decode", "--decoder", "jpeg", dir.file("o6.jpg"), "--angle", "270"},
         0,
         {"image 400x300 bits 24 angle 270", "grid 400x300 depth 24", "words "}},
        {{"sig", "decode", "--decoder", "png", dir.file("bomb.png")},
         1,
         {"failed: Bad image dimension!", "60000x60000\""}},
        {{"sig", "file", dir.file("o6.jpg"), "-v"}, 0, {"route File2HashMethod_LibAvCodec", "image 300x400 bits 24 angle 270"}},
        {{"sig", "info", dir.file("o6.jpg"), "--data", dir.file("data")},
         0,
         {"read from the file (file reads 1)", "16 orientation 6", "17 width 300",
          "18 height 400"}},
        {{"sig", "info", dir.file("o6.jpg"), "--data", dir.file("data")},
         0,
         {"from cache (file reads 0)", "16 orientation 6", "17 width 300"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = Qbtool(c.args, 60000);
        EXPECT_EQ(r.ExitCode, c.exitCode) << r.Err.toStdString();
        for (const QString &line : c.lines)
            EXPECT_TRUE(r.Out.contains(line)) << line.toStdString() << "\n" << r.Out.toStdString();
    }
}

// A 20 s sound is fingerprinted; a 5 s one is refused before any packet is read, and the tool
// says why instead of showing only "packets read 0".
TEST(MediaScanTool, MediaAudioTellsASoundTooShortForAFingerprint) {
    qbtest::TempDir dir;
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=seed=4:d=20", "-ar", "44100", dir.file("long.wav")}));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-i", dir.file("long.wav"), "-t", "5", dir.file("short.wav")}));
    const ToolRun longRun = Qbtool({"media", "audio", dir.file("long.wav")});
    EXPECT_EQ(longRun.ExitCode, 0) << longRun.Err.toStdString();
    EXPECT_TRUE(longRun.Out.contains("status 0,")) << longRun.Out.toStdString();
    EXPECT_TRUE(longRun.Out.contains("fingerprint ")) << longRun.Out.toStdString();
    EXPECT_FALSE(longRun.Out.contains("no fingerprint"));
    const ToolRun shortRun = Qbtool({"media", "audio", dir.file("short.wav")});
    EXPECT_TRUE(shortRun.Out.contains("status 99,")) << shortRun.Out.toStdString();
    EXPECT_TRUE(shortRun.Out.contains("duration 5000 ms")) << shortRun.Out.toStdString();
    EXPECT_TRUE(shortRun.Out.contains("no fingerprint: shorter than the 15000 ms a fingerprint needs\n"))
        << shortRun.Out.toStdString();
}

// "media audio" names the sample size stored in the file (not the 16-bit samples the fingerprint
// reads), and "compare" reads the media facts its information criteria compare.
TEST(MediaScanTool, AudioSampleSizeAndCompareMediaFactsAreTheFiles) {
    if (!QFile::exists(qbtest::BuiltProgram("qbtool"))) GTEST_SKIP() << "qbtool not built";
    if (!ToolAvailable("sox") || !ToolAvailable("convert")) GTEST_SKIP() << "tools missing";
    qbtest::TempDir dir;
    const struct {
        const char *name;
        const char *bits;
        const char *bytes;
    } sounds[] = {{"s16.wav", "16", "2 bytes per sample"},
                  {"s24.wav", "24", "3 bytes per sample"},
                  {"s32.wav", "32", "4 bytes per sample"},
                  {"s24.flac", "24", "3 bytes per sample"}};
    for (const auto &s : sounds) {
        SCOPED_TRACE(s.name);
        QProcess sox;
        sox.start("sox", {"-n", "-r", "44100", "-c", "1", "-b", s.bits, dir.file(s.name), "synth",
                          "3", "sine", "440"});
        ASSERT_TRUE(sox.waitForFinished(60000) && sox.exitCode() == 0);
        const ToolRun r = Qbtool({"media", "audio", dir.file(s.name), "--info"});
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.contains(s.bytes)) << r.Out.toStdString();
    }

    for (const char *picture : {"40x30 xc:teal a.png", "80x30 xc:teal wide.png",
                                "40x30 xc:red same.png"}) {
        const QStringList words = QString::fromLatin1(picture).split(' ');
        QProcess convert;
        convert.start("convert", {"-size", words[0], words[1], dir.file(words[2])});
        ASSERT_TRUE(convert.waitForFinished(60000) && convert.exitCode() == 0) << picture;
    }
    const struct {
        const char *other;
        const char *information;
    } pairs[] = {{"wide.png", "information:     no"}, {"same.png", "information:     yes"}};
    for (const auto &p : pairs) {
        const ToolRun r = Qbtool({"compare", dir.file("a.png"), dir.file(p.other), "mode=1",
                                  "image.dimension=1"});
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.contains(p.information)) << p.other << '\n' << r.Out.toStdString();
    }
}
