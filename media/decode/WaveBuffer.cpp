/*
 * Stores appended PCM frames in fixed-size chunks behind a TWaveHeader whose data and RIFF sizes
 * track the frame count, and writes the header and chunks to a file. Appending fills the last
 * chunk to its whole-frame capacity before it allocates another, so no frame is split across two
 * chunks. Saving relies on that layout: it writes the whole frames of each earlier chunk and only
 * LastChunkFrames frames of the last one.
 */
#include "media/decode/WaveBuffer.h"

#include "platform/WriteFile.h"

#include <algorithm>
#include <cstring>
#include <new>

int64_t AppendWaveFrames(TWaveBuffer &wave, const uint8_t *samples, int64_t frames) {
    const int align = wave.Header.BlockAlign;
    if (align <= 0 || wave.ChunkSize < align || frames <= 0) return 0;
    // Frames per chunk, rounded down: 786432-byte chunks of 6-byte frames hold 131072 each.
    const int32_t perChunk = wave.ChunkSize / align;
    int64_t copied = 0;
    while (copied < frames) {
        if (wave.Chunks.empty() || wave.LastChunkFrames >= perChunk) {
            std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[size_t(wave.ChunkSize)]);
            // A failed allocation ends the copy early, and the header still counts every frame
            // copied before it.
            if (!chunk) break;
            wave.Chunks.push_back(std::move(chunk));
            wave.LastChunkFrames = 0;
        }
        const int64_t n = std::min<int64_t>(frames - copied, perChunk - wave.LastChunkFrames);
        std::memcpy(wave.Chunks.back().get() + size_t(wave.LastChunkFrames) * align,
                    samples + size_t(copied) * align, size_t(n) * align);
        wave.LastChunkFrames += int32_t(n);
        wave.TotalFrames += n;
        copied += n;
    }
    // The size fields are 32-bit; a buffer never grows near that (the player keeps seconds).
    const uint64_t data = uint64_t(wave.TotalFrames) * uint64_t(align);
    wave.Header.DataSize = uint32_t(std::min<uint64_t>(data, 0xffffffffu - 36));
    wave.Header.RiffSize = wave.Header.DataSize + 36;
    return copied;
}

int SaveWaveBufferToFile(const TWaveBuffer &wave, const QString &path) {
    platform::TWriteFile file;
    if (file.CreateReplace(path) != 0) return 1;
    if (!file.WriteAll(&wave.Header, sizeof(wave.Header))) return 1;
    const size_t align = wave.Header.BlockAlign;
    if (align == 0) return wave.Chunks.empty() ? 0 : 1;
    // A full chunk holds whole frames only; bytes past the last whole frame are not data.
    const size_t full = size_t(wave.ChunkSize) / align * align;
    for (size_t i = 0; i < wave.Chunks.size(); ++i) {
        const size_t bytes =
            i + 1 < wave.Chunks.size() ? full : align * size_t(wave.LastChunkFrames);
        if (!file.WriteAll(wave.Chunks[i].get(), bytes)) return 1;
    }
    file.Close();
    return 0;
}
