/*
 * Loads libheif at run time into a table of entry points and decodes HEIF files through it,
 * reading each file via a descriptor-backed reader rather than by path. LoadRessources must
 * succeed first; until then GetInfo and Decode return 1. GetInfo takes the size from libheif and
 * the rotation from its own walk of the ISO-BMFF boxes in the file's first 4 MiB. Decode copies
 * libheif's interleaved RGB or RGBA into the bitmap with the channel order swapped, serialised by
 * a shared mutex as the HeifCS setting asks.
 */
#include "media/decode/Heif.h"

#include "core/Logs.h"
#include "media/metadata/MediaInfo.h"
#include "platform/FileNames.h"
#include "platform/FileRead.h"
#include "platform/SharedLibrary.h"
#include "settings/GlobalSettings.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

// Every name listed here gets both a table field and a resolution step, so a new libheif call is
// added in this one place.
#define QB_HEIF_ENTRY_POINTS(X)                                                                    \
    X(heif_context_alloc)                                                                          \
    X(heif_context_free)                                                                           \
    X(heif_context_read_from_reader)                                                               \
    X(heif_context_get_primary_image_handle)                                                       \
    X(heif_image_handle_release)                                                                   \
    X(heif_decoding_options_alloc)                                                                 \
    X(heif_decoding_options_free)                                                                  \
    X(heif_decode_image)                                                                           \
    X(heif_image_release)                                                                          \
    X(heif_image_get_width)                                                                        \
    X(heif_image_get_height)                                                                       \
    X(heif_image_handle_get_width)                                                                 \
    X(heif_image_handle_get_height)                                                                \
    X(heif_image_get_plane_readonly)                                                               \
    X(heif_get_version)

// The decoding calls pass these enum values; the assertion fails the build if the header gives
// them other values.
static_assert(heif_colorspace_RGB == 1 && heif_chroma_interleaved_RGB == 10 &&
              heif_chroma_interleaved_RGBA == 11 && heif_channel_interleaved == 10);

namespace {

// Handle is non-null only for a complete table, since LoadRessources publishes a table only when
// every entry point resolved.
struct THeifEntryPoints {
    void *Handle = nullptr;
#define QB_HEIF_FIELD(name) decltype(&::name) name = nullptr;
    QB_HEIF_ENTRY_POINTS(QB_HEIF_FIELD)
#undef QB_HEIF_FIELD
};

THeifEntryPoints gHeif;
// Serialises libheif when HeifCS is 1 (the decode step only) or 2 (a whole Decode call, from
// opening to release).
std::mutex gHeifLock;
// The name of one entry point that LoadRessources treats as missing; null hides none. Only the
// pointer is kept, so the string must outlive later loads.
const char *gHidden = nullptr;
const QString kUnit = QStringLiteral("heif");

void LogHeifError(int line, const char *method, int code) {
    if (gLogs)
        gLogs->Log(kUnit, line, QString::fromLatin1(method), QStringLiteral("LibHeif Failed!!!"),
                   llWarning, QStringLiteral("err.code=%1").arg(code), -1);
}

// libheif reads the file through our descriptor (opened as a regular file only, so a FIFO put
// in its place never makes it wait), at the positions it asks for.
struct THeifFile {
    platform::TReadFile File;
    int64_t Position = 0;
    int64_t Size = 0;

    static int64_t GetPosition(void *self) { return static_cast<THeifFile *>(self)->Position; }
    // Reads exactly size bytes at the current position. A short read or an error returns 1, the
    // failure value for libheif, and leaves Position unchanged.
    static int Read(void *data, size_t size, void *self) {
        auto *f = static_cast<THeifFile *>(self);
        const int64_t got = f->File.ReadAt(uint64_t(f->Position), data, size);
        if (got < 0 || uint64_t(got) != size) return 1;
        f->Position += got;
        return 0;
    }
    // Seeking to exactly Size, the end of the file, is allowed; a position before 0 or past the
    // end fails.
    static int Seek(int64_t position, void *self) {
        auto *f = static_cast<THeifFile *>(self);
        if (position < 0 || position > f->Size) return 1;
        f->Position = position;
        return 0;
    }
    // The whole file is present once opened, so any target past its size is reported as beyond the
    // end instead of being waited for.
    static heif_reader_grow_status WaitForFileSize(int64_t target, void *self) {
        return target <= static_cast<THeifFile *>(self)->Size ? heif_reader_grow_status_size_reached
                                                              : heif_reader_grow_status_size_beyond_eof;
    }
};

// Reader version 1 with the four callbacks. The THeifFile is passed as userdata, so it must
// outlive the context that reads through it.
const heif_reader kHeifReader = {1, &THeifFile::GetPosition, &THeifFile::Read, &THeifFile::Seek,
                                 &THeifFile::WaitForFileSize};

// The file, context, handle and image of one call, released in every case (the file last: the
// context reads from it until it is freed).
struct THeifCall {
    THeifFile Source;
    heif_context *Context = nullptr;
    heif_image_handle *Handle = nullptr;
    heif_image *Image = nullptr;
    // Releases in reverse order of acquisition. Source is a member, destroyed after this body, so
    // the file closes last.
    ~THeifCall() {
        if (Image) gHeif.heif_image_release(Image);
        if (Handle) gHeif.heif_image_handle_release(Handle);
        if (Context) gHeif.heif_context_free(Context);
    }
    // 0 or the libheif error code of reading the file and getting the primary picture.
    int Open(const QString &path, int line, const char *method) {
        // Size is kept for Seek and WaitForFileSize, and a negative size counts as a missing
        // input.
        if (!Source.File.Open(path) || (Source.Size = Source.File.Size()) < 0) {
            LogHeifError(line, method, heif_error_Input_does_not_exist);
            return heif_error_Input_does_not_exist;
        }
        Context = gHeif.heif_context_alloc();
        // Returns -1, without logging, when the context cannot be allocated.
        if (!Context) return -1;
        heif_error e =
            gHeif.heif_context_read_from_reader(Context, &kHeifReader, &Source, nullptr);
        if (e.code != heif_error_Ok) {
            LogHeifError(line, method, e.code);
            return e.code;
        }
        e = gHeif.heif_context_get_primary_image_handle(Context, &Handle);
        if (e.code != heif_error_Ok) {
            // Cleared so that the destructor releases only a handle that was actually obtained.
            Handle = nullptr;
            LogHeifError(line + 7, method, e.code);
            return e.code;
        }
        return 0;
    }
};

uint32_t Be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One ISO-BMFF box inside [begin, end): its type, payload and the next box.
struct TBox {
    uint32_t Type = 0;
    const uint8_t *Payload = nullptr;
    const uint8_t *End = nullptr;
};

// Reads one box header at 'at' and moves 'at' past the whole box. A 32-bit size of 1 means a
// 64-bit size follows; 0 means the box runs to end. A size smaller than its header or past end
// fails, so 'at' never passes end. Example: 00 00 00 10 'ftyp' is a 16-byte box whose 8-byte
// payload follows the header.
bool NextBox(const uint8_t *&at, const uint8_t *end, TBox &box) {
    if (end - at < 8) return false;
    uint64_t size = Be32(at);
    box.Type = Be32(at + 4);
    size_t header = 8;
    if (size == 1) {
        if (end - at < 16) return false;
        size = uint64_t(Be32(at + 8)) << 32 | Be32(at + 12);
        header = 16;
    } else if (size == 0) {
        size = uint64_t(end - at);
    }
    if (size < header || size > uint64_t(end - at)) return false;
    box.Payload = at + header;
    box.End = at + size;
    at = box.End;
    return true;
}

// Packs the characters big-endian in file order, so Fourcc("meta") equals Be32 read from a box's
// type bytes.
constexpr uint32_t Fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

} // namespace

// Empty: the dynamic loader's own search path finds the library.
QString GetHeifLibFolder() {
    return QString();
}
QString GetHeifDllPath() {
    return QStringLiteral("libheif.so.1");
}

namespace Heif {

void HideEntryPointForTests(const char *name) {
    gHidden = name;
}

// Closes the library and clears the whole table, so the next LoadRessources opens and resolves
// from scratch.
void UnloadForTests() {
    platform::CloseSharedLibrary(gHeif.Handle);
    gHeif = THeifEntryPoints();
}

bool Loaded() {
    return gHeif.Handle != nullptr;
}

// Returns 0 when loaded (also when already loaded), 1 when the library cannot be opened, and 2
// when a function is missing. Resolution fills a local table and copies it into gHeif only when
// complete; otherwise the handle is closed and gHeif is untouched.
int LoadRessources() {
    if (gHeif.Handle) return 0;
    QString error;
    void *handle = platform::OpenSharedLibrary(GetHeifDllPath(), &error);
    if (!handle) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("LoadRessources"),
                       QStringLiteral("Heic dll loading failed!!!"), llError, error, -1);
        return 1;
    }
    THeifEntryPoints table;
    table.Handle = handle;
    bool complete = true;
#define QB_HEIF_RESOLVE(name)                                                                      \
    table.name = reinterpret_cast<decltype(table.name)>(                                           \
        gHidden && std::strcmp(gHidden, #name) == 0                                                \
            ? nullptr                                                                              \
            : platform::SharedLibrarySymbol(handle, #name));                                       \
    complete = complete && table.name;
    QB_HEIF_ENTRY_POINTS(QB_HEIF_RESOLVE)
#undef QB_HEIF_RESOLVE
    if (!complete) {
        platform::CloseSharedLibrary(handle);
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("LoadRessources"),
                       QStringLiteral("Heic dll loading failed!!!"), llError,
                       QStringLiteral("Missing function (GetProcAddress)"), -1);
        return 2;
    }
    gHeif = table;
    if (gLogs)
        gLogs->Log(kUnit, __LINE__, QStringLiteral("LoadRessources"),
                   QStringLiteral("Heic dll loading successful"), llInfo,
                   QStringLiteral("heif.dll version:") +
                       QString::fromLatin1(gHeif.heif_get_version()),
                   -1);
    return 0;
}

// Returns the primary item's irot value in quarter turns (0 to 3). It returns 0 when there is no
// meta box, no property boxes or no rotation, and -1 when meta or ipma is truncated. Each loop has
// a guard count that bounds how many boxes it visits.
int ReadPrimaryRotation(const uint8_t *data, size_t size) {
    if (!data) return -1;
    const uint8_t *end = data + size;
    const uint8_t *at = data;
    TBox box;
    TBox meta;
    bool found = false;
    for (int guard = 0; guard < 1000 && NextBox(at, end, box); ++guard)
        if (box.Type == Fourcc("meta")) {
            meta = box;
            found = true;
            break;
        }
    if (!found || meta.End - meta.Payload < 4) return found ? -1 : 0;
    uint32_t primary = 0;
    const uint8_t *ipco = nullptr, *ipcoEnd = nullptr;
    const uint8_t *ipma = nullptr, *ipmaEnd = nullptr;
    // meta is a full box, so 4 bytes of version and flags come before its children.
    at = meta.Payload + 4; // version and flags
    for (int guard = 0; guard < 1000 && NextBox(at, meta.End, box); ++guard) {
        if (box.Type == Fourcc("pitm")) {
            const ptrdiff_t n = box.End - box.Payload;
            // pitm version 0 stores a 16-bit item id after version and flags; later versions store
            // a 32-bit id.
            if (n >= 6 && box.Payload[0] == 0)
                primary = uint32_t(box.Payload[4] << 8 | box.Payload[5]);
            else if (n >= 8)
                primary = Be32(box.Payload + 4);
        } else if (box.Type == Fourcc("iprp")) {
            const uint8_t *in = box.Payload;
            TBox child;
            for (int g = 0; g < 1000 && NextBox(in, box.End, child); ++g) {
                // The last ipco and the first ipma found are the ones used.
                if (child.Type == Fourcc("ipco")) ipco = child.Payload, ipcoEnd = child.End;
                if (child.Type == Fourcc("ipma") && !ipma)
                    ipma = child.Payload, ipmaEnd = child.End;
            }
        }
    }
    if (!ipco || !ipma || ipmaEnd - ipma < 8) return 0;
    // The properties of the container, numbered from 1.
    std::vector<TBox> properties;
    const uint8_t *p = ipco;
    for (int g = 0; g < 100000 && NextBox(p, ipcoEnd, box); ++g) properties.push_back(box);
    const uint8_t version = ipma[0];
    // Bit 0 of ipma's flags makes each property index 15 bits over two bytes instead of 7 bits in
    // one. The top bit, the essential flag, is masked off below.
    const bool wide = ipma[3] & 1;
    const uint32_t entries = Be32(ipma + 4);
    const uint8_t *q = ipma + 8;
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t idBytes = version < 1 ? 2 : 4;
        if (size_t(ipmaEnd - q) < idBytes + 1) return -1;
        const uint32_t item = idBytes == 2 ? uint32_t(q[0] << 8 | q[1]) : Be32(q);
        q += idBytes;
        const uint8_t count = *q++;
        const size_t each = wide ? 2 : 1;
        if (size_t(ipmaEnd - q) < size_t(count) * each) return -1;
        for (uint8_t i = 0; i < count; ++i, q += each) {
            // Entries of other items are still stepped over, so q stays aligned on the next entry.
            if (item != primary) continue;
            const uint32_t index =
                wide ? (uint32_t(q[0] & 0x7f) << 8 | q[1]) : uint32_t(q[0] & 0x7f);
            // Index 0 means no property, and indices past the parsed list are skipped.
            if (index == 0 || index > properties.size()) continue;
            const TBox &prop = properties[index - 1];
            if (prop.Type == Fourcc("irot") && prop.End - prop.Payload >= 1)
                return prop.Payload[0] & 3;
        }
        // A primary entry without irot means no rotation, so the remaining entries are not read.
        if (item == primary) return 0;
    }
    return 0;
}

// Returns 1 without the library and 3 when libheif cannot open the file. Otherwise it returns 0
// with size, a depth of 24 and the angle set, and adds their Present bits.
int GetInfo(const QString &path, TMediaInfo &info) {
    if (!gHeif.Handle) return 1;
    THeifCall call;
    if (call.Open(path, 138, "GetInfo") != 0) return 3;
    const int w = gHeif.heif_image_handle_get_width(call.Handle);
    const int h = gHeif.heif_image_handle_get_height(call.Handle);
    // The boxes sit near the start of the file; the first 4 MiB hold them in practice.
    int turns = 0;
    platform::TReadFile file;
    if (file.Open(path)) {
        // Reads at most 4 MiB; a failed open or read leaves turns at 0.
        QByteArray head(qsizetype(std::min<int64_t>(std::max<int64_t>(file.Size(), 0), 4 << 20)),
                        '\0');
        const int64_t got = file.ReadAt(0, head.data(), size_t(head.size()));
        if (got > 0)
            turns = ReadPrimaryRotation(reinterpret_cast<const uint8_t *>(head.constData()),
                                        size_t(got));
    }
    // libheif reports the displayed size already: the size is not exchanged again.
    info.Width = uint32_t(std::max(w, 0));
    info.Height = uint32_t(std::max(h, 0));
    info.BitDepth = 24;
    // A -1 from malformed boxes counts as no rotation. Example: 3 turns gives an angle of 270.
    info.Angle = turns > 0 ? turns * 90 : 0;
    info.Present |= miImageSize | miBitDepth | miAngle;
    return 0;
}

// Returns 1 without the library and 2 for a format other than 24 or 32 bits. It returns 3 when
// opening, decoding or allocating fails, and 0 otherwise.
int Decode(const QString &path, TBitmapEx &bitmap, TPixelFormat format) {
    if (!gHeif.Handle) return 1;
    if (format != pf24bit && format != pf32bit) return 2;
    const int mode = GlobalSettings.HeifCS.load();
    std::unique_lock<std::mutex> whole(gHeifLock, std::defer_lock);
    // In mode 2 the lock is taken before call exists and, being declared first, is released only
    // after call's destructor has run.
    if (mode == 2) whole.lock();
    THeifCall call;
    if (call.Open(path, 263, "Decode") != 0) return 3;
    const bool alpha = format == pf32bit;
    {
        std::unique_lock<std::mutex> step(gHeifLock, std::defer_lock);
        if (mode == 1) step.lock();
        const heif_error e = gHeif.heif_decode_image(
            call.Handle, &call.Image, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
        if (e.code != heif_error_Ok) {
            // The output image is cleared so the destructor does not release what libheif did not
            // give.
            call.Image = nullptr;
            LogHeifError(285, "Decode", e.code);
            return 3;
        }
    }
    const int w = gHeif.heif_image_get_width(call.Image, heif_channel_interleaved);
    const int h = gHeif.heif_image_get_height(call.Image, heif_channel_interleaved);
    try {
        // The bitmap is emptied first so its format changes while it holds no pixels. An
        // allocation failure is logged and returns 3.
        bitmap.SetSize(0, 0);
        bitmap.SetPixelFormat(format);
        bitmap.SetAlphaFormat(alpha ? afDefined : afIgnored);
        bitmap.SetSize(w, h);
    } catch (const std::exception &) {
        if (gLogs)
            gLogs->Log(kUnit, 341, QStringLiteral("Decode"), QStringLiteral("LibHeif Failed!!!"),
                       llWarning, QStringLiteral("EOutOfResource"), -1);
        return 3;
    }
    int stride = 0;
    const uint8_t *plane =
        gHeif.heif_image_get_plane_readonly(call.Image, heif_channel_interleaved, &stride);
    // A null plane or an empty size leaves the bitmap allocated but unfilled, and the call still
    // returns 0.
    if (plane && w > 0 && h > 0) {
        const int bytes = alpha ? 4 : 3;
        for (int y = 0; y < h; ++y) {
            // Source rows advance by libheif's stride, which may exceed w times the pixel size.
            const uint8_t *s = plane + ptrdiff_t(y) * stride;
            uint8_t *d = bitmap.Pixel(0, y);
            for (int x = 0; x < w; ++x, s += bytes, d += bytes) {
                // libheif gives R, G, B (and A); the bitmap stores B, G, R (and A), so the first
                // and third bytes are swapped.
                d[0] = s[2], d[1] = s[1], d[2] = s[0];
                if (alpha) d[3] = s[3];
            }
        }
    }
    return 0;
}

} // namespace Heif
