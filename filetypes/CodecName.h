// Display names of codec ids: the one codec table of the program, FFmpeg's codec ids by number
// ("H264", "RV10", "PCM PCM S16LE") and the program's own ids of image formats without an FFmpeg
// codec. A plain table: nothing of FFmpeg is linked or loaded for it.
#pragma once

#include <QString>

#include <cstdint>

constexpr int32_t kCodecIdIco = 0x30001;
constexpr int32_t kCodecIdRaw = 0x30002;
constexpr int32_t kCodecIdHeif = 0x30003;

// Fills text with the display name of id and sets *known; for an unknown id text is empty and
// *known false. known may be null.
void GetCodecName(QString &text, int32_t id, bool *known = nullptr);

// The table's name of id ("NONE" for 0); null for an id outside the table.
const char *CodecTableName(int32_t id);
// Every id of the table, in id order (0 included), for reports and tests.
int CodecNameCount();
int32_t CodecNameIdAt(int index);
