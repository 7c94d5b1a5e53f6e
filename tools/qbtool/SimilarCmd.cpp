// qbtool similar: the similar-content search over folders through the image, video and audio
// pools and their workers, with the signature cache in a data folder (a fresh temporary one
// when none is given). Prints the groups per kind, then the summary with the decode counters.
#include "Command.h"
#include "SearchEnvironment.h"

#include "media/decode/FFmpegLib.h"
#include "media/pools/MediaHashStep.h"
#include "media/pools/MediaPool.h"
#include "media/pools/SimilarScan.h"

#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace {

using qbtool::err;
using qbtool::out;

// This text is printed to the error stream, with exit code 2, for an unknown option, a non-numeric
// or out-of-range number, or no paths.
const char *const kSimilarUsage =
    "similar PATH... [--sens N] [--images --videos --audio] [--rot --sym --neg] [--threads N]\n"
    "     [--thorough] [--db WORKDIR]\n"
    "     (groups of similar images, videos and sounds, one path per line; then per kind the\n"
    "      files, groups and status, and the signatures decoded, read from the cache and copied)";

// Indexed by the kind numbers 1..3 used in the loops below; entry 0 is never printed.
const char *const kKindNames[4] = {"", "images", "videos", "audio"};

// Each numeric option is parsed with toInt(&ok), so "--sens x" is a usage error. An option that
// needs a value but comes last fails its i+1 test and then falls to the "--" branch, which also
// rejects it.
int RunSimilar(const QStringList &args) {
    nsScan::TSimilarScanOptions o;
    QString work;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        bool ok = true;
        if (a == "--sens" && i + 1 < args.size())
            o.Sensibility = args[++i].toInt(&ok);
        else if (a == "--threads" && i + 1 < args.size())
            o.Threads = args[++i].toInt(&ok);
        else if (a == "--db" && i + 1 < args.size())
            work = args[++i];
        else if (a == "--images")
            o.Images = true;
        else if (a == "--videos")
            o.Videos = true;
        else if (a == "--audio")
            o.Audio = true;
        else if (a == "--rot")
            o.IncludeRot = true;
        else if (a == "--sym")
            o.IncludeSym = true;
        else if (a == "--neg")
            o.IncludeNegative = true;
        else if (a == "--thorough")
            o.DefaultSearch = false;
        else if (a.startsWith("--"))
            ok = false;
        else
            o.Folders << a;
        if (!ok) {
            err() << "usage: qbtool " << kSimilarUsage << '\n';
            return 2;
        }
    }
    // Allowed ranges: sensibility 0..6, threads 1..256, and at least one path. The option defaults
    // have to satisfy these checks as well when the flags are not given.
    if (o.Folders.isEmpty() || o.Sensibility < 0 || o.Sensibility > 6 || o.Threads < 1 ||
        o.Threads > 256) {
        err() << "usage: qbtool " << kSimilarUsage << '\n';
        return 2;
    }
    // The temporary folder is created whether or not "--db" was given. When it is used, it lives
    // until the function returns and QTemporaryDir then removes it, so each such run starts with
    // an empty signature cache.
    QTemporaryDir temp;
    if (work.isEmpty()) work = temp.path();
    qbtool::SearchEnvironment env;
    if (!env.Open("similar", work, 2)) return 1;
    LoadRessources(QString());

    // The counters are reset right before the scan, so the printed numbers cover this scan only.
    nsScan::ResetMediaHashCounters();
    const nsScan::TSimilarScanResult r = nsScan::RunSimilarScan(o);
    const nsScan::TMediaHashCounters n = nsScan::GetMediaHashCounters();
    // A kind with no groups is left out of the group listing, but the summary below always prints
    // all three kinds.
    for (int kind = 1; kind <= 3; ++kind) {
        const nsScan::TSimilarScanKind &k = r.Kinds[size_t(kind)];
        if (k.Groups.empty()) continue;
        out() << "== " << kKindNames[kind] << '\n';
        for (size_t g = 0; g < k.Groups.size(); ++g) {
            // A blank line separates the groups within a kind.
            if (g) out() << '\n';
            for (const QString &p : k.Groups[g]) out() << qbtool::PathText(p) << '\n';
        }
        out() << '\n';
    }
    for (int kind = 1; kind <= 3; ++kind) {
        const nsScan::TSimilarScanKind &k = r.Kinds[size_t(kind)];
        // A negative status is printed as "not run" instead of being looked up as a status name.
        out() << kKindNames[kind] << ": files " << k.Files << ", groups " << k.Groups.size()
              << ", status "
              << (k.Status < 0 ? QStringLiteral("not run") : GetGroupPoolStatusName(k.Status))
              << '\n';
    }
    out() << "decoded " << n.Decoded << ", from cache " << n.FromCache << ", copied from twin "
          << n.FromTwin << ", failed " << n.DecodeFailed << ", seconds "
          << QString::number(r.Seconds, 'f', 2) << '\n';
    return 0;
}

} // namespace

QB_COMMAND("similar", kSimilarUsage, RunSimilar);
