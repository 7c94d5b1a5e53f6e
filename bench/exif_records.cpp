// EXIF records read per second: 2,000 photo-sized JPEGs with a camera's EXIF block (GPS, date,
// exposure, a thumbnail), each read into a media information record as the metadata side grid
// asks for it, beside `exiftool -fast2` (and `exiv2` when installed) on the same files in the
// same run. The files are made once with ImageMagick and exiftool in $TMPDIR and removed at the
// end. Usage: bench_exif_records [COUNT]
#include "filetypes/IdCards.h"
#include "media/metadata/Exif.h"
#include "media/metadata/MediaInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

bool Run(const QString &program, const QStringList &args, QByteArray *output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     p.readAllStandardError().constData());
        return false;
    }
    if (output) *output = p.readAllStandardOutput();
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    if (QStandardPaths::findExecutable("convert").isEmpty() ||
        QStandardPaths::findExecutable("exiftool").isEmpty()) {
        std::fprintf(stderr, "needs ImageMagick (convert) and exiftool\n");
        return 1;
    }
    const QString root =
        qEnvironmentVariable("TMPDIR", QDir::tempPath()) +
        QStringLiteral("/qb-bench-exif-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(root);
    const QString base = root + "/base.jpg", thumb = root + "/thumb.jpg";
    // A 12-megapixel-like frame is too slow to make 2,000 times; 2048 x 1536 noise gives a
    // photo-sized file (about 1 MB) whose EXIF segment sits at the start, as in camera files.
    if (!Run("convert", {"-size", "2048x1536", "plasma:fractal", "-quality", "90", base}) ||
        !Run("convert", {"-size", "160x120", "plasma:fractal", thumb}) ||
        !Run("exiftool", {"-q", "-overwrite_original", "-Make=Maker", "-Model=Camera 1",
                          "-CameraSerialNumber=000000", "-DateTimeOriginal=2021:07:14 09:30:05",
                          "-ExposureTime=1/250", "-ISO=400", "-FNumber=2.8", "-FocalLength=35",
                          "-Orientation#=6", "-GPSLatitude=48.8577", "-GPSLatitudeRef=N",
                          "-GPSLongitude=2.2950", "-GPSLongitudeRef=E", "-GPSAltitude=35",
                          "-Rating=3", "-ThumbnailImage<=" + thumb, base})) {
        QDir(root).removeRecursively();
        return 1;
    }
    QFile f(base);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    const qsizetype serial = bytes.indexOf("000000");
    QStringList files;
    for (int i = 0; i < count; ++i) {
        // Each file its own serial number, so no two are the same bytes.
        QByteArray copy = bytes;
        if (serial >= 0) copy.replace(serial, 6, QByteArray::number(i).rightJustified(6, '0'));
        const QString path = root + QStringLiteral("/p%1.jpg").arg(i, 5, 10, QChar('0'));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(copy) != copy.size()) return 1;
        files << path;
    }
    QFile list(root + "/files.txt");
    list.open(QIODevice::WriteOnly);
    list.write(files.join('\n').toUtf8());
    list.close();

    ExtIdCard card;
    card.Metadata = CodecExif;
    auto ours = [&](int &complete) {
        complete = 0;
        for (const QString &path : files) {
            TMediaInfo info;
            RetreiveInfo(info, &card, path, 0x63801F00);
            if ((info.Present & 0x03801F00) == 0x03801F00) ++complete;
        }
    };
    int complete = 0;
    ours(complete); // warm the page cache
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        ours(complete);
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    const double oursRate = count / best;
    std::printf("files: %d JPEGs of %lld bytes\n", count, static_cast<long long>(bytes.size()));
    std::printf("ours:     %9.0f records/s  (%.3f s, %d/%d records complete)\n", oursRate, best,
                complete, count);

    QElapsedTimer t;
    t.start();
    QByteArray json;
    if (Run("exiftool",
            {"-fast2", "-j", "-q", "-Model", "-SerialNumber", "-DateTimeOriginal", "-ExposureTime",
             "-ISO", "-FNumber", "-FocalLength", "-GPSPosition", "-Rating", "-@",
             root + "/files.txt"},
            &json)) {
        const double s = t.nsecsElapsed() / 1e9;
        const int records = int(json.count("\"SourceFile\""));
        std::printf("exiftool: %9.0f records/s  (%.3f s, -fast2, one process, %d records)\n",
                    records / s, s, records);
        std::printf("ratio ours/exiftool: %.1f\n", oursRate / (records / s));
    }
    if (!QStandardPaths::findExecutable("exiv2").isEmpty()) {
        t.restart();
        QByteArray out;
        if (Run("exiv2", QStringList{"-q", "-pa"} + files, &out)) {
            const double s = t.nsecsElapsed() / 1e9;
            std::printf("exiv2:    %9.0f records/s  (%.3f s, -pa)\n", count / s, s);
            std::printf("ratio ours/exiv2: %.1f\n", oursRate / (count / s));
        }
    }
    QDir(root).removeRecursively();
    return 0;
}
