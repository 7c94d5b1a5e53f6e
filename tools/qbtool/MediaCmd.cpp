// qbtool media: the FFmpeg libraries and a file's streams (info), a file's audio as the player's
// WAV (wav), one video frame as a PNG (frame); qbtool bitmap-demo: the bitmap operations on a
// generated picture, written as PNGs to look at.
#include "Command.h"

#include "core/ExceptionEx.h"
#include "media/decode/AVcodec.h"
#include "media/decode/Avcodecid.h"
#include "media/decode/ContainerMetadata.h"
#include "media/decode/FFmpegLib.h"
#include "media/decode/MediaFoundation.h"
#include "media/decode/MediaInput.h"
#include "media/decode/WindowsMediaFormat.h"
#include "media/metadata/MediaInfo.h"
#include "media/signature/AudioHash.h"
#include "settings/GlobalSettings.h"

#include <QDir>

#include <cmath>

namespace {

// Any non-zero result from InstallAndLoadLib counts as failure, and MFStartup runs only after a
// successful load. RunMedia calls this before parsing, so a load failure returns 1 even when the
// arguments were wrong.
bool Load() {
    const int r = InstallAndLoadLib();
    if (r != 0) {
        qbtool::err() << "media: the FFmpeg libraries could not be loaded (" << r << ")\n";
        return false;
    }
    MicrosoftMediaFoundation::MFStartup();
    return true;
}

// A negative value stands for unknown. For example, -1 gives "unknown" and 1500 gives "1500 ms".
QString Ms(int64_t ms) {
    return ms < 0 ? QStringLiteral("unknown") : QString::number(ms) + " ms";
}

// Library names and versions are paired by index. value(i) yields an empty string when fewer
// versions than names are returned.
int RunInfo(const QString &path) {
    const QStringList versions = LoadedLibraryVersions();
    const QStringList names{GetAvutilDllName(), GetSwresampleDllName(), GetSwscaleDllName(),
                            GetAvcodecDllName(), GetAvformatDllName()};
    for (int i = 0; i < names.size(); ++i)
        qbtool::out() << "library " << names[i] << " " << versions.value(i) << '\n';
    const QStringList missing = MissingEntryPoints();
    // The "(optional)" note is added only when av_packet_side_data_get is the single missing entry
    // point.
    qbtool::out() << "entry points missing: " << (missing.isEmpty() ? "none" : missing.join(", "))
                  << (missing == QStringList{"av_packet_side_data_get"} ? " (optional)" : "")
                  << '\n';
    // Without a path only the library report is printed, and 0 is returned.
    if (path.isEmpty()) return 0;
    TMediaInput input;
    const int r = input.OpenContainer(path);
    if (r < 0) {
        qbtool::err() << "media info: cannot open " << path << " (" << r << ")\n";
        return 1;
    }
    // The container duration is in FFmpeg's microsecond time base, so dividing by 1000 gives
    // milliseconds: 12345678 prints "12345 ms". AV_NOPTS_VALUE prints as unknown.
    qbtool::out() << "container " << input.Format->iformat->name << ", duration "
                  << Ms(input.Format->duration == AV_NOPTS_VALUE ? -1
                                                                 : input.Format->duration / 1000)
                  << '\n';
    // One TAVcodec serves every stream. Its TimeBase and FrameRate are overwritten for each stream
    // before that stream's durations are asked for.
    TAVcodec codec(nullptr, nullptr);
    for (unsigned i = 0; i < input.Format->nb_streams; ++i) {
        AVStream *st = input.Format->streams[i];
        const AVCodecParameters *par = st->codecpar;
        const int32_t id = par->codec_id;
        QString family;
        // A codec family is looked up only for video and audio streams; every other stream prints
        // "-".
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            family = GetVideoCodecFamilyName(GetVideoCodecFamily(id));
        else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            family = GetAudioCodecFamilyName(GetAudioCodecFamily(id));
        // av_get_media_type_string returns null for a type it does not know, so the output falls
        // back to "unknown".
        const char *type = gFF.av_get_media_type_string(par->codec_type);
        qbtool::out() << "stream " << i << ": " << (type ? type : "unknown") << " codec 0x"
                      << QString::number(id, 16) << " " << GetCodecName(id) << " family "
                      << (family.isEmpty() ? QStringLiteral("-") : family);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            qbtool::out() << " " << par->width << "x" << par->height;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            qbtool::out() << " " << par->sample_rate << " Hz " << par->ch_layout.nb_channels
                          << " ch";
        qbtool::out() << '\n';
        codec.TimeBase = st->time_base;
        // When avg_frame_rate has a zero denominator, r_frame_rate is used instead.
        codec.FrameRate = st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
        const int64_t told = codec.GetStreamDurationTB(input.Format, int(i), nullptr);
        qbtool::out() << "  time base " << st->time_base.num << "/" << st->time_base.den
                      << ", duration " << Ms(StreamTbToMs(told, st->time_base));
        if (par->codec_type == AVMEDIA_TYPE_VIDEO || par->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The measured duration is printed only when OpenStream returns 0. Otherwise that
            // stream's line ends after the told duration.
            if (input.OpenStream(int(i)) == 0) {
                const int64_t measured =
                    codec.MeasureStreamDurationTB(input.Format, int(i), input.Decoder);
                qbtool::out() << ", measured at the end "
                              << Ms(StreamTbToMs(measured, st->time_base));
            }
        }
        qbtool::out() << '\n';
    }
    return 0;
}

// MaxWaveMs is overridden only by a positive value. RunMedia passes 0 when --max-ms is absent, so
// the codec's own limit stays.
int RunWav(const QString &path, const QString &out, int maxMs) {
    TAVcodec codec(nullptr, nullptr);
    if (maxMs > 0) codec.MaxWaveMs = maxMs;
    TWaveBuffer wave;
    int64_t packets = 0;
    const int r = DecodeAudioToWave(codec, path, wave, &packets);
    if (r != 0) {
        // Replacing "\r\r" in the codec's log text keeps the error message on one line.
        qbtool::err() << "media wav: decoding failed" << codec.LogText.replace("\r\r", " ") << '\n';
        return 1;
    }
    if (SaveWaveBufferToFile(wave, out) != 0) {
        qbtool::err() << "media wav: cannot write " << out << '\n';
        return 1;
    }
    const TWaveHeader &h = wave.Header;
    // The length is TotalFrames × 1000 / SampleRate, so 441000 frames at 44100 Hz give 10000 ms. A
    // zero rate prints 0 instead of dividing.
    qbtool::out() << "packets read " << packets << ", frames " << wave.TotalFrames << ", "
                  << h.Channels << " ch, " << h.BitsPerSample << " bits, " << h.SampleRate
                  << " Hz, " << (h.SampleRate ? wave.TotalFrames * 1000 / h.SampleRate : 0)
                  << " ms\n";
    return 0;
}

int RunFrame(const QString &path, double seconds, const QString &out) {
    TAVcodec codec(nullptr, nullptr);
    TBitmapEx bitmap;
    // The time is rounded to whole milliseconds: 2.5 gives 2500 and 1.0004 gives 1000.
    if (GrabVideoFrame(codec, path, std::llround(seconds * 1000), bitmap) != 0) {
        qbtool::err() << "media frame: no frame" << codec.LogText.replace("\r\r", " ") << '\n';
        return 1;
    }
    if (!SaveBitmapAsPng(bitmap, out, false)) {
        qbtool::err() << "media frame: cannot write " << out << '\n';
        return 1;
    }
    qbtool::out() << bitmap.ScanWidth << "x" << bitmap.ScanHeight << " -> " << out << '\n';
    return 0;
}

int RunTags(const QString &path) {
    TAVcodec codec(nullptr, nullptr);
    TMediaInfo info;
    const uint32_t mask = miGps | miCameraModel | miTitle | miAlbum | miArtist | miGenre |
                          miComment | miTrack | miDateTaken | miYear | miCover;
    // The cover step runs for the formats that carry covers; MP3 stands for them here.
    const int r = codec.ProcessMetadata(path, info, mask, true, 0x4001);
    qbtool::out() << "result " << r << ", present 0x" << QString::number(info.Present, 16) << '\n';
    // A field prints "-" whenever its Present bit is clear, whatever value the record holds.
    auto line = [&](uint32_t bit, const char *name, const QString &value) {
        qbtool::out() << "  " << name << ": "
                      << ((info.Present & bit) ? value : QStringLiteral("-")) << '\n';
    };
    line(miTitle, "title", info.Title);
    line(miArtist, "artist", info.Artist);
    line(miAlbum, "album", info.Album);
    line(miGenre, "genre", info.Genre);
    line(miComment, "comment", info.Comment);
    line(miTrack, "track", QString::number(info.Track));
    line(miYear, "year", QString::number(info.Year));
    line(miDateTaken, "date taken (FILETIME)", QString::number(info.Date));
    line(miCameraModel, "camera model", info.CameraModel);
    line(miGps, "location", QStringLiteral("%1, %2").arg(info.Latitude).arg(info.Longitude));
    line(miCover, "cover",
         info.Cover ? QStringLiteral("%1x%2").arg(info.Cover->width()).arg(info.Cover->height())
                    : QString());
    // Rotation is read from a second opening of the container, once for each video stream. If the
    // container fails to open, these lines are skipped without a message.
    TMediaInput input;
    if (input.OpenContainer(path) == 0)
        for (unsigned i = 0; i < input.Format->nb_streams; ++i)
            if (input.Format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                qbtool::out() << "  stream " << i << " rotation: "
                              << GetRotationAngle(input.Format->streams[i],
                                                  input.Format->streams[i]->metadata)
                              << " degrees clockwise\n";
    return r == 0 ? 0 : 1;
}

// Without CACHEDIR the cache root is the temp folder's "qbtool-sample". Stripes go under its
// "stripes" subfolder, and only the root is created here. The sub-hashes come back through
// item.Signature, which points at the local signature.
int RunSample(const QString &path, const QString &cacheDir) {
    TAVcodec codec(nullptr, nullptr);
    TVideoSampleSignature signature;
    TVideoSampleItem item;
    item.Path = path;
    item.LogText = path;
    item.Signature = &signature;
    const QString root = cacheDir.isEmpty() ? QDir::tempPath() + "/qbtool-sample" : cacheDir;
    item.StripeFolder = root + "/stripes";
    QDir().mkpath(root);
    codec.StripeCacheRoot = root;
    TFolderCacheWriter writer(item.StripeFolder);
    codec.CacheWriter = &writer;
    TVideoStreamInfo info;
    const int r = codec.ProcessVideo(item, info, false, false, 0);
    TVideoScanPlan plan;
    // The plan printed below is rebuilt here from the reported duration and the codec's video
    // settings.
    InitVideoScanPlan(plan, int32_t(info.DurationMs), codec.VideoSettings);
    qbtool::out() << "result " << r << ", " << info.Width << "x" << info.Height << ", "
                  << info.FpsX1000 / 1000.0 << " fps, codec " << GetCodecName(info.CodecId)
                  << ", duration " << info.DurationMs << " ms, rotation " << info.Rotation << '\n';
    qbtool::out() << "plan: " << (plan.LongVideo ? "by seeking" : "forward") << ", seeks "
                  << codec.SeekCount << ", frames hashed " << codec.HashedFrames << '\n';
    // Only the two plan windows are shown, and a window of zero length is skipped. Each sub-hash
    // prints as its millisecond key, with "f" for Filled and "k" for KeyFrame.
    for (int w = 0; w < 2; ++w) {
        const TVideoScanWindow &win = plan.Windows[w];
        if (win.LengthMs == 0) continue;
        qbtool::out() << "window " << w << ": " << win.StartMs << " to "
                      << win.StartMs + win.LengthMs << " ms step " << win.StepMs << ", "
                      << signature.Windows[w].size() << " sub-hashes\n ";
        for (const auto &[ms, e] : signature.Windows[w])
            qbtool::out() << ' ' << ms << (e.Filled ? "f" : "") << (e.KeyFrame ? "k" : "");
        qbtool::out() << '\n';
    }
    qbtool::out() << "stripe frames " << codec.Timestamps.size() << " and thumbnail in "
                  << item.StripeFolder << '\n';
    return r == 0 ? 0 : 1;
}

// FileBytesPerSample is shown when positive; otherwise BytesPerSample is shown.
void PrintAudioFacts(int r, const TAudioStreamInfo &info) {
    qbtool::out() << "result " << r << ", status " << info.Status << ", codec "
                  << GetCodecName(info.CodecId) << " (0x" << QString::number(info.CodecId, 16)
                  << "), " << info.SampleRate << " Hz, " << info.Channels << " ch, "
                  << (info.FileBytesPerSample > 0 ? info.FileBytesPerSample : info.BytesPerSample)
                  << " bytes per sample, " << info.BitRate
                  << " bit/s, duration " << info.DurationMs << " ms, audible "
                  << info.AudibleDurationMs << " ms\n";
}

// Nothing is printed for an info-only run or a non-zero status. Each of the 24 words is
// zero-padded hex, so 0xABC prints as 00000abc.
void PrintWords(const TAudioStreamInfo &info, const uint32_t *words, bool infoOnly) {
    if (infoOnly || info.Status != 0) return;
    qbtool::out() << "fingerprint";
    for (int i = 0; i < 24; ++i)
        qbtool::out() << ' ' << QString::number(words[i], 16).rightJustified(8, '0');
    qbtool::out() << '\n';
}

// reader: 1024 the Windows Media reader, 2048 the platform reader, anything else FFmpeg's.
int RunAudio(const QString &path, int reader, bool infoOnly) {
    TAudioStreamInfo info;
    // The words start at zero, so any word a reader leaves unfilled prints as 00000000.
    uint32_t words[24] = {};
    // For both the Windows Media reader and the platform reader, result 0 is printed and 0 is
    // returned, whatever GetInfo or GetInfoData did.
    if (reader == 1024) {
        WindowsMediaFormat wmf(nullptr);
        if (infoOnly)
            wmf.GetInfo(info, path);
        else
            wmf.GetInfoData(info, path, words);
        qbtool::out() << "reader Windows Media (ASF over its own file stream)\n";
        PrintAudioFacts(0, info);
        qbtool::out() << "audio stream " << wmf.Reader->AudioStreamNumber << ", video stream "
                      << wmf.Reader->VideoStreamNumber << ", packets read "
                      << wmf.Reader->PacketsRead << ", samples delivered " << wmf.Reader->FramesRead
                      << " frames\n";
        PrintWords(info, words, infoOnly);
        return 0;
    }
    if (reader == 2048) {
        TMMF mmf(nullptr);
        if (infoOnly)
            mmf.GetInfo(info, path);
        else
            mmf.GetInfoData(info, path, words);
        qbtool::out() << "reader platform (interleaved 16-bit samples; the codec id is the "
                         "card's format code)\n";
        PrintAudioFacts(0, info);
        // Frames are bytes divided by 2 × channels, because samples are 16-bit and interleaved.
        // For example, 8000 bytes in stereo are 2000 frames. Zero channels print 0 instead of
        // dividing.
        qbtool::out() << "duration " << (mmf.LastDurationBisected ? "by bisection, " : "told, ")
                      << mmf.LastProbes << " probes; packets read " << mmf.LastPacketsRead
                      << ", samples delivered " << mmf.LastBytesRead << " bytes ("
                      << (info.Channels > 0 ? mmf.LastBytesRead / (2 * info.Channels) : 0)
                      << " frames), byte limit " << mmf.LastByteLimit
                      << (mmf.LastByteLimitHit ? " hit" : " not hit") << '\n';
        PrintWords(info, words, infoOnly);
        return 0;
    }
    TAVcodec codec(nullptr, nullptr);
    const int r = codec.ProcessAudio(path, info, infoOnly, nullptr, words);
    qbtool::out() << "reader FFmpeg\n";
    PrintAudioFacts(r, info);
    qbtool::out() << "packets read " << codec.PacketsRead << '\n';
    // A sound that was read but is too short is refused before any packet is read: say so,
    // rather than leave "packets read 0" looking like a broken reader.
    if (!infoOnly && info.Status != 0 && info.SampleRate > 0 &&
        uint32_t(std::max(info.DurationMs, 0)) < TAudioHash::kMinDurationMs)
        qbtool::out() << "no fingerprint: shorter than the " << TAudioHash::kMinDurationMs
                      << " ms a fingerprint needs\n";
    PrintWords(info, words, infoOnly);
    return r == 0 ? 0 : 1;
}

// Each branch checks its own argument count. A call that passes no check falls through to the
// usage text and returns 2. An ExceptionEx thrown inside any sub-command returns 1.
int RunMedia(const QStringList &args) {
    const QString sub = args.value(0);
    if (!Load()) return 1;
    try {
        if (sub == "info" && args.size() <= 2) return RunInfo(args.value(1));
        if (sub == "tags" && args.size() == 2) return RunTags(args[1]);
        if (sub == "audio" && args.size() >= 2) {
            int reader = 0;
            bool infoOnly = false;
            bool ok = true;
            // Only --info and --reader N are accepted. Any other word, a --reader with no value,
            // or a non-numeric reader sets ok to false and leads to the usage text.
            for (int i = 2; i < args.size() && ok; ++i) {
                if (args[i] == "--info")
                    infoOnly = true;
                else if (args[i] == "--reader" && i + 1 < args.size())
                    reader = args[++i].toInt(&ok);
                else
                    ok = false;
            }
            if (ok) return RunAudio(args[1], reader, infoOnly);
        }
        if (sub == "sample" && (args.size() == 2 || args.size() == 3))
            return RunSample(args[1], args.value(2));
        // wav takes exactly FILE OUT.wav, or those two followed by "--max-ms N".
        if (sub == "wav" && (args.size() == 3 || (args.size() == 5 && args[3] == "--max-ms")))
            return RunWav(args[1], args[2], args.value(4).toInt());
        if (sub == "frame" && args.size() == 4)
            return RunFrame(args[1], args[2].toDouble(), args[3]);
    } catch (const ExceptionEx &e) {
        qbtool::err() << "media: " << e.Description << '\n';
        return 1;
    }
    qbtool::err()
        << "usage: qbtool media info [FILE] | tags FILE | audio FILE [--reader 1024|2048] "
           "[--info] | sample FILE "
           "[CACHEDIR] | wav "
           "FILE OUT.wav [--max-ms N] "
           "| frame FILE "
           "SECONDS OUT.png\n";
    return 2;
}

// A test picture: colour gradients, a diagonal and a half-transparent band.
void Demo(TBitmapEx &b) {
    // The demo picture is 32-bit and 320x200, with four bytes per pixel set below.
    b.SetPixelFormat(pf32bit);
    b.SetSize(320, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t *p = b.Pixel(x, y);
            // Byte 0 ramps from 0 to 255 across the width (x 160 gives 127). Byte 1 ramps the same
            // way down the height, and byte 2 stays at 128.
            p[0] = uint8_t(x * 255 / 319), p[1] = uint8_t(y * 255 / 199), p[2] = 128;
            // Pixels within 2 of x = y × 8 / 5 turn white. For example, on row 100 that is x 158
            // to 162, drawing a line from corner to corner.
            if (std::abs(x - y * 8 / 5) < 3) p[0] = p[1] = p[2] = 255;
            // Rows 151 to 199 get alpha 96, and every other row gets 255.
            p[3] = y > 150 ? 96 : 255;
        }
}

int RunBitmapDemo(const QStringList &args) {
    if (args.size() != 1) {
        qbtool::err() << "usage: qbtool bitmap-demo OUTDIR\n";
        return 2;
    }
    const QString dir = args[0];
    QDir().mkpath(dir);
    TBitmapEx src;
    Demo(src);
    struct Out {
        const char *name;
        TBitmapEx bitmap;
    };
    std::vector<std::pair<QString, TBitmapEx *>> outs;
    TBitmapEx r90, r180, r270, crop, small, large, pre;
    r90.RotateFrom(src, 90);
    r180.RotateFrom(src, 180);
    r270.RotateFrom(src, 270);
    // GetAspectCropRect gives a 1:1 rectangle for the source size, and its four edges are passed
    // to CropFrom.
    const TRectI square = GetAspectCropRect(1, 1, src.ScanWidth, src.ScanHeight);
    crop.CropFrom(src, square.Left, square.Top, square.Right, square.Bottom);
    // The resample targets get their format and size before ResampleFrom is called. The output
    // sizes 80x50 and 800x500 keep the source's 16:10 shape.
    small.SetPixelFormat(pf32bit);
    small.SetSize(80, 50);
    small.ResampleFrom(src);
    large.SetPixelFormat(pf32bit);
    large.SetSize(800, 500);
    large.ResampleFrom(src);
    pre.Assign(src);
    pre.PremultiplyAlpha();
    const std::pair<const char *, const TBitmapEx *> files[] = {
        {"source", &src},
        {"turn90", &r90},
        {"turn180", &r180},
        {"turn270", &r270},
        {"crop-square", &crop},
        {"resample-80x50", &small},
        {"resample-800x500", &large},
        {"premultiplied", &pre},
    };
    // Each picture is written as OUTDIR/name.png. The first failed write returns 1, and files
    // already written stay.
    for (const auto &[name, bitmap] : files) {
        const QString path = dir + '/' + QString::fromLatin1(name) + ".png";
        if (!SaveBitmapAsPng(*bitmap, path, false)) {
            qbtool::err() << "bitmap-demo: cannot write " << path << '\n';
            return 1;
        }
        qbtool::out() << path << " " << bitmap->ScanWidth << "x" << bitmap->ScanHeight << '\n';
    }
    const TRectI borders = src.DetectBorders(0, 8, 2, 0, 5, 40);
    qbtool::out() << "borders " << borders.Left << "," << borders.Top << "," << borders.Right << ","
                  << borders.Bottom << '\n';
    return 0;
}

} // namespace

QB_COMMAND("media",
           "media info [FILE] | tags FILE | audio FILE [--reader 1024|2048] [--info]\n"
           "     | sample FILE [CACHEDIR] | wav FILE OUT.wav [--max-ms N] | frame FILE SECONDS "
           "OUT.png",
           RunMedia);
QB_COMMAND("bitmap-demo", "bitmap-demo OUTDIR", RunBitmapDemo);
