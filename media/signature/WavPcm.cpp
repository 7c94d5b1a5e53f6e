/*
 * Walks the RIFF chunks of an in-memory WAVE image, reading the format chunk and stopping at the
 * first data chunk after it. The result's Data points into the caller's buffer, so that buffer
 * must outlive it.
 */
#include "media/signature/WavPcm.h"

namespace {
inline uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline bool Tag(const uint8_t *p, const char *t) {
    return p[0] == t[0] && p[1] == t[1] && p[2] == t[2] && p[3] == t[3];
}
} // namespace

bool ReadWavPcm(const uint8_t *data, size_t size, TWavPcm &out) {
    // Reset first so that every false return leaves a default result.
    out = TWavPcm();
    if (!data || size < 12 || !Tag(data, "RIFF") || !Tag(data + 8, "WAVE")) return false;
    bool haveFormat = false;
    size_t pos = 12;
    // Each chunk needs an 8-byte header; pos never exceeds size here, so the subtraction cannot
    // wrap.
    while (size - pos >= 8) {
        const uint8_t *chunk = data + pos;
        const uint64_t length = Le32(chunk + 4);
        const size_t body = pos + 8;
        const size_t available = size - body;
        if (Tag(chunk, "fmt ")) {
            if (length < 16 || available < 16) return false;
            const uint16_t format = Le16(chunk + 8);
            out.Channels = Le16(chunk + 10);
            out.SampleRate = int32_t(Le32(chunk + 12));
            out.BitsPerSample = Le16(chunk + 22);
            if (format != 1 && format != 0xFFFE) return false;
            if (out.Channels <= 0 || out.SampleRate <= 0) return false;
            haveFormat = true;
        } else if (Tag(chunk, "data")) {
            if (!haveFormat) return false;
            // Each sample is rounded up to whole bytes: 2 channels of 16 bits give 4 bytes per
            // frame, so a 1002-byte body yields 250 frames.
            const uint64_t frameBytes =
                uint64_t(out.Channels) * uint64_t((out.BitsPerSample + 7) / 8);
            if (frameBytes == 0) return false;
            const uint64_t bytes = length < available ? length : available;
            out.Data = data + body;
            out.Frames = size_t(bytes / frameBytes);
            return true;
        }
        // Any chunk other than data must fit in the buffer, or the image is rejected.
        if (length > available) return false;
        // An odd-length chunk is followed by one pad byte.
        pos = body + size_t(length) + size_t(length & 1);
        if (pos > size) return false;
    }
    return false;
}
