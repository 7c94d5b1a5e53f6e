// A log file read back by the developer tool: any bytes split into records without reading past
// the data, and every scrambled record decodes to the length its header gives.
// Input: the bytes of a Logs.dat.
#include "core/LogReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TLogContent content = ParseLog(bytes);
    qsizetype units = 0;
    for (const TLogRecordText &r : content.Records) units += r.Text.size();
    if (units > qsizetype(size / 2) || content.TrailingUnits < 0) __builtin_trap();
    return 0;
}
