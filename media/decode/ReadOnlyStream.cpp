/*
 * Provides a reference-counted read-only stream over a regular file's descriptor, with
 * HRESULT-style results, and adapts it to FFmpeg custom I/O. IoRead and IoSeek receive the stream
 * as opaque and turn its results into AVERROR codes. TCheckedInput owns one stream and its I/O
 * context and attaches the context to a new format context before avformat_open_input. Reset frees
 * the context before releasing the stream the context points at.
 */
#include "media/decode/ReadOnlyStream.h"

#include "media/decode/FFmpegLib.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kIoBufferSize = 32768;

} // namespace

int32_t HresultFromErrno(int error) {
    // Example: ENOENT (2) becomes 0x80070002. The low 16 bits keep the error number, which IoRead,
    // IoSeek and OpenFormat take back out.
    if (error <= 0) return error;
    return int32_t(0x80070000u | (uint32_t(error) & 0xffff));
}

CROStream::~CROStream() {
    if (Fd >= 0) ::close(Fd);
}

uint32_t CROStream::AddRef() {
    return Refs.fetch_add(1) + 1;
}

uint32_t CROStream::Release() {
    const uint32_t left = Refs.fetch_sub(1) - 1;
    // At 0 the object deletes itself and its destructor closes the descriptor, so nothing may use
    // the object after that.
    if (left == 0) delete this;
    return left;
}

int32_t CROStream::Open(const QString &path) {
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
    const QByteArray name = platform::NameToBytes(path);
    if (name.isEmpty()) return HresultFromErrno(ENOENT);
    // Without O_NONBLOCK opening a pipe would wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return HresultFromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kHrFail;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    Fd = fd;
    return kHrOk;
}

int32_t CROStream::Read(void *buffer, uint32_t count, uint32_t *read) {
    if (read) *read = 0;
    if (Fd < 0) return HresultFromErrno(EBADF);
    ssize_t n;
    do {
        n = ::read(Fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return HresultFromErrno(errno);
    if (read) *read = uint32_t(n);
    return kHrOk;
}

int32_t CROStream::Seek(int64_t move, int origin, uint64_t *position) {
    // origin is range-checked before it indexes whence below.
    if (origin < ssSet || origin > ssEnd) return kHrInvalidArg;
    if (Fd < 0) return HresultFromErrno(EBADF);
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t at = ::lseek(Fd, off_t(move), whence[origin]);
    if (at < 0) return HresultFromErrno(errno);
    if (position) *position = uint64_t(at);
    return kHrOk;
}

int32_t CROStream::Stat(uint64_t *size) {
    if (!size) return kHrInvalidArg;
    if (Fd < 0) return HresultFromErrno(EBADF);
    struct stat st {};
    if (::fstat(Fd, &st) != 0) return HresultFromErrno(errno);
    *size = uint64_t(st.st_size);
    return kHrOk;
}

int CROStream::IoRead(void *opaque, uint8_t *buffer, int size) {
    auto *stream = static_cast<CROStream *>(opaque);
    if (size <= 0) return 0;
    uint32_t got = 0;
    const int32_t r = stream->Read(buffer, uint32_t(size), &got);
    // The low 16 bits of a failure code give back the error number for AVERROR. A read of 0 bytes
    // is reported as AVERROR_EOF rather than as 0.
    if (r < 0) return AVERROR(int(uint32_t(r) & 0xffff));
    return got == 0 ? AVERROR_EOF : int(got);
}

int64_t CROStream::IoSeek(void *opaque, int64_t offset, int whence) {
    auto *stream = static_cast<CROStream *>(opaque);
    int32_t r;
    // AVSEEK_SIZE asks only for the size and does not move the position.
    if (whence & AVSEEK_SIZE) {
        uint64_t size = 0;
        r = stream->Stat(&size);
        return r < 0 ? AVERROR(int(uint32_t(r) & 0xffff)) : int64_t(size);
    }
    int origin;
    // AVSEEK_FORCE is dropped before the origin is matched.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: origin = ssSet; break;
    case SEEK_CUR: origin = ssCur; break;
    case SEEK_END: origin = ssEnd; break;
    default: return AVERROR(EINVAL);
    }
    uint64_t at = 0;
    r = stream->Seek(offset, origin, &at);
    // kHrInvalidArg maps to EINVAL directly rather than through its low 16 bits.
    if (r == kHrInvalidArg) return AVERROR(EINVAL);
    return r < 0 ? AVERROR(int(uint32_t(r) & 0xffff)) : int64_t(at);
}

AVIOContext *CROStream::CreateIoContext() {
    if (!gFF.av_malloc || !gFF.avio_alloc_context) return nullptr;
    auto *buffer = static_cast<unsigned char *>(gFF.av_malloc(kIoBufferSize));
    if (!buffer) return nullptr;
    // The context is read-only (write flag 0, no write callback). On success the context owns
    // buffer, so buffer is freed here only when the allocation fails.
    AVIOContext *io = gFF.avio_alloc_context(buffer, kIoBufferSize, 0, this, &CROStream::IoRead,
                                             nullptr, &CROStream::IoSeek);
    if (!io) gFF.av_free(buffer);
    return io;
}

void CROStream::FreeIoContext(AVIOContext *&context) {
    if (!context) return;
    // FFmpeg may have replaced the buffer; the context's own pointer is the one to free.
    gFF.av_freep(&context->buffer);
    gFF.avio_context_free(&context);
}

int TCheckedInput::OpenFormat(AVFormatContext **format, const QString &path,
                              const AVInputFormat *inputFormat, AVDictionary **options) {
    *format = nullptr;
    // A second call first drops the stream and context of the previous one.
    Reset();
    if (!FFmpegLoaded()) return AVERROR(ENOSYS);
    Stream = new CROStream();
    const int32_t opened = Stream->Open(path);
    if (opened != kHrOk) {
        Reset();
        // kHrFail from Open means a path that is not a regular file, or whose fstat failed, and it
        // is reported as AVERROR(EACCES).
        return opened == kHrFail ? AVERROR(EACCES) : AVERROR(int(uint32_t(opened) & 0xffff));
    }
    Io = Stream->CreateIoContext();
    AVFormatContext *ctx = Io ? gFF.avformat_alloc_context() : nullptr;
    if (!ctx) {
        Reset();
        return AVERROR(ENOMEM);
    }
    ctx->pb = Io;
    // AVFMT_FLAG_CUSTOM_IO keeps avformat_close_input from closing pb, which Reset frees instead.
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Without a protocol of its own the input has no whitelist to pass on: a playlist inside
    // the file may then open local files only, as a file input's would, never a network one.
    AVDictionary *own = nullptr;
    AVDictionary **dict = options ? options : &own;
    // AV_DICT_DONT_OVERWRITE keeps any whitelist the caller already set. own is freed below, while
    // a caller's dictionary comes back holding whatever the open left unused.
    gFF.av_dict_set(dict, "protocol_whitelist", "file,crypto,data", AV_DICT_DONT_OVERWRITE);
    const QByteArray name = platform::NameToBytes(path);
    const int r = gFF.avformat_open_input(&ctx, name.constData(), inputFormat, dict);
    gFF.av_dict_free(&own);
    if (r < 0) {
        // avformat_open_input frees a context it was given on failure (not our I/O context).
        Reset();
        return r;
    }
    *format = ctx;
    return 0;
}

void TCheckedInput::Reset() {
    CROStream::FreeIoContext(Io);
    if (Stream) Stream->Release();
    Stream = nullptr;
}
