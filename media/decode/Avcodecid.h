// Codec ids as the program shows, compares and sorts them: display names of FFmpeg's codec ids
// (and the program's own ICO, RAW and HEIF ids) and the video and audio codec families, so that
// codecs of one family count as the same codec. Pure functions, callable from any thread.
#pragma once

#include "filetypes/CodecName.h"

#include <QString>

#include <cstdint>

constexpr uint8_t kCodecFamilyNone = 255;

// The upper-case display name; *known (when given) is true for a named id other than 0.
QString GetCodecName(int32_t id, bool *known = nullptr);
uint8_t GetVideoCodecFamily(int32_t id);
uint8_t GetAudioCodecFamily(int32_t id);
// Only the low 8 bits of family count; "None" for 255, empty outside the table.
QString GetVideoCodecFamilyName(uint32_t family);
QString GetAudioCodecFamilyName(uint32_t family);
