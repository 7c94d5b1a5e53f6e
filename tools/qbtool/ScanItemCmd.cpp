// qbtool compare / thumb / localcopy: two files' items compared by the criteria, an item's
// cached thumbnail, and the local copy of an archive member.
#include "Command.h"
#include "MediaReaders.h"
#include "SearchEnvironment.h"

#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include "core/ExceptionEx.h"
#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/AudioInfoData.h"
#include "platform/FileNames.h"
#include "platform/FileRead.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "sources/ZipArchiveAccess.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QFile>
#include <QImageReader>

#include <climits>
#include <unistd.h>

namespace {

using qbtool::err;
using qbtool::out;

// An argument as an absolute path, by its bytes: QFileInfo would re-encode a name that is not
// UTF-8 and reach another file (or none).
QString AbsoluteName(const QString &arg) {
    // An absolute argument is returned unchanged, with no "." or ".." folding. If getcwd fails,
    // the relative argument goes back as it is. The join avoids a doubled slash: with cwd "/",
    // "a.jpg" becomes "/a.jpg"; with cwd "/home", it becomes "/home/a.jpg".
    if (arg.startsWith(u'/')) return arg;
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return arg;
    const QString cwd = platform::NameFromBytes(QByteArray(buffer));
    return cwd.endsWith(u'/') ? cwd + arg : cwd + u'/' + arg;
}

std::unique_ptr<TScanItem> ItemOfFile(TGroopPoolDevice &share, const QString &file) {
    const QString path = AbsoluteName(file);
    platform::FileFacts facts;
    if (platform::GetFileFacts(path, facts) != 0) return nullptr;
    QString folder, name;
    platform::SplitParent(path, folder, name);
    if (folder == QLatin1String("/")) folder.clear();
    const TFindData fd = MakeFindData(facts, name);
    TFoundFile found;
    found.Folder = folder;
    found.FindData = &fd;
    return std::make_unique<TScanItem>(&share, found);
}

// Pictures above this are not read whole for a thumbnail.
constexpr int64_t kThumbSourceMax = 512ll * 1024 * 1024;

// The facts the information criteria compare (dimensions, duration, codec...), read as a
// similar search's information step reads them.
void ReadMediaFacts(TScanItem &item) {
    // A fresh codec and audio reader are made on each call. Only ExceptionEx is caught: the file's
    // facts then stay unread, and the comparison goes on with whatever the item holds.
    TAVcodec codec(nullptr, nullptr);
    TAudioInfoData audio(nullptr);
    try {
        item.ReadMediaInfo(&codec, 0, &audio);
    } catch (const ExceptionEx &e) {
        err() << "qbtool compare: " << qbtool::PathText(item.FullPath()) << ": " << e.Description
              << '\n';
    }
}

const char *YesNo(bool b) {
    return b ? "yes" : "no";
}

const char kCompareUsage[] =
    "compare A B [--kind 0-3] [CRITERION=VALUE...]   (the criteria verdicts and the similarity "
    "of two files' items; criteria as for qbtool criteria)";

// An argument containing '=' is a criterion unless a path with that name exists, so a file named
// "x=1" is still compared. Exactly two files must remain.
int RunCompare(const QStringList &args) {
    QStringList files, settings;
    int kind = -1;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--kind" && i + 1 < args.size())
            kind = args[++i].toInt();
        else if (args[i].contains('=') && !platform::PathExists(AbsoluteName(args[i])))
            settings << args[i];
        else
            files << args[i];
    }
    if (files.size() != 2) {
        err() << "usage: qbtool " << kCompareUsage << '\n';
        return 2;
    }
    TScanCriteria criteria;
    QString error;
    if (!BuildCriteria(criteria, settings, &error)) {
        err() << "qbtool compare: " << error << '\n';
        return 2;
    }
    qbtool::SearchEnvironment env; // the file-type cards
    if (!env.Open("compare", QString())) return 1;
    qbtool::InstallMediaReaders();
    if (kind < 0)
        kind = criteria.iMode == 0 ? 0 : std::clamp<int>(gExtIdCards->GetFT(files[0]), 0, 3);
    TScan scan(criteria, TScanParams());
    TGroupPool pool(&scan, int8_t(kind), int8_t(kind));
    TGroopPoolDevice share(&pool, true);
    auto a = ItemOfFile(share, files[0]);
    auto b = ItemOfFile(share, files[1]);
    // If both files are unreadable, only A is named.
    if (!a || !b) {
        err() << "qbtool compare: cannot read " << qbtool::PathText(a ? files[1] : files[0])
              << '\n';
        return 1;
    }
    // Information criteria need media facts, so these are read only for the media kinds; kind 0
    // compares properties, metadata and content.
    if (kind >= 1 && kind <= 3) {
        ReadMediaFacts(*a);
        ReadMediaFacts(*b);
    }
    out() << "pool kind " << kind << ", exact criterion " << pool.ExactCriterion << '\n';
    out() << "A  " << a->KeyHex() << "  " << a->Size << " bytes  "
          << qbtool::PathText(a->FullPath()) << '\n';
    out() << "B  " << b->KeyHex() << "  " << b->Size << " bytes  "
          << qbtool::PathText(b->FullPath()) << '\n';
    out() << "same exact key:  " << YesNo(a->SameExactCriterion(*b)) << '\n';
    const bool prop = a->MatchPropertyCriteria(*b);
    const bool info = a->MatchInfoCriteria(*b);
    const bool meta = a->MatchMetadataCriteria(*b);
    out() << "properties:      " << YesNo(prop) << '\n';
    out() << "information:     " << YesNo(info) << '\n';
    out() << "metadata:        " << YesNo(meta) << '\n';
    // If the content comparison throws, the error is reported and "same" stays false.
    bool same = false;
    try {
        same = a->IsSameContent(*b, false, nullptr);
    } catch (const ExceptionEx &e) {
        err() << "qbtool compare: " << e.Description << ' ' << e.Dump << '\n';
    }
    out() << "same content:    " << YesNo(same) << '\n';
    out() << "similarity:      " << a->GetSimilarity(*b, criteria.iSensibility)
          << "   (-1 identical-content pool, -2 no signatures)\n";
    // The three criteria must all match. Content equality is required only for kind 0 with content
    // comparison on; a video pair with different bytes can still be "duplicates". The exit code is
    // 0 whatever the verdict.
    out() << "verdict:         "
          << (prop && info && meta && (kind != 0 || !criteria.bCompareContent || same)
                  ? "duplicates"
                  : "not duplicates")
          << '\n';
    return 0;
}

int RunThumb(const QStringList &args) {
    if (args.isEmpty() || args.size() > 3) {
        err() << "usage: qbtool thumb FILE [MAX [ANGLE]]\n";
        return 2;
    }
    qbtool::SearchEnvironment env; // the file-type cards
    if (!env.Open("thumb", QString())) return 1;
    TScan scan;
    TGroupPool pool(&scan, 0, 0);
    TGroopPoolDevice share(&pool, true);
    auto item = ItemOfFile(share, args[0]);
    if (!item) {
        err() << "qbtool thumb: cannot read " << qbtool::PathText(args[0]) << '\n';
        return 1;
    }
    // MAX bounds both the width and the height; non-numeric MAX or ANGLE become 0.
    const int max = args.size() > 1 ? args[1].toInt() : 512;
    const int angle = args.size() > 2 ? args[2].toInt() : 0;
    // Read by the file's bytes (a name that is not UTF-8 stays itself, a pipe is refused
    // without waiting), then decoded from memory.
    platform::TReadFile file;
    const int64_t size = file.Open(item->FullPath()) ? file.Size() : -1;
    // A file that cannot be opened gets size -1. Files above 512 MiB are refused with the same
    // message as unreadable ones, and so is a short read below.
    if (size < 0 || size > kThumbSourceMax) {
        err() << "qbtool thumb: cannot read " << qbtool::PathText(args[0]) << '\n';
        return 1;
    }
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (file.ReadAt(0, bytes.data(), size_t(size)) != size) {
        err() << "qbtool thumb: cannot read " << qbtool::PathText(args[0]) << '\n';
        return 1;
    }
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Qt's EXIF orientation is turned off, so the only rotation applied is the ANGLE handed to the
    // thumbnail maker.
    reader.setAutoTransform(false);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        err() << "qbtool thumb: not a picture Qt can read: " << reader.errorString() << '\n';
        return 1;
    }
    const int32_t rc = item->MakeQbkCacheThumbnail(&picture, angle, max, max);
    const QString path = item->GetThumbnailCachePath();
    // The thumbnail is read back from its cache path, so the reported size is what was written. If
    // nothing was written, it shows 0x0 and 0 bytes, and the exit code follows rc.
    const QImage written(path);
    out() << "key       " << item->KeyHex() << '\n'
          << "picture   " << picture.width() << 'x' << picture.height() << '\n'
          << "result    " << rc << '\n'
          << "thumbnail " << path << '\n'
          << "size      " << written.width() << 'x' << written.height() << "  "
          << QFileInfo(path).size() << " bytes\n"
          << "stripes   " << item->GetStripeCachePath() << '\n';
    return rc == 0 ? 0 : 1;
}

int RunLocalCopy(const QStringList &args) {
    if (args.size() != 2) {
        err() << "usage: qbtool localcopy ARCHIVE MEMBER\n";
        return 2;
    }
    qbtool::SearchEnvironment env; // the file-type cards
    if (!env.Open("localcopy", QString())) return 1;
    const QString archive = AbsoluteName(args[0]);
    TZipArchiveAccess sevenZip;
    std::vector<TArchiveMember> members;
    if (!sevenZip.List(archive, members)) {
        err() << "qbtool localcopy: cannot list " << qbtool::PathText(archive) << '\n';
        return 1;
    }
    const TArchiveMember *member = nullptr;
    // Folder entries never match, and if several members share the path, the last one listed wins.
    for (const TArchiveMember &m : members)
        if (!m.IsFolder && m.Path == args[1]) member = &m;
    if (!member) {
        err() << "qbtool localcopy: no member " << qbtool::PathText(args[1]) << " in "
              << qbtool::PathText(archive) << '\n';
        return 1;
    }
    // Example: archive "/a/b.zip" and member "x/y.txt" give Folder "/a/b.zip/x", Name "y.txt" and
    // ArchivePathLength 8. A negative member size becomes 0.
    const qsizetype slash = member->Path.lastIndexOf(u'/');
    TFindData fd;
    fd.Name = member->Path.mid(slash + 1);
    fd.Size = uint64_t(std::max<int64_t>(member->Size, 0));
    fd.LastWriteTime = member->Time;
    TFoundFile found;
    found.Folder = slash < 0 ? archive : archive + u'/' + member->Path.left(slash);
    found.FindData = &fd;
    found.ArchivePathLength = uint16_t(archive.size());
    TScan scan;
    // sevenZip is declared before scan, so it outlives the scan that points at it.
    scan.Archives = &sevenZip;
    TGroupPool pool(&scan, 0, 0);
    TGroopPoolDevice share(&pool, true);
    TScanItem item(&share, found);
    // The 7zz run counter is read before and after, so the difference counts the extractions this
    // one request caused.
    const int32_t before = sevenZip.Runs();
    const QString path = item.CacheFile4Analysis(true);
    out() << "member    " << item.GetArchiveMemberPath() << "  " << item.Size << " bytes\n"
          << "copy      " << qbtool::PathText(path) << '\n'
          << "state     " << item.Archive()->ExtractState << '\n'
          << "7zz runs  " << (sevenZip.Runs() - before) << "   (0: the cached copy was reused)\n";
    // Exit code 0 only when the archive's extract state is 1.
    return item.Archive()->ExtractState == 1 ? 0 : 1;
}

} // namespace

QB_COMMAND("compare", kCompareUsage, RunCompare);
QB_COMMAND("thumb", "thumb FILE [MAX [ANGLE]]   (where the item's thumbnail goes and its size)",
           RunThumb);
QB_COMMAND("localcopy", "localcopy ARCHIVE MEMBER   (the member's local copy in the cache)",
           RunLocalCopy);
