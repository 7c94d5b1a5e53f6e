/*
 * Maps errno values to Windows error codes and gives English texts for those codes. It also keeps
 * a last error for each thread. WinErrorFromErrno looks each errno up in one table, and
 * WinErrorText looks each code up in another. An errno with no Windows twin is carried in the code
 * with the customer bit set. WinErrorText recognises such a code and asks strerror_r for its text.
 * SetLastErrorFromErrno combines the mapping with the per-thread store.
 */
#include "platform/ErrorCodes.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// One errno-to-code pair. Several errno values may share a code, for example EACCES, EPERM and
// EISDIR all give 5.
struct ErrnoEntry {
    int err;
    uint32_t code;
};

// errno values with a Windows twin.
constexpr ErrnoEntry kErrnoMap[] = {
    {ENOENT, 2},          {ENOTDIR, 3},      {EMFILE, 4},          {ENFILE, 4},
    {EACCES, 5},          {EPERM, 5},        {EISDIR, 5},          {EBADF, 6},
    {ENOMEM, 8},          {EXDEV, 17},       {EROFS, 19},          {EBUSY, 32},
    {ETXTBSY, 32},        {EWOULDBLOCK, 33}, {ENOTSUP, 50},        {EINVAL, 87},
    {EPIPE, 109},         {ENOSPC, 112},     {EDQUOT, 112},        {ENOTEMPTY, 145},
    {EEXIST, 183},        {ENOEXEC, 193},    {ENAMETOOLONG, 206},  {E2BIG, 1450},
    {EIO, 1117},          {ECANCELED, 1223}, {ECONNREFUSED, 1225}, {ENETUNREACH, 1231},
    {EHOSTUNREACH, 1232}, {ETIMEDOUT, 1460}, {ELOOP, 1921},
};

struct TextEntry {
    uint32_t code;
    const char *text;
};

constexpr TextEntry kTexts[] = {
    {0, "The operation completed successfully."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {17, "The system cannot move the file to a different disk drive."},
    {19, "The media is write protected."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the "
         "file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {145, "The directory is not empty."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {206, "The filename or extension is too long."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1223, "The operation was canceled by the user."},
    {1225, "The remote computer refused the network connection."},
    {1231, "The network location cannot be reached."},
    {1232, "The network location cannot be reached."},
    {1314, "A required privilege is not held by the client."},
    {1450, "Insufficient system resources exist to complete the requested service."},
    {1460, "This operation returned because the timeout period expired."},
    {1921, "The name of the file cannot be resolved by the system."},
};

// Each thread has its own copy, so a failure on one thread never changes what GetLastError reports
// on another.
thread_local uint32_t tLastError = 0;

} // namespace

uint32_t WinErrorFromErrno(int err) {
    if (err == 0) return 0;
    for (const ErrnoEntry &e : kErrnoMap)
        if (e.err == err) return e.code;
    // An errno with no entry keeps its number below the customer bit; for example, errno 61
    // without an entry gives 0x2000003D.
    return kCustomerBit + uint32_t(err);
}

QString WinErrorText(uint32_t code) {
    // Every code in the text table lacks the customer bit, so this test alone separates
    // errno-based codes from Windows ones.
    if (code & kCustomerBit) {
        char buf[256];
        const int err = int(code - kCustomerBit);
        // The return value is used rather than buf, because the GNU strerror_r may return a static
        // string without filling buf.
        const char *text = strerror_r(err, buf, sizeof buf); // GNU form returns the text
        return QString::fromLocal8Bit(text) + '.';
    }
    for (const TextEntry &t : kTexts)
        if (t.code == code) return QString::fromLatin1(t.text);
    // A code in neither form falls through to hex, for example 99 gives "Unknown error 0x63.".
    return QStringLiteral("Unknown error 0x%1.").arg(code, 0, 16);
}

uint32_t GetLastError() {
    return tLastError;
}
void SetLastError(uint32_t code) {
    tLastError = code;
}

uint32_t SetLastErrorFromErrno(int err) {
    tLastError = WinErrorFromErrno(err);
    return tLastError;
}

} // namespace platform
