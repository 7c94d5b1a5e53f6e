// System error codes as the program compares them: the Windows codes (2 file not found,
// 5 access denied, 32 in use, 112 disk full, 183 exists, 1223 cancelled, ...) with their English
// texts. errno values map through one table; an errno with no twin becomes 0x20000000 + errno
// (the customer bit) with strerror's text. Each thread keeps a last error, as GetLastError.
#pragma once

#include <QString>

#include <cstdint>

namespace platform {

constexpr uint32_t kCustomerBit = 0x20000000;

// Windows codes the program names.
enum WinError : uint32_t {
    ERROR_SUCCESS_CODE = 0,
    ERROR_FILE_NOT_FOUND_CODE = 2,
    ERROR_PATH_NOT_FOUND_CODE = 3,
    ERROR_TOO_MANY_OPEN_FILES_CODE = 4,
    ERROR_ACCESS_DENIED_CODE = 5,
    ERROR_INVALID_HANDLE_CODE = 6,
    ERROR_NOT_ENOUGH_MEMORY_CODE = 8,
    ERROR_NOT_SAME_DEVICE_CODE = 17,
    ERROR_WRITE_PROTECT_CODE = 19,
    ERROR_SHARING_VIOLATION_CODE = 32,
    ERROR_HANDLE_EOF_CODE = 38,
    ERROR_NOT_SUPPORTED_CODE = 50,
    ERROR_INVALID_PARAMETER_CODE = 87,
    ERROR_DISK_FULL_CODE = 112,
    ERROR_DIR_NOT_EMPTY_CODE = 145,
    ERROR_ALREADY_EXISTS_CODE = 183,
    ERROR_FILENAME_EXCED_RANGE_CODE = 206,
    ERROR_IO_DEVICE_CODE = 1117,
    ERROR_CANCELLED_CODE = 1223,
    ERROR_PRIVILEGE_NOT_HELD_CODE = 1314,
    ERROR_TIMEOUT_CODE = 1460,
};

// The Windows code of an errno value (0 for 0).
uint32_t WinErrorFromErrno(int err);
// The English text of a code: a Windows code of the table, or a customer-bit errno.
QString WinErrorText(uint32_t code);

// The calling thread's last error, as GetLastError/SetLastError.
uint32_t GetLastError();
void SetLastError(uint32_t code);
// Sets the last error from errno (and returns it).
uint32_t SetLastErrorFromErrno(int err);

} // namespace platform
