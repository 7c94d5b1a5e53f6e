/*
 * Decides which frames of a video are decoded and hashed, and decodes them through the FFmpeg
 * functions reached via gFF. ProcessVideo opens the file and picks the first video stream. It
 * fills the stream info and, unless only info is wanted, builds a plan of up to two windows from
 * the duration with InitVideoScanPlan. It turns each window into a request in stream time-base
 * units for ProcessVideoNext1, which seeks, decodes and keeps sub-hashes in the signature map
 * (keyed by ms), making a thumbnail and stripe frames on the way. In hash mode CompleteWindow then
 * judges the spacing of the kept times with FindRegularGap and may re-decode gaps through
 * CompleteGaps, which calls ProcessVideoNext1 again at the SPRS step. The members ProcessVideo
 * sets first (settings, time base, start time, duration, signature, stripe Timestamps) are read by
 * all the later methods.
 */
#include "media/decode/VideoSampling.h"

#include "core/DeleteUtils.h"
#include "core/FileUtils.h"
#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/ReadOnlyStream.h"
#include "media/decode/Avcodecid.h"
#include "media/decode/ContainerMetadata.h"
#include "media/metadata/MediaInfo.h"
#include "platform/FileNames.h"
#include "settings/GlobalSettings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

const QString kUnit = QStringLiteral("AVcodec");

// A stored 0 or any negative value gives def, e.g. -5 with def 950 gives 950.
int32_t OrDefault(const TSettingInt &v, int32_t def) {
    const int32_t x = v.load();
    return x > 0 ? x : def;
}

// Monotonic milliseconds, used only to time a seek, so a change of the wall clock cannot make a
// seek look long.
int64_t Ticks() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TVideoSampleSettings TVideoSampleSettings::FromGlobalSettings() {
    TVideoSampleSettings s;
    const TGlobalSettings &g = GlobalSettings;
    if (!g.DefaultsApplied.load()) return s; // settings never loaded: the defaults
    // Lengths and steps of 0 take their default (the plan divides and steps by them).
    s.S0ND = OrDefault(g.S0ND, 95000), s.S0NE = OrDefault(g.S0NE, 400000);
    s.S0NME = OrDefault(g.S0NME, 30000), s.S1ND = OrDefault(g.S1ND, 95000);
    s.S1NE = OrDefault(g.S1NE, 800000), s.S1NME = OrDefault(g.S1NME, 30000);
    s.SPKF = OrDefault(g.SPKF, 950);
    // SPRS: -1 (any negative value) switches completion off; 0 takes the default step.
    s.SPRS = g.SPRS.load() == 0 ? 1000 : g.SPRS.load();
    // A negative stripe count becomes 0, which makes no frame a stripe candidate.
    s.VideoStripeNum = std::max(g.VideoStripeNum.load(), 0);
    s.VideoStripeHeight = OrDefault(g.VideoStripeHeight, 60);
    s.VideoStripeHamDist = g.VideoStripeHamDist.load();
    s.ThumbMethodVideo = g.ThumbMethodVideo.load();
    return s;
}

// Worked numbers with the defaults (S0ND 95000, S0NME 30000, S0NE 400000): d=60000 takes the whole
// video; d=110000 gives start 15000 and length 95000, ending at the end; d=140000 gives start
// 30000, skipping the first 30 s. The second window needs d of at least S1ND+S0NE = 495000,
// otherwise its length stays 0 and HasSecond() is false.
void InitVideoScanPlan(TVideoScanPlan &plan, int32_t d, const TVideoSampleSettings &s) {
    plan = TVideoScanPlan();
    TVideoScanWindow &w0 = plan.Windows[0];
    w0.Index = 0;
    // 64-bit sums: the settings are the user's and may be large.
    const int64_t D = d;
    if (D <= s.S0ND) {
        w0.StartMs = 0, w0.LengthMs = d;
    } else if (D <= int64_t(s.S0ND) + s.S0NME) {
        w0.StartMs = d - s.S0ND, w0.LengthMs = s.S0ND;
    } else if (D <= int64_t(s.S0ND) + 2 * int64_t(s.S0NME)) {
        w0.StartMs = s.S0NME, w0.LengthMs = s.S0ND;
    } else {
        // Ends the window S0NME before the end but never past S0NE: d=1000000 gives min(970000,
        // 400000) - 95000 = start 305000, ending at 400000.
        w0.StartMs = int32_t(std::min<int64_t>(D - s.S0NME, s.S0NE) - s.S0ND), w0.LengthMs = s.S0ND;
    }
    TVideoScanWindow &w1 = plan.Windows[1];
    w1.Index = 1;
    if (D < int64_t(s.S1ND) + s.S0NE) {
        w1.StartMs = 0, w1.LengthMs = 0;
    } else if (D <= int64_t(s.S1ND) + s.S0NE + s.S1NME) {
        // Just long enough for a second window: it starts where window 0's limit S0NE ends, e.g.
        // d=500000 gives start 400000 and an end at 495000.
        w1.StartMs = s.S0NE, w1.LengthMs = s.S1ND;
    } else {
        // d=2000000 gives min(1970000, 800000) - 95000 = start 705000, ending at 800000.
        w1.StartMs = int32_t(std::min<int64_t>(D - s.S1NME, s.S1NE) - s.S1ND), w1.LengthMs = s.S1ND;
    }
    w0.StepMs = w1.StepMs = s.SPKF;
    // Videos over 120 s are sampled by one seek per target instead of forward decoding.
    plan.LongVideo = d > 120000;
}

// Works on the differences of neighbouring keys, sorted so that equal ones form runs. The strict >
// keeps the first (smallest) of equally long runs. Example: keys 0, 3000, 6000, 9000, 9500 give
// the differences 500, 3000, 3000, 3000, so gap 3000 and nearCount 3. A single entry gives gap 0
// and nearCount 0.
int FindRegularGap(const TVideoWindowMap &map, int32_t &gap, int32_t &nearCount) {
    if (map.empty()) return 1;
    if (map.size() == 1) {
        gap = 0, nearCount = 0;
        return 0;
    }
    std::vector<int64_t> diffs;
    for (auto it = map.begin(), next = std::next(it); next != map.end(); ++it, ++next)
        diffs.push_back(int64_t(next->first) - it->first);
    std::sort(diffs.begin(), diffs.end());
    int64_t best = diffs[0];
    size_t bestCount = 0;
    for (size_t i = 0; i < diffs.size();) {
        size_t j = i;
        while (j < diffs.size() && diffs[j] == diffs[i]) ++j;
        if (j - i > bestCount) best = diffs[i], bestCount = j - i;
        i = j;
    }
    gap = int32_t(best);
    nearCount = int32_t(std::count_if(diffs.begin(), diffs.end(),
                                      [&](int64_t v) { return std::llabs(v - best) <= 100; }));
    return 0;
}

int SumFrameFlags(const TVideoWindowMap &map) {
    return int(
        std::count_if(map.begin(), map.end(), [](const auto &e) { return e.second.KeyFrame; }));
}

bool IsStripeFolderInside(const QString &folder, const QString &root) {
    if (folder.isEmpty() || root.isEmpty() || !QDir::isAbsolutePath(folder) ||
        !QDir::isAbsolutePath(root))
        return false;
    // Tested on the raw path because cleanPath would fold a ".." away before the prefix test.
    if (folder.split(u'/').contains(QStringLiteral(".."))) return false;
    const QString f = QDir::cleanPath(folder), r = QDir::cleanPath(root);
    // The added '/' keeps a sibling such as root plus "x" from matching and rejects root itself.
    if (!f.startsWith(r + u'/')) return false;
    const QFileInfo info(f);
    // A folder that does not exist yet passes (ProcessVideo creates it); an existing file fails.
    return !info.isSymLink() && (!info.exists() || info.isDir());
}

// Converts a length in ms to time-base ticks, ms * den / (num * 1000), without adding StartTime;
// callers add it. With time base 1/90000, 1000 ms gives 90000. A zero numerator gives 0.
int64_t TAVcodec::ToTB(int64_t ms) const {
    if (TimeBase.num == 0) return 0;
    return std::llround(double(ms) * TimeBase.den / (double(TimeBase.num) * 1000.0));
}

// Inverse of ToTB for an absolute timestamp: StartTime is subtracted first and the result is
// clamped into int32. With 1/90000, StartTime + 45000 gives 500 ms.
int32_t TAVcodec::ToMs(int64_t ts) const {
    if (TimeBase.den == 0) return 0;
    const double v = std::round(double(ts - StartTime) * TimeBase.num * 1000.0 / TimeBase.den);
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// Returns 0 on success, 3 on failure and 1 whenever Stopped() holds at the end. infoOnly returns
// after the stream info; thumbOnly ends once the first window is done or a thumbnail is found;
// otherwise (hash mode) the stripe folder is reset, sub-hashes are kept and gaps completed.
int TAVcodec::ProcessVideo(TVideoSampleItem &item, TVideoStreamInfo &info, bool infoOnly,
                           bool thumbOnly, int32_t samplingMode) {
    SamplingMode = samplingMode;
    Angle = 0;
    SamplingFlag = false;
    ScanItem = item.Item;
    FilePath = item.Path;
    LogText = item.LogText;
    Signature = item.Signature;
    VideoSettings = TVideoSampleSettings::FromGlobalSettings();
    SeekCount = HashedFrames = 0;
    const bool hashMode = !infoOnly && !thumbOnly;
    auto log = [&](const QString &text, uint32_t level, const QString &dump) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("ProcessVideo"), text, level, dump, -1);
    };
    // A folder that fails any of these steps is only logged; sampling goes on.
    if (hashMode) {
        Timestamps.clear();
        // Only a folder of our own cache is emptied, and never through a link.
        if (!IsStripeFolderInside(item.StripeFolder, StripeCacheRoot)) {
            log(QStringLiteral("AVcodec: DeleteDirContent failed!"), llError, item.StripeFolder);
        } else if (QFileInfo(item.StripeFolder).isDir()) {
            // A nonzero return of DeleteDirContent is taken as failure.
            if (DeleteDirContent(item.StripeFolder, true, true))
                log(QStringLiteral("AVcodec: DeleteDirContent failed!"), llError,
                    item.StripeFolder);
        } else if (ForceDirectoriesErr(item.StripeFolder) != 0) {
            log(QStringLiteral("AVcodec: ForceDirectoriesV2 failed!"), llError, item.StripeFolder);
        }
    }
    const int stopped = 1;
    // A stop request overrides any result with 1.
    auto finish = [&](int r) { return Stopped() ? stopped : r; };
    if (!FFmpegLoaded()) {
        log(QStringLiteral("AVcodec: Dll error!"), llError, LogText);
        return finish(3);
    }
    const QByteArray name = platform::NameToBytes(FilePath);
    // Empty names and names of 1000 bytes or more are refused before opening.
    if (name.isEmpty() || name.size() >= 1000) {
        log(QStringLiteral("AVcodec: Couldn't open file! UTF8 buffer too small."), llError,
            LogText);
        return finish(3);
    }
    TCheckedInput file; // outlives format
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    // Once a format is open, every exit goes through close, which frees the decoder and closes the
    // format before finish.
    auto close = [&](int r) {
        gFF.avcodec_free_context(&decoder);
        if (format) gFF.avformat_close_input(&format);
        return finish(r);
    };
    int r = file.OpenFormat(&format, FilePath);
    if (r != 0) {
        AppendError(r);
        log(QStringLiteral("AVcodec: Couldn't open file!"), llError, LogText);
        return finish(3);
    }
    r = gFF.avformat_find_stream_info(format, nullptr);
    if (r < 0) {
        AppendError(r);
        log(QStringLiteral("AVcodec: Couldn't find stream information!"), llError, LogText);
        return close(3);
    }
    int stream = -1;
    // The first video stream is used. The audio channel count comes from the first audio stream
    // and is written only while info.AudioChannels is still 0.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *par = format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && stream < 0) stream = int(i);
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && info.AudioChannels == 0)
            info.AudioChannels = par->ch_layout.nb_channels;
    }
    if (stream < 0) {
        log(QStringLiteral("AVcodec: No video stream found!"), llWarning, LogText);
        return close(3);
    }
    AVStream *st = format->streams[stream];
    const int32_t id = st->codecpar->codec_id;
    const CodecIdCard *card = gCodecIdCards ? gCodecIdCards->Find(id) : nullptr;
    CodecCard = card;
    const AVCodec *codec = gFF.avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        log(QStringLiteral("AVcodec: Codec not found!"), llWarning, LogText);
        return close(3);
    }
    // The codec card is checked only after a decoder was found, so an unknown codec is reported as
    // not found rather than rejected.
    if (card && card->Excluded) {
        log(QStringLiteral("AVcodec: Codec rejected!"), llWarning,
            LogText + QStringLiteral("\r\nCodecId:%1 (%2)").arg(id).arg(GetCodecName(id)));
        return close(3);
    }
    decoder = gFF.avcodec_alloc_context3(codec);
    // A failed allocation is treated as ENOMEM.
    r = decoder ? gFF.avcodec_parameters_to_context(decoder, st->codecpar) : AVERROR(ENOMEM);
    if (r >= 0) {
        decoder->thread_count = 1; // the first frame after a seek must not depend on threading
        r = gFF.avcodec_open2(decoder, codec, nullptr);
    } else if (decoder) {
        AppendError(r);
    }
    // When r < 0 the test stops there, so decoder is not read when it is null.
    if (r < 0 || decoder->pix_fmt == AV_PIX_FMT_NONE) {
        log(QStringLiteral("AVcodec: Failed!"), llError, LogText);
        return close(3);
    }
    TimeBase = st->time_base;
    // A stream without a start time starts at 0.
    StartTime = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    // avg_frame_rate is preferred, then r_frame_rate. A rate with a zero numerator and a nonzero
    // denominator is still chosen here and then refused by the check below.
    FrameRate = (st->avg_frame_rate.num || st->avg_frame_rate.den) ? st->avg_frame_rate
                : (st->r_frame_rate.num || st->r_frame_rate.den)   ? st->r_frame_rate
                                                                   : AVRational{0, 0};
    if (TimeBase.num == 0 || TimeBase.den == 0) {
        log(QStringLiteral("AVcodec: Failed! TimeBase undefined"), llError, LogText);
        return close(3);
    }
    if (FrameRate.num == 0 || FrameRate.den == 0) {
        log(QStringLiteral("AVcodec: Failed! FrameRate undefined"), llError, LogText);
        return close(3);
    }
    DurationTB = GetStreamDurationTB(format, stream, decoder);
    // The duration must be known and positive, in time-base ticks.
    if (DurationTB == 0 || DurationTB == kNoTimeStamp || DurationTB < 0) {
        log(QStringLiteral("AVcodec: Failed! Video duration undefined."), llError,
            LogText + QStringLiteral(" Duration=%1").arg(DurationTB));
        return close(3);
    }
    // 30000/1001 fps gives 29970.
    info.FpsX1000 = int32_t(std::lround(float(FrameRate.num) * 1000.0f / float(FrameRate.den)));
    info.BitRate = int32_t(decoder->bit_rate);
    info.CodecId = decoder->codec_id;
    // Ticks to ms clamped into int32: 5400000 ticks at 1/90000 gives 60000.
    info.DurationMs = int64_t(int32_t(
        std::clamp<double>(std::round(double(DurationTB) * TimeBase.num * 1000.0 / TimeBase.den),
                           INT32_MIN, INT32_MAX)));
    info.Rotation = GetRotationAngle(st, nullptr);
    Angle = int16_t(info.Rotation);
    // A quarter turn swaps width and height, so the reported size is the one displayed.
    const bool quarter = IsAngleQuarterTurn(info.Rotation);
    info.Width = quarter ? decoder->height : decoder->width;
    info.Height = quarter ? decoder->width : decoder->height;
    if (infoOnly) return close(0);

    TVideoScanPlan plan;
    InitVideoScanPlan(plan, int32_t(info.DurationMs), VideoSettings);
    VideoHash->SetItem(ScanItem, info.DurationMs);
    TVideoSampleRequest requests[2];
    int result = 0;
    for (int w = 0; w < 2; ++w) {
        const TVideoScanWindow &win = plan.Windows[w];
        if (w == 1 && win.LengthMs == 0) break;
        TVideoSampleRequest &q = requests[w];
        int64_t startMs = win.StartMs;
        // Outside long mode the second window's start is rounded down to a whole second, but only
        // when that still lies after the end of window 0. EndTS below keeps the unrounded start.
        if (w == 1 && !plan.LongVideo) {
            const int64_t rounded = startMs / 1000 * 1000;
            if (rounded > int64_t(plan.Windows[0].StartMs) + plan.Windows[0].LengthMs)
                startMs = rounded;
        }
        q.StartTS = ToTB(startMs) + StartTime;
        q.EndTS = ToTB(int64_t(win.StartMs) + win.LengthMs) + StartTime;
        q.StepTS = ToTB(win.StepMs);
        // MidTS is where the thumbnail search begins: the middle of the window, or its start when
        // the window starts at 0.
        q.MidTS =
            win.StartMs != 0 ? q.StartTS + int64_t(double(q.EndTS - q.StartTS) * 0.5) : q.StartTS;
        q.FirstTargetMs = -1;
        q.FillFlag = 0;
        q.MinHashDistance = 0;
        q.MinKeepGapMs = 1500;
        q.MaxFrames = 0;
        // Long videos seek to each target and step from the frame found; shorter ones decode
        // forward through the window.
        q.SeekEachTarget = q.StepFromFrame = plan.LongVideo;
        const int n1 = ProcessVideoNext1(format, stream, decoder, plan, q, w, thumbOnly, hashMode);
        // Only a negative result fails the call; 1 (end of stream) ends the window normally.
        if (n1 < 0) {
            result = 3;
            break;
        }
        if (Stopped() || thumbOnly) break;
        // Completion needs at least one kept entry, since the regular-gap test divides the entries
        // into gaps.
        if (hashMode && Signature) {
            const int n = int(Signature->Windows[w].size());
            if (n > 0) CompleteWindow(format, stream, decoder, plan, q, w, n);
        }
        if (Stopped()) break;
    }
    return close(result);
}

// Returns 0 when the window is finished, a thumbnail ends a thumbOnly run or a stop is requested;
// 1 at the end of the stream; -1 on any failure. One seek positions the reader; then packets are
// read and decoded, each dated frame at or past nextTS is hashed and possibly kept, and nextTS
// advances by the step, with a new seek per target when SeekEachTarget is set.
int TAVcodec::ProcessVideoNext1(AVFormatContext *format, int stream, AVCodecContext *decoder,
                                const TVideoScanPlan &plan, const TVideoSampleRequest &q,
                                int window, bool thumbOnly, bool stripe) {
    auto log = [&](const QString &text, uint32_t level, const QString &dump) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("ProcessVideoNext1"), text, level, dump, -1);
    };
    AVPacket *packet = gFF.av_packet_alloc();
    AVFrame *frame = gFF.av_frame_alloc();
    auto done = [&](int r) {
        gFF.av_frame_free(&frame);
        gFF.av_packet_free(&packet);
        return r;
    };
    if (!packet || !frame) {
        log(QStringLiteral("AVcodec failed!"), llError, LogText);
        return done(-1);
    }
    const TVideoSampleSettings &s = VideoSettings;
    // With two windows, stripes must lie at least 10 s apart in stream time.
    const int64_t marginTS = plan.HasSecond() ? ToTB(10000) : 0;
    const int64_t endOfStream = DurationTB + StartTime;
    int64_t nextTS = q.StartTS;
    // INT64_MIN marks that no dated frame has been seen yet.
    int64_t previous = INT64_MIN;
    int64_t lastStripe = 0;
    uint32_t lastKept = 0;
    int64_t lastKeptMs = -1;
    int hashed = 0;
    int again = 0;
    // A window that starts past the end of the stream returns 1 without decoding.
    if (endOfStream < nextTS) return done(1);
    const bool retry = CodecCard && static_cast<const CodecIdCard *>(CodecCard)->RealVideoMode;
    // The index is masked so only window 0 or 1 is touched.
    TVideoWindowMap *map = Signature ? &Signature->Windows[window & 1] : nullptr;

    // Set once the stream has no packet left: the decoder is flushed and hands out the frames
    // it still holds (its delay; all of a one-frame file).
    bool draining = false;
    // Seeks to nextTS and reads the first packet: 0, 1 (end) or -1. A window decoded forward
    // starts at the key frame at or before its start (the frames before the start are decoded
    // but not taken); a seek per target takes the first key frame at or after it.
    auto seek = [&]() -> int {
        const int64_t t0 = Ticks();
        ++SeekCount;
        draining = false;
        const int64_t earliest = q.SeekEachTarget ? nextTS : INT64_MIN;
        const int r = gFF.avformat_seek_file(format, stream, earliest, nextTS, nextTS, 0);
        // A return of exactly -1 is treated as the end of the stream, not as an error.
        if (r == -1) return 1;
        if (r < 0) {
            AppendError(r);
            log(QStringLiteral("AVcodec failed!"), llError,
                LogText + QStringLiteral(" Return=%1").arg(r));
            return -1;
        }
        const int64_t took = Ticks() - t0;
        // A seek taking 20001 ms or more fails the window.
        if (took >= 20001) {
            log(QStringLiteral("AVcodec::av_seek_frame very long!"), llWarning,
                LogText + QStringLiteral(" Return=%1 %2ms").arg(r).arg(took));
            return -1;
        }
        // Flushing drops frames held from before the seek, so the first frame returned belongs to
        // the new position.
        gFF.avcodec_flush_buffers(decoder);
        return gFF.av_read_frame(format, packet) < 0 ? 1 : 0;
    };
    int r = seek();
    if (r != 0) return done(r);
    for (;;) {
        int outcome = 2; // 2: read on
        // Packets of other streams are skipped; during draining no packet is needed.
        if (draining || packet->stream_index == stream) {
            const int d =
                draining ? gFF.avcodec_receive_frame(decoder, frame) : Decode(decoder, frame, packet, retry);
            if (draining && d < 0) {
                outcome = 1; // every held frame was taken: the end of the stream
            } else if (d == AVERROR_EOF) {
                outcome = 0;
            } else if (d == kDecodeAgain || d == AVERROR(EAGAIN)) {
                ++again;
            } else if (d < 0) {
                outcome = -1;
            } else {
                again = 0;
                // A frame handed out by the flush has no packet of its own to date it.
                const int64_t t = draining && frame->pkt_dts == AV_NOPTS_VALUE
                                      ? frame->best_effort_timestamp
                                      : frame->pkt_dts;
                bool reseek = false;
                // Timestamps must never go back; one that does fails the window.
                if (t != AV_NOPTS_VALUE && previous != INT64_MIN && t < previous) {
                    log(QStringLiteral("AVcodec failed! Next Frame < Current frame!"), llError,
                        LogText);
                    outcome = -1;
                } else if (t != AV_NOPTS_VALUE && t > endOfStream) {
                    outcome = 1;
                } else if (t == AV_NOPTS_VALUE || (t < nextTS && !q.SeekEachTarget)) {
                    if (t != AV_NOPTS_VALUE) previous = t;
                } else {
                    // A frame with the same timestamp as the last one is not hashed again, but it
                    // still advances nextTS.
                    if (t != previous) {
                        const int32_t ms = ToMs(t);
                        const int stripes = int(Timestamps.size());
                        // Example with VideoStripeNum 6 and two windows: window 0 may add stripes
                        // while fewer than 3 exist, window 1 while fewer than 6.
                        const bool candidate =
                            stripe && t - lastStripe >= marginTS && stripes < s.VideoStripeNum &&
                            (window == 1 || !plan.HasSecond() || stripes < s.VideoStripeNum / 2);
                        TVideoFrameResult result;
                        if (!thumbOnly) {
                            if (AVFrame2BMP(decoder, frame, 2, AV_PIX_FMT_BGR24, fuHash, nullptr,
                                            nullptr, &result, nullptr) != 0) {
                                outcome = -1;
                            } else {
                                ++hashed;
                                ++HashedFrames;
                                // With MinHashDistance 0 any change of the sub-hash keeps the
                                // frame; an unchanged one is kept again only after MinKeepGapMs.
                                // emplace leaves an entry already at the same ms unchanged.
                                if (result.HashStatus == 1 && map &&
                                    (std::popcount(result.SubHash ^ lastKept) > q.MinHashDistance ||
                                     int64_t(ms) - lastKeptMs >= q.MinKeepGapMs)) {
                                    TVideoSubHashEntry e;
                                    e.SubHash = result.SubHash;
                                    e.KeyFrame = frame->pict_type == AV_PICTURE_TYPE_I;
                                    e.Filled = q.FillFlag;
                                    map->emplace(ms, e);
                                    lastKept = result.SubHash;
                                    lastKeptMs = ms;
                                }
                            }
                        }
                        // With method 2 the thumbnail is the first non-flat frame at or after
                        // MidTS. SamplingFlag stays set for the rest of ProcessVideo, so at most
                        // one is made.
                        if (outcome == 2 && s.ThumbMethodVideo == 2 && !SamplingFlag &&
                            t >= q.MidTS) {
                            const TFrameScale scale =
                                VideoThumbnailScale(ScreenWidth, ScreenHeight);
                            if (AVFrame2BMP(decoder, frame, 2, AV_PIX_FMT_BGR24,
                                            fuThumbnail | fuFlatTest, nullptr, &scale, &result,
                                            nullptr) == 0 &&
                                result.Flat == 0) {
                                SamplingFlag = true;
                                if (thumbOnly) outcome = 0;
                            }
                        }
                        if (outcome == 2 && candidate && result.HashStatus == 1 &&
                            result.Flat != 0) {
                            bool near = false;
                            for (const auto &[key, hash] : Timestamps)
                                if (std::popcount(hash ^ result.SubHash) <= s.VideoStripeHamDist)
                                    near = true;
                            // A stripe is made only when no stored stripe's sub-hash lies within
                            // VideoStripeHamDist bits of this frame's.
                            if (!near) {
                                const TFrameScale scale =
                                    VideoStripeScale(frame->height, s.VideoStripeHeight);
                                if (AVFrame2BMP(decoder, frame, 2, AV_PIX_FMT_BGR24,
                                                fuStripe | fuFlatTest, nullptr, &scale, &result,
                                                nullptr) == 0 &&
                                    result.Flat == 0) {
                                    // Stripe timestamps are keyed by the tick value cut to 32
                                    // bits.
                                    Timestamps[uint32_t(t)] = result.SubHash;
                                    lastStripe = t;
                                }
                            }
                        }
                    }
                    // Example, forward mode with a 950 ms step: after the frame at 0 the target is
                    // 950; a frame at 960 is hashed and the next target is 1900, on the grid, not
                    // 1910. In StepFromFrame mode it would be 1910. The first hashed frame of a
                    // gap-completion run jumps to FirstTargetMs instead.
                    if (outcome == 2) {
                        // Advance.
                        if (hashed == 1 && q.FirstTargetMs != -1)
                            nextTS = ToTB(q.FirstTargetMs) + StartTime;
                        else if (q.StepFromFrame && t >= nextTS)
                            nextTS = t + q.StepTS;
                        else
                            nextTS += q.StepTS;
                        // nextTS must move past the current frame, or a step rounded to 0 ticks
                        // would take every frame.
                        if (nextTS <= t) nextTS = t + 1;
                        previous = t;
                        // The window ends after MaxFrames hashed frames (0 means no limit) or once
                        // the next target is past EndTS.
                        if ((q.MaxFrames != 0 && hashed >= q.MaxFrames) || nextTS > q.EndTS)
                            outcome = 0;
                        else if (q.SeekEachTarget)
                            reseek = true;
                    }
                }
                // The packet is released first because seek reads the next packet into it.
                if (reseek) {
                    gFF.av_packet_unref(packet);
                    if (nextTS > endOfStream) return done(1);
                    if (Stopped()) return done(0);
                    r = seek();
                    if (r != 0) return done(r);
                    continue;
                }
            }
        }
        gFF.av_packet_unref(packet);
        if (again >= 101) {
            log(QStringLiteral("AVcodec failed! infinite EAGAIN loop!"), llError, LogText);
            return done(-1);
        }
        if (outcome != 2) return done(outcome);
        if (Stopped()) return done(0);
        if (draining) continue;
        if (gFF.av_read_frame(format, packet) < 0) {
            // With no packet left, a null packet starts draining; the held frames are then
            // received until the decoder reports an error.
            if (gFF.avcodec_send_packet(decoder, nullptr) < 0) return done(1);
            draining = true;
        }
    }
}

// Always returns 0; a failed completion is only logged as a warning. A regular gap of 2500 ms or
// more shared by at least 80% of the n-1 gaps (e.g. 8 of the 10 gaps of 11 entries) shows
// key-frame sampling. If some kept entry is a key frame, the gaps are completed with that gap as
// hint; otherwise the window is decoded forward again. Irregular spacing leads to completion with
// hint 0.
int TAVcodec::CompleteWindow(AVFormatContext *format, int stream, AVCodecContext *decoder,
                             const TVideoScanPlan &plan, const TVideoSampleRequest &request,
                             int window, int n) {
    if (!Signature) return 0;
    const TVideoWindowMap &map = Signature->Windows[window & 1];
    int32_t gap = 0, nearCount = 0;
    FindRegularGap(map, gap, nearCount);
    // SPRS of 0 or below switches completion off (0 would divide by zero).
    const bool enabled = VideoSettings.SPRS > 0;
    int r = 0;
    if (gap >= 2500 && nearCount >= 0.8 * (n - 1)) {
        if (enabled) {
            if (SumFrameFlags(map) > 0) {
                r = CompleteGaps(format, stream, decoder, plan, window, gap);
            } else {
                // The copy re-runs the window by forward decoding at the window's step, with
                // entries marked as filled and no stripes.
                TVideoSampleRequest q = request;
                q.SeekEachTarget = false, q.StepFromFrame = false, q.FillFlag = 1;
                q.MinHashDistance = 0, q.MinKeepGapMs = 1500;
                q.StepTS = ToTB(plan.Windows[window & 1].StepMs);
                r = ProcessVideoNext1(format, stream, decoder, plan, q, window, false, false);
            }
        }
    } else if (enabled) {
        r = CompleteGaps(format, stream, decoder, plan, window, 0);
    }
    if (r < 0 && gLogs)
        gLogs->Log(kUnit, __LINE__, QStringLiteral("ProcessVideo"),
                   QStringLiteral("CompleteGaps failed or partially failed!"), llWarning,
                   LogText + QStringLiteral(
                                 "\r\nVideo not rejected. SubHash from KeyFrame mode will be used"),
                   -1);
    return 0;
}

// Returns 1 when stopped, a negative result of ProcessVideoNext1 as is, else 0. Each gap between
// neighbouring kept times is decoded forward at the SPRS step, unless it is too short or starts in
// the middle part of the window.
int TAVcodec::CompleteGaps(AVFormatContext *format, int stream, AVCodecContext *decoder,
                           const TVideoScanPlan &plan, int window, int32_t gapHint) {
    if (!Signature) return 0;
    std::vector<int32_t> times;
    for (const auto &e : Signature->Windows[window & 1]) times.push_back(e.first);
    if (times.empty()) return 0;
    const int32_t sprs = VideoSettings.SPRS;
    if (sprs <= 0) return 0;
    TSeekTuning tuning;
    GetSeekTuning(tuning, decoder->width, decoder->height, decoder->codec_id, SamplingMode,
                  gapHint);
    const int64_t d = (int64_t(times.back()) - times.front()) * tuning.SpanPercent / 100;
    // Example with SpanPercent 20 and times from 0 to 100000: gaps starting between 20000 and
    // 80000 are skipped. At 50 or more, lower passes upper and no gap is skipped for its position.
    const int64_t lower = times.front() + d, upper = times.back() - d;
    TVideoSampleRequest q;
    q.SeekEachTarget = false, q.StepFromFrame = false;
    q.StepTS = ToTB(sprs);
    q.FillFlag = 1, q.MinHashDistance = 0, q.MinKeepGapMs = 1500;
    q.MidTS = INT64_MAX;
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        const int64_t p = times[i], c = times[i + 1];
        if (Stopped()) return 1;
        if ((lower <= p && p <= upper) || c - p < tuning.MinSeekGapMs) continue;
        // The first target is the next whole second at least 500 ms after p: p=12300 gives 13000,
        // and p=12700 gives 14000.
        int64_t t = (p + 1000) / 1000 * 1000;
        if (t - p < 500) t += 1000;
        q.FirstTargetMs = t;
        // The run starts 2 ticks before p, never before StartTime, so it begins at the entry's own
        // frame; the first frame hashed makes the jump to FirstTargetMs.
        q.StartTS = std::max(ToTB(p) + StartTime - 2, StartTime);
        q.EndTS = ToTB(c) + StartTime;
        // s is the gap less max(WindowMs, sprs), or 0: a 10000 ms gap with WindowMs 3000 and SPRS
        // 1000 gives 7000 ms, k=7 and MaxFrames 8. A gap no longer than that window is skipped.
        const int64_t s =
            std::max(q.StartTS, q.EndTS - ToTB(std::max(tuning.WindowMs, sprs))) - q.StartTS;
        const int64_t sMs = std::llround(double(s) * TimeBase.num * 1000.0 / TimeBase.den);
        const int64_t k = sMs / sprs;
        if (k <= 0) continue;
        q.MaxFrames = int32_t(k + 1);
        const int r = ProcessVideoNext1(format, stream, decoder, plan, q, window, false, true);
        if (r < 0) return r;
    }
    return 0;
}
