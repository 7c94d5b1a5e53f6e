// CROStream: a read-only stream over a file descriptor through which the audio readers let
// FFmpeg's demuxers read a file (their own I/O context, 64-bit reads, seeks and size). Results
// are HRESULT-style codes: 0 success, negative failures (errno values as 0x8007xxxx).
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVInputFormat;

constexpr int32_t kHrOk = 0;
constexpr int32_t kHrFail = int32_t(0x80004005u);
constexpr int32_t kHrNotImpl = int32_t(0x80004001u);
constexpr int32_t kHrInvalidArg = int32_t(0x80070057u);
constexpr int32_t kHrNoInterface = int32_t(0x80004002u);
// An error number as a failure code (values at or below 0 stay as they are).
int32_t HresultFromErrno(int error);

// Seek origins.
enum eStreamSeek { ssSet = 0, ssCur = 1, ssEnd = 2 };

class CROStream {
public:
    // Reference count 1, no file.
    CROStream() = default;
    CROStream(const CROStream &) = delete;
    CROStream &operator=(const CROStream &) = delete;

    uint32_t AddRef();
    // At 0 closes the file and deletes the object (returns 0).
    uint32_t Release();

    // Opens path read-only; only a regular file is accepted (a pipe, device or folder: kHrFail).
    int32_t Open(const QString &path);
    // Reads up to count bytes; *read (may be null) gets the count read, 0 at the end.
    int32_t Read(void *buffer, uint32_t count, uint32_t *read);
    int32_t Write(const void *, uint32_t, uint32_t *) { return kHrNotImpl; }
    // Moves by a signed 64-bit distance from origin; *position (may be null) gets the new one.
    int32_t Seek(int64_t move, int origin, uint64_t *position);
    // The file's size (64-bit).
    int32_t Stat(uint64_t *size);
    int Descriptor() const { return Fd; }

    // FFmpeg I/O callbacks (opaque: the stream). Read answers the bytes read, AVERROR_EOF at the
    // end, or a negative error; Seek takes SEEK_SET/CUR/END or AVSEEK_SIZE (the size) and
    // answers the new position or a negative error.
    static int IoRead(void *opaque, uint8_t *buffer, int size);
    static int64_t IoSeek(void *opaque, int64_t offset, int whence);
    // An I/O context over this stream (it holds no reference: the stream must outlive it);
    // null when FFmpeg cannot allocate one. Free it with FreeIoContext.
    AVIOContext *CreateIoContext();
    static void FreeIoContext(AVIOContext *&context);

private:
    ~CROStream();
    int Fd = -1;
    std::atomic<uint32_t> Refs{1};
};

// A demuxer's input file opened by us: only a regular file is accepted, without ever waiting on
// a FIFO or device put in its place, and the demuxer reads that descriptor through its own I/O
// context; the path only names the format (its extension) and the nested opens of playlists,
// which are held to local files. Outlives the format context it opened (close that first).
class TCheckedInput {
public:
    TCheckedInput() = default;
    ~TCheckedInput() { Reset(); }
    TCheckedInput(const TCheckedInput &) = delete;
    TCheckedInput &operator=(const TCheckedInput &) = delete;

    // avformat_open_input over the checked file: 0, or a negative FFmpeg error
    // (AVERROR(EACCES) for what is not a regular file); *format is null on failure.
    int OpenFormat(AVFormatContext **format, const QString &path,
                   const AVInputFormat *inputFormat = nullptr, AVDictionary **options = nullptr);
    // Frees the I/O context and closes the file.
    void Reset();

private:
    CROStream *Stream = nullptr;
    AVIOContext *Io = nullptr;
};
