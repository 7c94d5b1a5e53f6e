// The player's WAV data: decoded PCM kept in large fixed-size chunks (nothing is copied while it
// grows) behind a standard 44-byte RIFF/WAVE header, and its writer.
#pragma once

#include <QString>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the WAV header is written as it lies");

struct TWaveHeader {
    char Riff[4] = {'R', 'I', 'F', 'F'};
    uint32_t RiffSize = 36;
    char Wave[4] = {'W', 'A', 'V', 'E'};
    char Fmt[4] = {'f', 'm', 't', ' '};
    uint32_t FmtSize = 16;
    uint16_t FormatTag = 0; // 0: not set yet; the first conversion sets 1 (PCM)
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    uint32_t BytesPerSecond = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    char Data[4] = {'d', 'a', 't', 'a'};
    uint32_t DataSize = 0;
};
static_assert(sizeof(TWaveHeader) == 44);

struct TWaveBuffer {
    int32_t ChunkSize = 786432;
    std::vector<std::unique_ptr<uint8_t[]>> Chunks;
    int32_t LastChunkFrames = 0;
    TWaveHeader Header;
    int64_t TotalFrames = 0;
};

// Appends frames of Header.BlockAlign bytes; answers how many were appended (fewer only when a
// chunk could not be allocated).
int64_t AppendWaveFrames(TWaveBuffer &wave, const uint8_t *samples, int64_t frames);
// 0 written; 1 the file could not be created or written.
int SaveWaveBufferToFile(const TWaveBuffer &wave, const QString &path);
