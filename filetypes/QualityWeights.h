// How well a file format or codec keeps picture or sound, for sorting duplicates by quality:
// 1.0 is common uncompressed data, lossless compression weighs more, lossy formats less.
// Table look-ups without allocation (called twice per comparison of a sort).
#pragma once

#include <cstdint>

float GetImageFormatWeight(uint32_t formatCode); // the low 16 bits count
float GetVideoCodecWeight(int32_t codecId);
float GetAudioCodecWeight(int32_t codecId);
