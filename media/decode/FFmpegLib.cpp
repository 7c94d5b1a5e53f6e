#include "media/decode/FFmpegLib.h"

#include "core/Logs.h"
#include "platform/FileSystem.h"
#include "platform/HeapTuning.h"
#include "platform/SharedLibrary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

TFFmpegEntryPoints gFF;

namespace {

#define QB_FF_STR2(x) #x
#define QB_FF_STR(x) QB_FF_STR2(x)

const char *const kSonames[flCount] = {
    "libavutil.so." QB_FF_STR(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." QB_FF_STR(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." QB_FF_STR(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." QB_FF_STR(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." QB_FF_STR(LIBAVFORMAT_VERSION_MAJOR),
};
const char *const kShortNames[flCount] = {"avutil", "swresample", "swscale", "avcodec", "avformat"};

bool (*gHide)(const char *) = nullptr;

void *Lookup(eFFmpegLib lib, const char *name) {
    if (gHide && gHide(name)) return nullptr;
    return platform::SharedLibrarySymbol(gFF.Handle[lib], name);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void ResolveEntryPoints() {
#define QB_FF_RESOLVE(lib, name)                                                                   \
    gFF.name = reinterpret_cast<decltype(gFF.name)>(Lookup(lib, #name));
    QB_FFMPEG_ENTRY_POINTS(QB_FF_RESOLVE, QB_FF_RESOLVE)
#undef QB_FF_RESOLVE
}
#pragma GCC diagnostic pop

QString Version(unsigned v) {
    return QStringLiteral("%1.%2.%3").arg(v >> 16).arg((v >> 8) & 0xff).arg(v & 0xff);
}

// FFmpeg's own messages ("deprecated pixel format", "EOI missing", a damaged packet) describe
// one file's decoding: they become Warning records (its errors) or Verbose ones (its warnings and
// notes) of our log, and its debug and trace chatter is dropped. Nothing reaches the terminal. A message
// may come in pieces (no line end yet); the pieces of one thread are joined first.
void LogFFmpegMessage(void *avcl, int level, const char *format, va_list args) {
    uint32_t ours;
    if (level <= AV_LOG_ERROR)
        ours = llWarning;
    else if (level <= AV_LOG_VERBOSE)
        ours = llVerbose;
    else
        return;
    if (!format || !gLogs || !(gLogs->LevelMask.load(std::memory_order_relaxed) & ours)) return;
    thread_local std::string pending;
    char piece[1024];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(piece, sizeof(piece), format, copy);
    va_end(copy);
    if (n <= 0) return;
    pending.append(piece, std::min<size_t>(size_t(n), sizeof(piece) - 1));
    if (pending.back() != '\n' && pending.size() < 4096) return;
    std::string text;
    text.swap(pending);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return;
    QString context;
    if (avcl) {
        const AVClass *cls = *static_cast<const AVClass *const *>(avcl);
        if (cls && cls->item_name) context = QString::fromUtf8(cls->item_name(avcl));
    }
    gLogs->Log(QStringLiteral("AVcodec"), __LINE__, QStringLiteral("av_log"),
               QStringLiteral("FFmpeg: ") + QString::fromUtf8(text.data(), qsizetype(text.size())),
               ours, context, -1);
}

} // namespace

QString GetFFmpegLibFolder() {
    return QString();
}
QString GetAvutilDllName() {
    return QString::fromLatin1(kSonames[flAvutil]);
}
QString GetSwresampleDllName() {
    return QString::fromLatin1(kSonames[flSwresample]);
}
QString GetSwscaleDllName() {
    return QString::fromLatin1(kSonames[flSwscale]);
}
QString GetAvcodecDllName() {
    return QString::fromLatin1(kSonames[flAvcodec]);
}
QString GetAvformatDllName() {
    return QString::fromLatin1(kSonames[flAvformat]);
}

bool CheckExistDlls(const QString &folder) {
    if (folder.isEmpty()) return false;
    static const eFFmpegLib order[] = {flAvcodec, flAvformat, flAvutil, flSwresample, flSwscale};
    for (eFFmpegLib lib : order)
        if (!platform::PathExists(folder + u'/' + QString::fromLatin1(kSonames[lib]))) return true;
    return false;
}

bool LoadRessources(const QString &folder) {
    for (int lib = 0; lib < flCount; ++lib) {
        if (gFF.Handle[lib]) continue;
        const QString name = QString::fromLatin1(kSonames[lib]);
        const QString path = folder.isEmpty() ? name : folder + u'/' + name;
        QString error;
        gFF.Handle[lib] = platform::OpenSharedLibrary(path, &error);
        if (!gFF.Handle[lib] && gLogs)
            gLogs->Log(QStringLiteral("AVcodec"), __LINE__, QStringLiteral("LoadRessources"),
                       QStringLiteral("AVcodec: LoadLibraryEx %1 failed!")
                           .arg(QString::fromLatin1(kShortNames[lib])),
                       llError, path + QStringLiteral("\r") + error, -1);
    }
    ResolveEntryPoints();
    const bool failed = !FFmpegLoaded();
    if (gFF.av_log_set_callback) gFF.av_log_set_callback(LogFFmpegMessage);
    // A library that opens but lacks an entry point (another build under the same soname) is
    // "not loaded": every decoder is refused instead of calling a null address later.
    if (failed && gLogs) {
        QStringList missing = MissingEntryPoints();
        missing.removeAll(QStringLiteral("av_packet_side_data_get"));
        if (!missing.isEmpty())
            gLogs->Log(QStringLiteral("AVcodec"), __LINE__, QStringLiteral("LoadRessources"),
                       QStringLiteral("AVcodec: GetProcAddress failed!"), llError,
                       missing.join(u' '), -1);
    }
    return failed;
}

int InstallAndLoadLib() {
    const QString folder = GetFFmpegLibFolder();
    if (CheckExistDlls(folder)) {
        // Nothing to install from: the distribution's packages provide the libraries. The
        // folder is left alone (it is not ours to delete).
        if (gLogs)
            gLogs->Log(
                QStringLiteral("AVcodec"), __LINE__, QStringLiteral("InstallAndLoadLib"),
                QStringLiteral("Extra_x32.lib installation Dll failed!"), llInit,
                QStringLiteral("usDestDirLib=%1 iInstallRes=1 iCheckExistDlls=1").arg(folder), -1);
        return 1;
    }
    // Decoded frames and their BMP copies (a 4K frame is 25 MB) are recycled by the heap.
    platform::KeepLargeBlocksInHeap(size_t(64) << 20);
    if (LoadRessources(folder)) {
        if (gLogs)
            gLogs->Log(QStringLiteral("AVcodec"), __LINE__, QStringLiteral("InstallAndLoadLib"),
                       QStringLiteral("Extra_x32.lib load Dll failed!"), llInit,
                       QStringLiteral("usDestDirLib=") + folder, -1);
        return 2;
    }
    return 0;
}

void FreeRessources() {
#ifdef QB_SANITIZED
    // A leak checker runs at exit and can only name allocations of libraries still mapped:
    // FFmpeg's own lifetime tables would read as leaks of an unknown module.
    return;
#endif
    static const eFFmpegLib order[] = {flAvutil, flSwresample, flAvcodec, flAvformat, flSwscale};
    for (eFFmpegLib lib : order) {
        platform::CloseSharedLibrary(gFF.Handle[lib]);
        gFF.Handle[lib] = nullptr;
    }
}

bool FFmpegLoaded() {
    for (void *handle : gFF.Handle)
        if (!handle) return false;
    bool complete = true;
#define QB_FF_CHECK(lib, name) complete = complete && gFF.name;
#define QB_FF_SKIP(lib, name)
    QB_FFMPEG_ENTRY_POINTS(QB_FF_CHECK, QB_FF_SKIP)
#undef QB_FF_CHECK
#undef QB_FF_SKIP
    return complete;
}

QStringList MissingEntryPoints() {
    QStringList missing;
#define QB_FF_MISSING(lib, name)                                                                   \
    if (!gFF.name) missing << QStringLiteral(#name);
    QB_FFMPEG_ENTRY_POINTS(QB_FF_MISSING, QB_FF_MISSING)
#undef QB_FF_MISSING
    return missing;
}

QStringList LoadedLibraryVersions() {
    QStringList list;
    list << (gFF.avutil_version ? Version(gFF.avutil_version()) : QString())
         << (gFF.swresample_version ? Version(gFF.swresample_version()) : QString())
         << (gFF.swscale_version ? Version(gFF.swscale_version()) : QString())
         << (gFF.avcodec_version ? Version(gFF.avcodec_version()) : QString())
         << (gFF.avformat_version ? Version(gFF.avformat_version()) : QString());
    return list;
}

void SetEntryPointFilterForTests(bool (*hide)(const char *name)) {
    gHide = hide;
}

void ResetFFmpegTableForTests() {
    gFF = TFFmpegEntryPoints();
}
