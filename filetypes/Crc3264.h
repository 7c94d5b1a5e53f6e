// CRC-32 (the zlib / ISO-HDLC CRC) and CRC-64 (Jones polynomial, reflected, initial value 0,
// no final XOR, as Redis uses it) of a file range, walked window by window and continued
// exactly across windows, so a CRC started from the CRC of the bytes before the start offset
// equals the CRC of the whole file.
#pragma once

#include "filetypes/WindowWalk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Buffer CRCs, continued from a previous value (0 to start).
uint32_t Crc32Update(uint32_t crc, const uint8_t *data, size_t length);
uint64_t Crc64Update(uint64_t crc, const uint8_t *data, size_t length);
// Entry i of the CRC-64 table (the reflected Jones polynomial 0x95AC9329AC4BC9B5).
uint64_t Crc64TableEntry(uint8_t index);

class TCrc3264File : public TMemoryMappedFile {
public:
    // windowLength 0: the default view length. crc32Mode false: CRC-64.
    TCrc3264File(uint32_t windowLength, uint32_t gap, bool crc32Mode);
    // Opens path read-only through views of 16 granules; sizeLimit 0: the whole file.
    void Open(const QString &path, uint64_t sizeLimit);
    // The CRC from startOffset on, continued from initial (CRC-32 mode: its low half).
    // cancel may be null. Raises the mapped file's ExceptionEx.
    uint64_t CalculateCrc(uint64_t startOffset, uint64_t initial, const std::atomic<bool> *cancel);

    std::atomic<bool> Stop{false};
    TWindowTrace Trace;

private:
    uint32_t FWindowLength;
    uint32_t FGap;
    bool FCrc32Mode;
};
