// The audio tag reader: ID3 (MP3), Vorbis comments in FLAC and Ogg (Vorbis, Opus, Theora) and
// APE tags (APE, Musepack, WavPack) into a media information record. The readers look only at
// the first window of the file and at its end, through a window source that a mapped file or,
// for tests and fuzzing, a buffer in memory provides.
#pragma once

#include "filetypes/MemoryMappedFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

class TMediaInfo;

// Windows of one file, laid out as TMemoryMappedFile lays them out.
class IAudioWindows {
public:
    virtual ~IAudioWindows() = default;
    virtual TMapWindow Map(uint64_t offset, uint64_t length) = 0;
    virtual uint64_t UsableSize() const = 0;
    virtual uint64_t RemainingSizeAligned() const = 0;
    virtual QString Path() const = 0;
};

// Windows over bytes held in memory; granularity and window length are the caller's.
class TMemoryWindows : public IAudioWindows {
public:
    TMemoryWindows(const uint8_t *data, uint64_t size, uint64_t windowLength,
                   uint64_t granularity = TMemoryMappedFile::kAllocationGranularity,
                   const QString &path = QString());
    TMapWindow Map(uint64_t offset, uint64_t length) override;
    uint64_t UsableSize() const override { return FSize; }
    uint64_t RemainingSizeAligned() const override;
    QString Path() const override { return FPath; }

private:
    const uint8_t *FData;
    uint64_t FSize, FWindow, FGranularity;
    QString FPath;
};

// The format readers. Results: 0 read, nonzero ask another source (see TMetadataAudio).
struct TId3Result {
    int32_t Result = 0;
    int32_t TagKind = 0; // 0 none, 1 ID3v1, 2 ID3v1.1, 128 + ID3v2 major version
};
TId3Result ReadId3(IAudioWindows &file, uint64_t mask, TMediaInfo &info);
int32_t ReadFlac(IAudioWindows &file, uint64_t mask, TMediaInfo &info);
int32_t ReadOgg(IAudioWindows &file, uint64_t mask, TMediaInfo &info);
int32_t ReadApe(IAudioWindows &file, uint64_t mask, TMediaInfo &info);

// A Vorbis comment packet (from its vendor length on), every read inside length bytes:
// 0 read, 3 more than 100 items, 4 an item outside the packet.
int32_t ReadVorbisComment(const uint8_t *data, uint64_t length, uint64_t mask, TMediaInfo &info);
// A FLAC picture block: 0 loaded into info.Cover, 1 not loadable (the cover held before stays),
// 3 MIME type not accepted. keptType is set to the picture type of a picture that loaded.
int32_t ReadPictureBlock(const uint8_t *data, uint64_t length, TMediaInfo &info, int &keptType);
// The genre of an ID3 "TCON" text: "(17)" is Rock, "(4)Eurodisco" Eurodisco.
QString ConvertGenre(const QString &text);
QString Id3GenreName(int index); // empty outside 0..191

// JPEG, PNG, BMP or GIF bytes (whole: a JPEG must end FF D9, a PNG with its IEND chunk) into
// image; false, and image unchanged, otherwise.
bool LoadCoverFromBuffer(const uint8_t *data, uint64_t length, QImage &image);

// Whole-text integer in the strict sense: leading blanks, an optional sign, decimal digits to
// the end, within 32 bits.
bool StrictToInt(const QString &text, int32_t &value);

class TMetadataAudio {
public:
    TMetadataAudio();
    ~TMetadataAudio();
    TMetadataAudio(const TMetadataAudio &) = delete;
    TMetadataAudio &operator=(const TMetadataAudio &) = delete;

    // 0 opened, 1 failed (logged). The format code comes from the extension.
    int32_t OpenFile(const QString &path);
    // The reader of the format code's result (1 when not open or no reader); the cover is
    // brought to 24 bits per pixel unless it has 24 or 32.
    int32_t GetMetadata(uint64_t mask, TMediaInfo &info);

    uint16_t FormatCode() const { return FFormat; }
    int32_t TagKind() const { return FTagKind; }
    uint64_t WindowLength() const { return FFile.DefaultViewLength(); }

private:
    TMemoryMappedFile FFile;
    uint16_t FFormat = 0;
    int32_t FTagKind = 0;
};

// The format code of an audio file's extension: the global type table, or the built-in codes
// when no table exists (tools, tests). The path is lower-cased without the locale first.
uint16_t AudioFormatOfPath(const QString &path);
