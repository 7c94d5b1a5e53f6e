// Codec names and families, the seek tuning table and the bits-per-pixel lookup.
#include "media/decode/AVcodec.h"
#include "media/decode/Avcodecid.h"

#include <gtest/gtest.h>

#include <set>

// Each case gives an id, the exact name GetCodecName must return and whether it must report the id
// as known; unnamed ids expect an empty name.
TEST(CodecTables, NamesSpotChecks) {
    struct Case {
        int32_t id;
        const char *name;
        bool known;
    } cases[] = {
        {0, "NONE", false},
        {0xC9, "", false},
        {27, "H264", true},
        {46, "MS", true},
        {13, "RAW", true},
        {0x30002, "RAW", true},
        {0x30001, "ICO", true},
        {0x30003, "HEIF", true},
        {0x11028, "ADPCM AICA", true},
        {0x1102D, "ADPCM IMA", true},
        {0x1001F, "PCM PCM S64LE", true},
        // The table and FFmpeg agree that 0x10021 is F16LE (S64LE is 0x1001F).
        {0x10021, "PCM PCM F16LE", true},
        {0x15008, "WMAV2", true},
        {0x15066, "RKA", true},
        {0x109, "VQC", true},
        {0x10A, "", false},
        {0x21001, "WRAPPED AVFRAME", true},
        {0x30000, "", false},
        {0x30004, "", false},
        {-1, "", false},
    };
    for (const Case &c : cases) {
        // Starting the flag at the opposite of the expected value proves GetCodecName writes it in
        // both directions, rather than leaving a default that happens to match.
        bool known = !c.known;
        // std::hex makes a failure print the id in the same hexadecimal form as the table, e.g.
        // 1102d rather than 69677.
        EXPECT_EQ(GetCodecName(c.id, &known), QString::fromLatin1(c.name)) << std::hex << c.id;
        EXPECT_EQ(known, c.known) << std::hex << c.id;
    }
}

// Walks the whole name table by index, checking that no id appears twice and that each one
// resolves back to a non-empty name.
TEST(CodecTables, EveryIdOfTheTableIsNamed) {
    // 515 entries: "NONE" (id 0, not counted as known) and 514 named ids, each once.
    ASSERT_EQ(CodecNameCount(), 515);
    std::set<int32_t> ids;
    int known = 0;
    for (int i = 0; i < CodecNameCount(); ++i) {
        const int32_t id = CodecNameIdAt(i);
        // insert().second is false when the id is already in the set, so any duplicate entry fails
        // here.
        EXPECT_TRUE(ids.insert(id).second);
        bool k = false;
        EXPECT_FALSE(GetCodecName(id, &k).isEmpty()) << std::hex << id;
        // Only "NONE" reports false, so 515 entries add up to 514.
        known += k;
    }
    // Each listed id is the first unnamed one after a run of named ids, e.g. 0xC9 follows 0..0xC8
    // and 0x15067 follows RKA at 0x15066.
    EXPECT_EQ(known, 514);
    // The runs end where the next unnamed id begins.
    for (int32_t id : {0xC9, 0x10A, 0x10025, 0x11034, 0x12002, 0x13002, 0x14009, 0x15067, 0x1701A,
                       0x1800B, 0x19001, 0x20002, 0x21002})
        EXPECT_TRUE(GetCodecName(id).isEmpty()) << std::hex << id;
}

// Video ids map to family numbers, with 255 meaning no family; id 0, the raw-picture id 0x30002
// and 61 all get 255, whose name is "None".
TEST(CodecTables, Families) {
    struct V {
        int32_t id;
        uint8_t family;
        const char *name;
    } video[] = {
        {226, 0, "AV1"},         {167, 1, "VPx"},  {242, 1, "VPx"},    {196, 3, "H266 (VVC)"},
        {173, 4, "H265 (HEVC)"}, {27, 5, "H264"},  {20, 6, "H263"},    {16, 7, "MPEG4"},
        {3, 8, "H261"},          {70, 9, "VC1"},   {30, 10, "THEORA"}, {71, 11, "WMV"},
        {1, 12, "MPEG1"},        {2, 13, "MPEG2"}, {33, 14, "FFV1"},   {146, 15, "LAGARITH:"},
        {67, 16, "HUFFYUV"},     {24, 17, "DV"},   {69, 18, "RVx0"},   {194, 20, "AVS"},
        {8, 21, "MJPEG"},        {13, 22, "RAW"},  {0, 255, "None"},   {0x30002, 255, "None"},
        {61, 255, "None"}};
    for (const V &v : video) {
        EXPECT_EQ(GetVideoCodecFamily(v.id), v.family) << v.id;
        // Passing the family back into the name lookup checks both tables together, so a shifted
        // entry in either one fails.
        EXPECT_EQ(GetVideoCodecFamilyName(GetVideoCodecFamily(v.id)), QString::fromLatin1(v.name));
    }
    struct A {
        int32_t id;
        uint8_t family;
    } audio[] = {{0x15001, 0},   {0x1500E, 0},   {0x15000, 1},   {0x1500C, 2},   {0x10000, 3},
                 {0x10005, 3},   {0x10006, 255}, {0x10007, 255}, {0x10008, 3},   {0x10010, 255},
                 {0x10011, 255}, {0x10012, 3},   {0x10019, 255}, {0x1001A, 255}, {0x1001B, 3},
                 {0x10022, 3},   {0x10023, 255}, {0x15010, 4},   {0x15002, 5},   {0x15028, 6},
                 {0x15003, 7},   {0x15004, 8},   {0x15007, 9},   {0x15008, 9},   {0x15005, 10},
                 {0x1503C, 11},  {0x15019, 12},  {0x15020, 13},  {0x1501C, 14},  {0x15022, 14},
                 {0x15006, 15},  {0, 255},       {27, 255}};
    // Within the 0x10000 run some PCM ids belong to family 3 and their neighbours do not, e.g.
    // 0x10005 is 3 but 0x10006 and 0x10007 are 255.
    for (const A &a : audio) EXPECT_EQ(GetAudioCodecFamily(a.id), a.family) << std::hex << a.id;
    EXPECT_EQ(GetAudioCodecFamilyName(3), QStringLiteral("PCM (WAV)"));
    EXPECT_EQ(GetAudioCodecFamilyName(255), QStringLiteral("None"));
    // 16 is past the last audio family, so the name is empty rather than "None".
    EXPECT_EQ(GetAudioCodecFamilyName(16), QString());
    // Families 2 and 19 have no id in the video cases above, so only their names are checked.
    EXPECT_EQ(GetVideoCodecFamilyName(2), QStringLiteral("APV"));
    EXPECT_EQ(GetVideoCodecFamilyName(19), QStringLiteral("RV60"));
    // The low byte of 0x115 is 21, MJPEG's family number above, and the test expects that name for
    // it.
    EXPECT_EQ(GetVideoCodecFamilyName(0x115), QStringLiteral("MJPEG"));
    // 23 is past the last video family (22, RAW) and gives an empty name.
    EXPECT_EQ(GetVideoCodecFamilyName(23), QString());
}

// Each case gives width, height, codec id, mode and hint, then the expected Coarse flag, window,
// span and gap; the gap is expected both as the return value and in MinSeekGapMs.
TEST(CodecTables, SeekTuning) {
    struct Case {
        int w, h, codec, mode, hint;
        bool coarse;
        int window, span, gap;
    } cases[] = {
        {1920, 1080, 27, 0, 1, false, 3500, 45, 2500},
        {1920, 1080, 27, 0, 0, true, 3500, 40, 8674},
        {1000, 500, 27, 0, 0, true, 3500, 40, 8000},    // exactly 500000 pixels: class 1
        {999, 500, 12, 0, 1, false, 3000, 50, 2500},    // class 0
        {4000, 2500, 173, 0, 0, true, 4500, 30, 11000}, // exactly 10000000: class 3
        {3840, 2160, 173, 0, 0, true, 4000, 35, 10715}, // 8294400: class 2, 10000 + 715.7
        {640, 480, 167, 0, 0, true, 3000, 40, 8000},    // VP9: class 1
        {7680, 4320, 1, 0, 0, true, 3000, 40, 10000},
        {1920, 1080, 27, 1, 1, false, 2500, 40, 2500},
        {1920, 1080, 27, 1, 0, true, 2500, 40, 5000},
    };
    // A fresh TSeekTuning per case, so no value from an earlier case can satisfy a later check.
    for (const Case &c : cases) {
        TSeekTuning t;
        // With hint 1 every case expects Coarse false and a 2500 gap, e.g. 1920x1080 H264 in both
        // modes; with hint 0 the gap grows with the pixel count (2073600 pixels give 8674).
        EXPECT_EQ(GetSeekTuning(t, c.w, c.h, c.codec, c.mode, c.hint), c.gap) << c.w << "x" << c.h;
        EXPECT_EQ(t.Coarse, c.coarse);
        EXPECT_EQ(t.WindowMs, c.window) << c.w << "x" << c.h;
        EXPECT_EQ(t.SpanPercent, c.span) << c.w << "x" << c.h;
        EXPECT_EQ(t.MinSeekGapMs, c.gap);
    }
}

// Arguments are codec id then pixel format number; codec 7 gives 24 even for format 999.
TEST(CodecTables, BitsPerPixel) {
    EXPECT_EQ(GetPictureBitsPerPixel(7, 999), 24);
    EXPECT_EQ(GetPictureBitsPerPixel(27, 0), 12);
    EXPECT_EQ(GetPictureBitsPerPixel(27, 2), 24);
    EXPECT_EQ(GetPictureBitsPerPixel(27, 8), 8);
    EXPECT_EQ(GetPictureBitsPerPixel(27, 9), 1);
    EXPECT_EQ(GetPictureBitsPerPixel(27, 10), 1);
    // Formats 25 through 28 all expect 32.
    for (int f = 25; f <= 28; ++f) EXPECT_EQ(GetPictureBitsPerPixel(27, f), 32);
    EXPECT_EQ(GetPictureBitsPerPixel(27, 24), 0);
    EXPECT_EQ(GetPictureBitsPerPixel(27, 178), 128);
    EXPECT_EQ(GetPictureBitsPerPixel(27, 222), 0);
    EXPECT_EQ(GetPictureBitsPerPixel(27, 223), 0);
    // A negative format gives 0, like 24, 222 and 223.
    EXPECT_EQ(GetPictureBitsPerPixel(27, -1), 0);
}
