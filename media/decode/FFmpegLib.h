// FFmpeg at run time: the five libraries (Debian's 5.1 sonames) are opened with dlopen once at
// start-up and their entry points resolved into one table that every decoder object reads.
// Nothing of FFmpeg is linked at build time; the Debian headers give the types only.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/display.h>
#include <libavutil/eval.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

#include <QString>
#include <QStringList>

// The ABI these sources are written against; the sonames below follow from it.
static_assert(LIBAVUTIL_VERSION_MAJOR == 57, "FFmpeg 5.1 libavutil expected");
static_assert(LIBSWRESAMPLE_VERSION_MAJOR == 4, "FFmpeg 5.1 libswresample expected");
static_assert(LIBSWSCALE_VERSION_MAJOR == 6, "FFmpeg 5.1 libswscale expected");
static_assert(LIBAVCODEC_VERSION_MAJOR == 59, "FFmpeg 5.1 libavcodec expected");
static_assert(LIBAVFORMAT_VERSION_MAJOR == 59, "FFmpeg 5.1 libavformat expected");

// Libraries in load order.
enum eFFmpegLib { flAvutil = 0, flSwresample, flSwscale, flAvcodec, flAvformat, flCount };

// Newer libavcodec only (6.1 on); optional, so it is declared here with its documented type.
using TFnPacketSideDataGet = const AVPacketSideData *(*)(const AVPacketSideData *sd, int nb_sd,
                                                         enum AVPacketSideDataType type);

// X(library, name): the 70 entry points of the decoders in resolution order, then the log hook
// (FFmpeg's messages go to our log, never to the terminal) and the custom I/O ones of the audio
// readers (their own I/O context over a file descriptor); O marks the optional one.
#define QB_FFMPEG_ENTRY_POINTS(X, O)                                                               \
    X(flAvutil, av_dict_get)                                                                       \
    X(flAvutil, av_dict_set)                                                                       \
    X(flAvutil, av_dict_free)                                                                      \
    X(flAvformat, av_stream_get_side_data)                                                         \
    X(flAvcodec, av_packet_get_side_data)                                                          \
    O(flAvcodec, av_packet_side_data_get)                                                          \
    X(flAvutil, av_display_rotation_get)                                                           \
    X(flAvutil, av_strtod)                                                                         \
    X(flAvutil, av_d2q)                                                                            \
    X(flAvformat, avformat_version)                                                                \
    X(flSwscale, swscale_version)                                                                  \
    X(flAvcodec, avcodec_version)                                                                  \
    X(flAvutil, avutil_version)                                                                    \
    X(flSwresample, swresample_version)                                                            \
    X(flAvformat, av_find_input_format)                                                            \
    X(flAvformat, avformat_alloc_context)                                                          \
    X(flAvformat, avformat_open_input)                                                             \
    X(flAvformat, avformat_find_stream_info)                                                       \
    X(flAvcodec, avcodec_find_decoder)                                                             \
    X(flAvformat, avformat_close_input)                                                            \
    X(flAvcodec, avcodec_open2)                                                                    \
    X(flAvutil, av_free)                                                                           \
    X(flAvutil, av_frame_alloc)                                                                    \
    X(flAvutil, av_frame_get_buffer)                                                               \
    X(flAvutil, av_frame_unref)                                                                    \
    X(flAvutil, av_frame_free)                                                                     \
    X(flAvformat, av_read_frame)                                                                   \
    X(flAvcodec, av_packet_unref)                                                                  \
    X(flAvcodec, avcodec_alloc_context3)                                                           \
    X(flAvcodec, avcodec_free_context)                                                             \
    X(flAvutil, av_image_alloc)                                                                    \
    X(flAvutil, av_freep)                                                                          \
    X(flSwscale, sws_scale)                                                                        \
    X(flSwscale, sws_getContext)                                                                   \
    X(flAvcodec, avcodec_find_encoder)                                                             \
    X(flAvcodec, av_init_packet)                                                                   \
    X(flSwscale, sws_freeContext)                                                                  \
    X(flAvutil, av_samples_get_buffer_size)                                                        \
    X(flAvformat, av_seek_frame)                                                                   \
    X(flAvformat, avformat_seek_file)                                                              \
    X(flAvformat, avformat_free_context)                                                           \
    X(flSwscale, sws_getCachedContext)                                                             \
    X(flAvformat, av_dump_format)                                                                  \
    X(flAvcodec, avcodec_flush_buffers)                                                            \
    X(flAvutil, av_image_fill_arrays)                                                              \
    X(flAvutil, av_image_get_buffer_size)                                                          \
    X(flAvutil, av_get_pix_fmt_name)                                                               \
    X(flAvutil, av_image_copy)                                                                     \
    X(flAvformat, av_find_best_stream)                                                             \
    X(flAvutil, av_get_media_type_string)                                                          \
    X(flAvutil, av_strerror)                                                                       \
    X(flAvcodec, avcodec_send_packet)                                                              \
    X(flAvcodec, avcodec_receive_frame)                                                            \
    X(flAvcodec, avcodec_receive_packet)                                                           \
    X(flAvcodec, avcodec_send_frame)                                                               \
    X(flAvcodec, avcodec_parameters_alloc)                                                         \
    X(flAvcodec, avcodec_parameters_free)                                                          \
    X(flAvcodec, avcodec_parameters_copy)                                                          \
    X(flAvcodec, avcodec_parameters_from_context)                                                  \
    X(flAvcodec, avcodec_parameters_to_context)                                                    \
    X(flAvcodec, av_packet_alloc)                                                                  \
    X(flAvcodec, av_packet_free)                                                                   \
    X(flAvcodec, av_parser_init)                                                                   \
    X(flAvcodec, av_parser_parse2)                                                                 \
    X(flAvcodec, av_parser_close)                                                                  \
    X(flAvutil, av_get_sample_fmt_name)                                                            \
    X(flAvutil, av_get_bytes_per_sample)                                                           \
    X(flAvutil, av_sample_fmt_is_planar)                                                           \
    X(flAvutil, av_get_packed_sample_fmt)                                                          \
    X(flAvutil, av_frame_make_writable)                                                            \
    X(flAvutil, av_log_set_callback)                                                               \
    X(flAvutil, av_malloc)                                                                         \
    X(flAvformat, avio_alloc_context)                                                              \
    X(flAvformat, avio_context_free)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct TFFmpegEntryPoints {
    void *Handle[flCount] = {};
#define QB_FF_FIELD(lib, name) decltype(&::name) name = nullptr;
#define QB_FF_OPTIONAL_FIELD(lib, name) TFnPacketSideDataGet name = nullptr;
    QB_FFMPEG_ENTRY_POINTS(QB_FF_FIELD, QB_FF_OPTIONAL_FIELD)
#undef QB_FF_FIELD
#undef QB_FF_OPTIONAL_FIELD
};
#pragma GCC diagnostic pop

// The one table, filled by LoadRessources on the UI thread before any decoder thread exists and
// read-only afterwards.
extern TFFmpegEntryPoints gFF;

// 0 loaded; 1 the libraries are missing from the library folder; 2 present but loading failed.
int InstallAndLoadLib();
// false when all five libraries are loaded and every required entry point was found. folder:
// empty for the dynamic loader's own search path (the system libraries), else the folder that
// holds the sonames. A library already loaded is not opened again.
bool LoadRessources(const QString &folder);
// true when one of the five library files is missing from folder (an empty folder means the
// system search path, which the dynamic loader checks itself: false).
bool CheckExistDlls(const QString &folder);
// Closes the five libraries; the entry points stay as they are (no decoder may run afterwards).
void FreeRessources();
// True when all five handles are set and every required entry point was resolved: the test
// every decoder and reader makes before it calls into the table.
bool FFmpegLoaded();
// Names of the entry points that are null (for reports: the optional one on 5.1).
QStringList MissingEntryPoints();
// Version numbers of the loaded libraries as "major.minor.micro", in load order.
QStringList LoadedLibraryVersions();

// The folder the libraries are loaded from: empty, the dynamic loader's search path, where the
// distribution installs them (the program's own library folder of startup/Folders.h holds no
// FFmpeg here, and there is no codec package to install from).
QString GetFFmpegLibFolder();
QString GetAvutilDllName();
QString GetSwresampleDllName();
QString GetSwscaleDllName();
QString GetAvcodecDllName();
QString GetAvformatDllName();

// For tests: entry points for which hide(name) answers true are left null by the next
// resolution, as if the library lacked them. nullptr restores normal resolution.
void SetEntryPointFilterForTests(bool (*hide)(const char *name));
// For tests: forgets every handle and entry point without closing anything, so that the next
// LoadRessources resolves again from scratch.
void ResetFFmpegTableForTests();
