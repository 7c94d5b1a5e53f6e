// The Windows Media audio reader (reader code 1024, ".wma"): ASF files read through FFmpeg's
// ASF demuxer over a CROStream of our own (64-bit reads and seeks on a file descriptor). The
// codec id comes from the audio stream's wave-format tag; decoded interleaved 16-bit samples go
// to the reader's own audio fingerprint. WindowsMediaFormat is what TAudioInfoData owns; CReader
// is the reader proper.
#pragma once

#include "media/decode/AVcodec.h"
#include "media/decode/PcmSourceReader.h"
#include "media/signature/AudioHash.h"

#include <QString>

#include <cstdint>
#include <memory>

class CROStream;

class CReader {
public:
    explicit CReader(const uint8_t *stopFlag);
    virtual ~CReader();
    CReader(const CReader &) = delete;
    CReader &operator=(const CReader &) = delete;

    // Opens the file and fills the facts; 0 or a negative failure (logged).
    int32_t Open(const QString &path, TAudioStreamInfo &info);
    int32_t GetDuration(int32_t &ms);
    int32_t GetStreamNumbers(TAudioStreamInfo &info);
    int32_t RetreiveStreamAudioDesc(int stream, TAudioStreamInfo &info);
    int32_t SetReadOptions(uint32_t endMs, bool readCompressed, bool audioOn, bool videoOn,
                           bool rangeInFrames);
    // Decodes the audio stream into Hash (words: its 24 sub-hashes, may be null). A read that
    // fails sets Status 99.
    int32_t ProcessSamples(TAudioStreamInfo &info, uint32_t *words);
    int32_t Close();

    const uint8_t *StopFlag = nullptr;
    QString ItemPath;
    // The demuxer and decoder: made by the first Open, kept for every later file.
    std::unique_ptr<TPcmSourceReader> SyncReader;
    uint16_t AudioStreamNumber = 0;
    uint16_t VideoStreamNumber = 0;
    uint64_t RangeStart = 0;
    uint64_t RangeEnd = 0;
    bool ReadCompressed = false;
    bool AudioOn = true;
    bool VideoOn = true;
    bool RangeInFrames = false;
    // The file of the last Open (one reference).
    CROStream *Stream = nullptr;
    TAudioHash Hash;
    // Samples handed to the fingerprint and packets read by the last ProcessSamples.
    int64_t FramesRead = 0;
    int64_t PacketsRead = 0;

private:
    void Log(int line, const char *method, const QString &text, int32_t code);
    int AudioIndex = -1;
};

class WindowsMediaFormat {
public:
    explicit WindowsMediaFormat(const uint8_t *stopFlag);
    ~WindowsMediaFormat();
    WindowsMediaFormat(const WindowsMediaFormat &) = delete;
    WindowsMediaFormat &operator=(const WindowsMediaFormat &) = delete;

    // SampleRate, Channels, BytesPerSample, BitRate, CodecId, DurationMs. Throws ExceptionEx
    // ("WMF: Cannot retrive info.") when the file cannot be opened as ASF.
    void GetInfo(TAudioStreamInfo &info, const QString &path);
    // The facts and the fingerprint. Throws ExceptionEx ("WMF: Cannot process this file.") when
    // the file cannot be opened; a failed read gives Status 99.
    void GetInfoData(TAudioStreamInfo &info, const QString &path, uint32_t *words = nullptr);

    std::unique_ptr<CReader> Reader;
    const uint8_t *StopFlag = nullptr;
};
