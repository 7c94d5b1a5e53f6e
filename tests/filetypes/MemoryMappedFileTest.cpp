/*
 * Tests the memory-mapped file reader: Open maps a file read-only with views of a given number of
 * allocation granules, and Map hands out windows that never cross the current view or the usable
 * size, moving the view when a window starts outside it. The tests check window lengths and view
 * offsets against the file content, view sizes for small granule counts and size limits, the
 * exceptions Open raises on files it can't map, and Map raising once the file has shrunk under it.
 */
#include "HashFixtures.h"

#include "core/ExceptionEx.h"
#include "filetypes/MemoryMappedFile.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

using M = TMemoryMappedFile;

// limit 0 means no limit below the file size, and granules 0 means one view for the whole file, as
// ViewSizesAndSizeLimits shows.
void OpenRead(M &f, const QString &path, uint64_t limit, int32_t granules) {
    f.Open(path, M::kGenericRead, M::kFileShareRead, M::kOpenExisting, M::kPageReadOnly,
           M::kFileMapRead, limit, granules);
}

// Runs Open and returns the exception it raised (or an empty record when none).
ExceptionEx OpenFailure(const QString &path) {
    M f;
    try {
        OpenRead(f, path, 0, 16);
    } catch (const ExceptionEx &e) {
        // Open must leave the object closed when it throws.
        EXPECT_FALSE(f.IsOpen());
        return e;
    }
    // A record with empty fields, so a path that opens without error fails every field check in
    // the caller.
    return ExceptionEx({}, 0, {}, {}, 0);
}

TEST(MemoryMappedFile, WindowsAreCutAtViewEndsAndTheFileEnd) {
    qbtest::TempDir dir;
    const qsizetype size = 10'000'000;
    const QByteArray content = hashfix::SeededBytes(size, 7);
    const QString path = dir.file("ten-million");
    qbtest::WriteFile(path, content);
    M f;
    OpenRead(f, path, 0, 16);
    // 16 granules give 1,048,576-byte views, so a granule here is 65,536 bytes.
    ASSERT_EQ(f.DefaultViewLength(), 1'048'576u);
    struct Case {
        uint64_t offset, length;
        uint64_t wantLength, wantViewOffset;
        bool wantNewView;
    };
    // 2,048,576 lies in the view that starts 31 granules in, at 2,031,616; a window from 9,437,184
    // is cut at the file end, 10,000,000 - 9,437,184 = 562,816; length 0 means up to the view's
    // end, one byte at 9,999,999.
    const Case cases[] = {
        {4096, 1'048'576, 1'044'480, 0, true},              // cut at the end of view [0, 1 MiB)
        {8192, 100, 100, 0, false},                         // inside the current view
        {1'048'576, 1'048'576, 1'048'576, 1'048'576, true}, // next view, whole
        {2'048'576, 100'000, 100'000, 2'031'616, true},     // past the view end: a new view
        {9'437'184, 1'048'576, 562'816, 9'437'184, true},   // view cut at the file end
        {9'999'999, 0, 1, 9'437'184, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        const TMapWindow w = f.Map(c.offset, c.length);
        ASSERT_NE(w.Data, nullptr);
        EXPECT_EQ(w.Length, c.wantLength);
        EXPECT_EQ(w.NewView, c.wantNewView);
        EXPECT_EQ(f.ViewOffset(), c.wantViewOffset);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(w.Data), qsizetype(w.Length)),
                  content.mid(qsizetype(c.offset), qsizetype(c.wantLength)));
    }
    // At or past the usable size: empty, and the current view stays.
    for (uint64_t off : {uint64_t(size), uint64_t(size) + 5, ~uint64_t(0)}) {
        const TMapWindow w = f.Map(off, 0);
        EXPECT_EQ(w.Data, nullptr);
        EXPECT_EQ(w.Length, 0u);
        EXPECT_EQ(f.ViewOffset(), 9'437'184u);
    }
    // Matches the file size less one default view, rounded up to whole granules: 10,000,000 -
    // 1,048,576 = 8,951,424, rounded up to 8,978,432.
    EXPECT_EQ(f.RemainingSizeAligned(), 8'978'432u);
}

TEST(MemoryMappedFile, ViewSizesAndSizeLimits) {
    qbtest::TempDir dir;
    const QByteArray content = hashfix::SeededBytes(300'000, 3);
    const QString path = dir.file("f");
    qbtest::WriteFile(path, content);
    {
        M f; // one granule asked: views of two
        OpenRead(f, path, 0, 1);
        EXPECT_EQ(f.DefaultViewLength(), 131'072u);
        EXPECT_EQ(f.Map(0, 0).Length, 131'072u);
        EXPECT_EQ(f.RemainingSizeAligned(), 196'608u); // 3 granules: 300,000 - 131,072 rounded up
    }
    {
        M f; // no granule count: one view for the whole file
        OpenRead(f, path, 0, 0);
        // Without a granule count the view covers the file rounded up to granules, 300,000 to
        // 327,680, while the window stops at the real size.
        EXPECT_EQ(f.DefaultViewLength(), 327'680u);
        const TMapWindow w = f.Map(0, 0);
        ASSERT_EQ(w.Length, 300'000u);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(w.Data), 300'000), content);
        EXPECT_EQ(f.RemainingSizeAligned(), 0u);
    }
    {
        M f; // a limit below the file size
        OpenRead(f, path, 5000, 16);
        EXPECT_EQ(f.UsableSize(), 5000u);
        EXPECT_EQ(f.FileSize(), 300'000);
        EXPECT_EQ(f.Map(4999, 10).Length, 1u);
        EXPECT_EQ(f.Map(5000, 10).Data, nullptr);
        EXPECT_EQ(f.Map(0, 0).Length, 5000u);
    }
}

TEST(MemoryMappedFile, OpenFailuresAreRaisedAndLeaveTheObjectClosed) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("empty"), {});
    // A named pipe made with mkfifo; Open refuses it with the same error as a folder.
    ASSERT_EQ(::mkfifo(dir.file("fifo").toUtf8().constData(), 0600), 0);
    struct Case {
        QString path;
        QString description;
        int32_t code;
    };
    const Case cases[] = {
        {dir.file("missing"), "CreateFile failed!", 2},
        {dir.file("no/such/folder/f"), "CreateFile failed!", 3},
        {dir.path(), "CreateFile failed!", 5},       // a folder is not a file
        {dir.file("fifo"), "CreateFile failed!", 5}, // a pipe would block the reader
        {dir.file("empty"), "CreateFileMapping error", 1006},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const ExceptionEx e = OpenFailure(c.path);
        EXPECT_EQ(e.Description, c.description);
        EXPECT_EQ(e.Code, c.code);
        // Every failure carries the path in Dump and Open as its method.
        EXPECT_EQ(e.Dump, c.path);
        EXPECT_EQ(e.Method, "Open");
    }
}

TEST(MemoryMappedFile, AFileTruncatedByAnotherProcessRaisesInsteadOfCrashing) {
    qbtest::TempDir dir;
    const QString path = hashfix::SeededFile(dir, "shrinking", 4 * 1'048'576);
    M f;
    OpenRead(f, path, 0, 16);
    // The first view of the 4 MiB file is mapped before an outside truncate command cuts the file
    // to 100 KiB.
    ASSERT_EQ(f.Map(0, 0).Length, 1'048'576u);
    ASSERT_EQ(QProcess::execute("truncate", {"-s", "100K", path}), 0);
    try {
        f.Map(1'048'576, 0);
        FAIL() << "a view past the new end was served";
    } catch (const ExceptionEx &e) {
        EXPECT_EQ(e.Description, "MapViewOfFile failed!!");
        EXPECT_EQ(e.Method, "Map");
        EXPECT_EQ(e.Code, 38);
    }
    // After raising, Map has closed the file, and a later Map returns an empty window.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Map(0, 0).Data, nullptr);
}

} // namespace
