// Windows Media audio: any bytes read as an ASF file through the reader's own file stream and
// FFmpeg's demuxer and decoder end in facts or a refusal (Status 0, 1 or 99, or the reader's
// exception), never outside the data or a hang.
// Input: the file's bytes.
#include "core/ExceptionEx.h"
#include "media/decode/FFmpegLib.h"
#include "media/decode/WindowsMediaFormat.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool loaded = !LoadRessources(QString());
    static const int fd = ::memfd_create("asf", MFD_CLOEXEC);
    if (!loaded || fd < 0) return 0;
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    static WindowsMediaFormat reader(nullptr);
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    TAudioStreamInfo info;
    uint32_t words[24] = {};
    try {
        reader.GetInfoData(info, path, words);
    } catch (const ExceptionEx &) {
        return 0;
    }
    if (info.Status != 0 && info.Status != 1 && info.Status != 99) __builtin_trap();
    return 0;
}
