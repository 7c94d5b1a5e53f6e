// Display names of codec ids: FFmpeg's codec ids upper-cased ("H264", "RV10"), and the program's
// own ids of image formats without an FFmpeg codec.
#pragma once

#include <QString>

#include <cstdint>

constexpr int32_t kCodecIdIco = 0x30001;
constexpr int32_t kCodecIdRaw = 0x30002;
constexpr int32_t kCodecIdHeif = 0x30003;

// Fills text with the display name of id and sets *known; for an unknown id text is empty and
// *known false. known may be null.
void GetCodecName(QString &text, int32_t id, bool *known = nullptr);
