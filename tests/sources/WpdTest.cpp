/*
 * Exercises the portable-device layer against a folder-backed fake. Each top-level folder of a
 * temp dir acts as a device, and an .ini file beside it can rename, hide or break that device.
 * Per-device fault settings make the fake answer busy, read short or report an object under
 * another name. TWpd lists the devices, DetermineWpdObject turns a #-prefixed path into an object
 * reference, TWpdObject opens and copies the object, and a device walks its folders through an
 * IWpdWalkOwner such as TRecorder. The fixture rebuilds the fake tree and gLogs for each test, so
 * log records can be counted per test.
 */
#include "sources/Wpd.h"
#include "sources/WpdFake.h"
#include "sources/WpdMtp.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "core/PathText.h"
#include "settings/GlobalSettings.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <libmtp.h>

using namespace wpd;

namespace wpdtest {

// A phone made of folders: one storage with photos, a hidden file, a system file, a contact
// (no file for a scan), a text file, and a second device reporting the same name.
class Wpd : public ::testing::Test {
protected:
    // The retry time is a global setting that one copy case lowers to 0, so it is set back to 2
    // seconds before every test.
    void SetUp() override {
        gLogs = new TLogs(3, false, logDir.path());
        GlobalSettings.Misc.WPDRetryDurationOnBusy = 2;
        const QString s = dir.file("FakePhone/Internal storage");
        qbtest::WriteFile(s + "/DCIM/a.jpg", QByteArray(3000, 'a'));
        qbtest::WriteFile(s + "/DCIM/.hidden.jpg", "h");
        qbtest::WriteFile(s + "/DCIM/Sub/b.png", "png");
        qbtest::WriteFile(s + "/a.jpg", "top");
        qbtest::WriteFile(s + "/$sys.dat", "s");
        qbtest::WriteFile(s + "/contacts.vcf", "BEGIN:VCARD");
        qbtest::WriteFile(s + "/notes.txt", "");
        // raw.bin's own name says nothing about its type. The renaming fault below makes the
        // device report it as PIC.JPG, which then counts as an image and is listed under that
        // name.
        qbtest::WriteFile(s + "/raw.bin", "jpeg data");
        qbtest::WriteFile(dir.file("Phone2/Card/x.txt"), "x");
        // Phone2 reports the name FakePhone, so it collides with the first device and is left out,
        // leaving one collision record in the log.
        qbtest::WriteFile(dir.file("Phone2.ini"), "name=FakePhone\n");
        qbtest::WriteFile(dir.file("Secret/Store/y.txt"), "y");
        // Secret is marked hidden and Broken fails to open. Neither is listed, so of four device
        // folders only FakePhone remains.
        qbtest::WriteFile(dir.file("Secret.ini"), "hidden=1\n");
        qbtest::WriteFile(dir.file("Broken/Store/z.txt"), "z");
        qbtest::WriteFile(dir.file("Broken.ini"), "failopen=1\n");
        backend = std::make_shared<TWpdFolderBackend>(dir.path());
        backend->Faults("FakePhone").Names["Internal storage/raw.bin"] = "PIC.JPG";
    }
    // The write check is static on TWpdObject, so it is cleared here as well. That way it cannot
    // carry into a later test if an assertion ends the copy test early.
    void TearDown() override {
        delete gLogs;
        TWpdObject::SetWriteCheck(nullptr);
    }
    // The flush comes first, so Logs.dat holds every record written up to this call.
    QStringList Records() {
        gLogs->Flush();
        QByteArray bytes;
        QString error;
        EXPECT_TRUE(ReadLogBytes(logDir.file("Logs.dat"), bytes, error));
        QStringList list;
        for (const TLogRecordText &r : ParseLog(bytes).Records) list.append(r.Text);
        return list;
    }
    // Counts the records that contain text; a record that holds it twice still counts once.
    int CountRecords(const QString &text) {
        int n = 0;
        for (const QString &r : Records()) n += r.contains(text) ? 1 : 0;
        return n;
    }
    // These fault settings act on the next call that reaches the backend, even for an object that
    // is already open. The short-read case relies on this.
    TFakeFaults &Faults() { return backend->Faults("FakePhone"); }

    qbtest::TempDir dir, logDir;
    std::shared_ptr<TWpdFolderBackend> backend;
};

// A walk owner that records what it is handed.
struct TRecorder : IWpdWalkOwner {
    // files keeps folder/name for each file handed on, and found keeps the matching file data in
    // the same order.
    QStringList files;
    std::vector<TWpdFoundFile> found;
    // A stopAfter of -1 never terminates; otherwise Terminated turns true once that many files are
    // in. folders is both the token AddFolder returns and the count AddFolderCount raises.
    int stopAfter = -1, pauses = 0, folders = 0;
    // Handed to the walk by pointer, so the walk can both read the pause request and change the
    // state.
    std::atomic<int> paused{0};
    void ProcessFile(const QString &folder, const TWpdFoundFile &f, const TWpdObject &o) override {
        EXPECT_FALSE(o.IsOpen()); // the device lock is not held while a file is processed
        files.append(folder + '/' + f.FileName);
        found.push_back(f);
    }
    bool Terminated() const override { return stopAfter >= 0 && files.size() >= stopAfter; }
    std::atomic<int> *PausedState() override { return &paused; }
    void PauseManual() override { ++pauses; }
    void *AddFolder(const QString &, int16_t) override { return &folders; }
    void AddFolderCount() override { ++folders; }
};

TEST_F(Wpd, DevicesAreListedOnceHiddenAndBrokenOnesLeftOut) {
    TWpd w(backend);
    ASSERT_EQ(w.DeviceCount(), 1);
    EXPECT_EQ(w.GetDevice(0)->DeviceName, "FakePhone");
    EXPECT_EQ(w.GetDevice(0)->DeviceID, "fake:FakePhone");
    EXPECT_EQ(w.GetDevice(1), nullptr);
    // The name is found with or without the # prefix, with its exact case, and only as a bare
    // device name, never as a path inside the device.
    EXPECT_EQ(w.FindDevice("#FakePhone"), w.GetDevice(0));
    EXPECT_EQ(w.FindDevice("FakePhone"), w.GetDevice(0));
    EXPECT_EQ(w.FindDevice("fakephone"), nullptr);
    EXPECT_EQ(w.FindDevice("#FakePhone/Internal storage"), nullptr);
    EXPECT_EQ(CountRecords("There is already a device with the same name"), 1);
}

TEST_F(Wpd, DevicePathTexts) {
    const struct {
        const char *path;
        bool wpd;
        const char *stripped, *device;
    } cases[] = {{"#Phone/DCIM/a.jpg", true, "Phone/DCIM/a.jpg", "Phone"},
                 {"#Phone", true, "Phone", "Phone"},
                 {"#", true, "", ""},
                 {"#Phone/", true, "Phone/", "Phone"},
                 {"/home/x", false, "/home/x", ""},
                 {"//server/share", false, "//server/share", ""},
                 {"", false, "", ""}};
    for (const auto &c : cases) {
        // The prefix is just the leading #. The device name is the text after it up to the first
        // slash, and it is empty when nothing follows.
        EXPECT_EQ(IsWpdPath(c.path), c.wpd) << c.path;
        EXPECT_EQ(StripWpdPrefix(c.path), c.stripped) << c.path;
        EXPECT_EQ(GetWpdDeviceName(c.path), c.device) << c.path;
    }
    TWpd w(backend);
    // The shell path is a fixed prefix followed by the device id, not the device name, and then
    // the rest of the path.
    EXPECT_EQ(GetWpdShellPath(w.GetDevice(0), "#FakePhone/DCIM/a.jpg"),
              "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}/fake:FakePhone/DCIM/a.jpg");
    // A slash or NUL becomes an underscore, .. gets an underscore in front, and an empty name
    // becomes a single underscore.
    EXPECT_EQ(SafeWpdName("a/b"), "a_b");
    EXPECT_EQ(SafeWpdName(".."), "_..");
    EXPECT_EQ(SafeWpdName(QString("x") + QChar(0) + "y"), "x_y");
    EXPECT_EQ(SafeWpdName(""), "_");
}

TEST_F(Wpd, PathsResolveToTheNamedObjectOrToNothing) {
    TWpd w(backend);
    TWpdDevice *d = w.GetDevice(0);
    const struct {
        const char *path;
        const char *name;   // expected object's name, "" for the empty reference
        const char *folder; // expected folder path
    } cases[] = {
        {"#FakePhone/Internal storage/DCIM", "DCIM", "Internal storage/DCIM"},
        {"#FakePhone/Internal storage/DCIM/a.jpg", "a.jpg", "Internal storage/DCIM"},
        {"#FakePhone/Internal storage/a.jpg", "a.jpg", "Internal storage"},
        {"#FakePhone/Internal storage/DCIM/Sub/b.png", "b.png", "Internal storage/DCIM/Sub"},
        {"#FakePhone/Internal storage/a.jpg/x", "", ""}, // a file is no folder
        {"#FakePhone/Nowhere/DCIM", "", ""},             // no search under an empty id
        {"#FakePhone/Internal storage/dcim", "", ""},    // exact case
        {"#FakePhone/", "", ""},
        {"#FakePhone", "", ""},
    };
    for (const auto &c : cases) {
        const TWpdObjectRef ref = DetermineWpdObject(d, c.path);
        // An empty expected name marks a path that must resolve to nothing. Any other path is
        // opened to confirm that the named object was reached.
        if (*c.name == 0) {
            EXPECT_TRUE(ref.IsEmpty()) << c.path;
            continue;
        }
        ASSERT_FALSE(ref.IsEmpty()) << c.path;
        EXPECT_EQ(ref.DeviceName, "FakePhone");
        EXPECT_EQ(ref.FolderPath, c.folder) << c.path;
        // FolderPath is relative to the device. For a folder it is the folder itself ("Internal
        // storage/DCIM" for DCIM); for a file it is the parent folder.
        TWpdObject o(d, ref.ObjectId, ref.FolderPath);
        ASSERT_EQ(o.Open(), S_OK);
        EXPECT_EQ(o.GetFileName(), c.name) << c.path;
    }
}

TEST_F(Wpd, ContentKindsAndFlags) {
    TWpd w(backend);
    TWpdDevice *d = w.GetDevice(0);
    // Hidden comes from a leading dot and system from a leading $. PIC.JPG is an image because of
    // its reported name, although its file is raw.bin.
    const struct {
        const char *path;
        int32_t kind;
        bool hidden, system;
    } cases[] = {{"#FakePhone/Internal storage", wctFunctionalObject, false, false},
                 {"#FakePhone/Internal storage/DCIM", wctFolder, false, false},
                 {"#FakePhone/Internal storage/DCIM/a.jpg", wctImage, false, false},
                 {"#FakePhone/Internal storage/DCIM/.hidden.jpg", wctImage, true, false},
                 {"#FakePhone/Internal storage/notes.txt", wctGenericFile, false, false},
                 {"#FakePhone/Internal storage/PIC.JPG", wctImage, false, false},
                 {"#FakePhone/Internal storage/$sys.dat", wctGenericFile, false, true}};
    for (const auto &c : cases) {
        const TWpdObjectRef ref = DetermineWpdObject(d, c.path);
        ASSERT_FALSE(ref.IsEmpty()) << c.path;
        // An empty folder path is enough here, because only the content type and the flags are
        // checked.
        TWpdObject o(d, ref.ObjectId, QString());
        ASSERT_EQ(o.Open(), S_OK);
        EXPECT_EQ(o.eContentType, c.kind) << c.path;
        EXPECT_EQ(o.bHidden, c.hidden) << c.path;
        EXPECT_EQ(o.bSystem, c.system) << c.path;
    }
    // A contact is neither folder nor file: no path reaches it.
    EXPECT_TRUE(DetermineWpdObject(d, "#FakePhone/Internal storage/contacts.vcf").IsEmpty());
}

TEST_F(Wpd, CopyChecksBusyAnswersByteCountAndWrites) {
    TWpd w(backend);
    TWpdDevice *d = w.GetDevice(0);
    const TWpdObjectRef ref = DetermineWpdObject(d, "#FakePhone/Internal storage/DCIM/a.jpg");
    const QString dest = dir.file("cache/sub/a.jpg");

    { // A good copy, in chunks of the default size.
        TWpdObject o(d, ref.ObjectId, ref.FolderPath);
        ASSERT_EQ(o.Open(), S_OK);
        EXPECT_EQ(o.Copy(dest), S_OK);
        EXPECT_EQ(qbtest::ReadFile(dest), QByteArray(3000, 'a'));
        QFile::remove(dest);
    }
    { // Busy twice, then served, within the 2 s the setting allows.
        Faults().BusyAnswers = 2;
        TWpdObject o(d, ref.ObjectId, ref.FolderPath);
        EXPECT_EQ(o.Open(), S_OK);
        EXPECT_EQ(o.Copy(dest), S_OK);
        QFile::remove(dest);
    }
    { // Busy for ever with no retry time: fails at once with both records.
        // -1 keeps the device busy on every call. With the retry time at 0, Open gives up without
        // waiting; SetUp restores the time for the next test.
        Faults().BusyAnswers = -1;
        GlobalSettings.Misc.WPDRetryDurationOnBusy = 0;
        TWpdObject o(d, ref.ObjectId, ref.FolderPath);
        EXPECT_EQ(o.Open(), E_BUSY);
        EXPECT_FALSE(o.IsOpen());
        EXPECT_EQ(CountRecords("WPD failed! Ressource busy!"), 1);
        // The fault sits on the shared backend, so it must be reset; otherwise every later Open in
        // this test would fail.
        Faults().BusyAnswers = 0;
    }
    { // A short read: the byte count differs from the size, no file is left.
        TWpdObject o(d, ref.ObjectId, ref.FolderPath);
        ASSERT_EQ(o.Open(), S_OK);
        // Set after Open, so only the read inside Copy is short: 2999 of the 3000 bytes, as the
        // logged message shows.
        Faults().ShortRead = true;
        EXPECT_EQ(o.Copy(dest), E_FAIL);
        EXPECT_FALSE(QFile::exists(dest));
        EXPECT_EQ(CountRecords("WPD failed! All bytes not read! (2999/3000)"), 1);
        Faults().ShortRead = false;
    }
    { // A write that fails (a full disk) fails the copy and leaves no partial file.
        // The check passes only while the written count is below 1024. With 1024-byte chunks, a
        // later write of the 3000-byte file fails.
        TWpdObject::SetWriteCheck([](int64_t written, int64_t) { return written < 1024; });
        Faults().OptimalSize = 1024;
        TWpdObject o(d, ref.ObjectId, ref.FolderPath);
        ASSERT_EQ(o.Open(), S_OK);
        EXPECT_EQ(o.Copy(dest), E_FAIL);
        EXPECT_FALSE(QFile::exists(dest));
        // Cleared here for the blocks below, and again in TearDown in case an assertion ends the
        // test before this line.
        TWpdObject::SetWriteCheck(nullptr);
    }
    { // An abort before the copy: stops after the first chunk, no file.
        std::atomic<bool> abort{true};
        TWpdObject o(d, ref.ObjectId, ref.FolderPath);
        ASSERT_EQ(o.Open(), S_OK);
        EXPECT_EQ(o.Copy(dest, &abort), E_FAIL);
        EXPECT_FALSE(QFile::exists(dest));
    }
    { // An empty object gives an empty file.
        // notes.txt was written with no bytes, so this case checks that a zero-length read still
        // creates the file.
        const TWpdObjectRef empty = DetermineWpdObject(d, "#FakePhone/Internal storage/notes.txt");
        TWpdObject o(d, empty.ObjectId, empty.FolderPath);
        ASSERT_EQ(o.Open(), S_OK);
        EXPECT_EQ(o.Copy(dest), S_OK);
        EXPECT_TRUE(QFile::exists(dest));
        EXPECT_EQ(QFileInfo(dest).size(), 0);
    }
}

TEST_F(Wpd, WalkHandsOnFilesOnlyAndIsBounded) {
    // b.png is reported as 300 n's followed by "/..png". The walk hands it on as 260 n's, with the
    // slash and what follows it gone.
    Faults().Names["Internal storage/DCIM/Sub/b.png"] = QString(300, u'n') + "/..png";
    TWpd w(backend);
    TWpdDevice *d = w.GetDevice(0);
    const TWpdObjectRef storage = DetermineWpdObject(d, "#FakePhone/Internal storage");

    TRecorder all;
    d->EnumerateAllContent(&all, storage.ObjectId, "#FakePhone/Internal storage", true);
    QStringList sorted = all.files;
    sorted.sort();
    // The contact (kind 10) and the system file are not handed on; the long name is cut.
    ASSERT_EQ(sorted.size(), 6);
    EXPECT_EQ(sorted[0], "#FakePhone/Internal storage/DCIM/.hidden.jpg");
    EXPECT_EQ(sorted[1], "#FakePhone/Internal storage/DCIM/Sub/" + QString(260, u'n'));
    EXPECT_EQ(sorted[2], "#FakePhone/Internal storage/DCIM/a.jpg");
    EXPECT_EQ(sorted[3], "#FakePhone/Internal storage/PIC.JPG");
    EXPECT_EQ(sorted[4], "#FakePhone/Internal storage/a.jpg");
    EXPECT_EQ(sorted[5], "#FakePhone/Internal storage/notes.txt");
    for (const TWpdFoundFile &f : all.found) {
        // Only the attributes differ by name: 0x82 for a dot-name and 0x80 otherwise. All three
        // times share one nonzero value.
        EXPECT_EQ(f.Attributes, f.FileName.startsWith('.') ? 0x82u : 0x80u);
        EXPECT_EQ(f.CreationTime, f.LastWriteTime);
        EXPECT_EQ(f.LastAccessTime, f.LastWriteTime);
        EXPECT_NE(f.LastWriteTime, 0u);
    }
    EXPECT_EQ(all.folders, 3) << all.files.join(", ").toStdString(); // storage, DCIM, Sub
    // The names are logged once per walk, and the next walk logs only its own.
    EXPECT_EQ(CountRecords("Device visible filenames"), 1);
    TRecorder top;
    // Not recursive: only the storage's own files are handed on, and $sys.dat and contacts.vcf are
    // still left out.
    d->EnumerateAllContent(&top, storage.ObjectId, "#FakePhone/Internal storage", false);
    EXPECT_EQ(top.files.size(), 3); // a.jpg, PIC.JPG, notes.txt; the folders are not entered
    const QStringList records = Records();
    // The last record is this walk's own name list, which holds no file from inside DCIM.
    EXPECT_FALSE(records.last().contains("DCIM/a.jpg"));

    // A terminate request drops the rest of the batch; a pause request holds after a batch.
    TRecorder stopping;
    // The walk stops after the first file. The pause request of 1 makes the walk call PauseManual
    // once and leave the state at 2.
    stopping.stopAfter = 1;
    stopping.paused = 1;
    d->EnumerateAllContent(&stopping, storage.ObjectId, "#FakePhone/Internal storage", true);
    EXPECT_EQ(stopping.files.size(), 1);
    EXPECT_EQ(stopping.pauses, 1);
    EXPECT_EQ(stopping.paused.load(), 2);
}

TEST_F(Wpd, WalkOfATooDeepDeviceEnds) {
    QString deep = dir.file("FakePhone/Internal storage/deep");
    // Nests kMaxWalkDepth + 5 folders under deep, so f.txt lies below the deepest level the walk
    // enters.
    for (int i = 0; i < TWpdDevice::kMaxWalkDepth + 5; ++i) deep += "/d";
    qbtest::WriteFile(deep + "/f.txt", "f");
    TWpd w(backend);
    TWpdDevice *d = w.GetDevice(0);
    const TWpdObjectRef storage = DetermineWpdObject(d, "#FakePhone/Internal storage");
    TRecorder r;
    d->EnumerateAllContent(&r, storage.ObjectId, "#FakePhone/Internal storage", true);
    // The six are the storage's usual files. f.txt is never reached, and the cut is logged once.
    EXPECT_EQ(r.files.size(), 6); // not the file below the deepest level walked
    EXPECT_EQ(CountRecords("WPD walk cut!"), 1);
}

TEST_F(Wpd, ListingOfOneFolderKeepsOpenObjects) {
    TWpd w(backend);
    TWpdDevice *d = w.GetDevice(0);
    const TWpdObjectRef storage = DetermineWpdObject(d, "#FakePhone/Internal storage");
    std::vector<std::unique_ptr<TWpdObject>> folders, files;
    // The listing returns open objects, owned through the caller's unique_ptrs. files includes
    // $sys.dat, which the walk leaves out, but not the contact.
    d->EnumerateObjectContent(storage.ObjectId, "#FakePhone/Internal storage", &folders, &files);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]->GetFileName(), "DCIM");
    EXPECT_TRUE(folders[0]->IsOpen());
    QStringList names;
    for (const auto &f : files) names.append(f->GetFileName());
    names.sort();
    EXPECT_EQ(names, (QStringList{"$sys.dat", "PIC.JPG", "a.jpg", "notes.txt"}));
}

// Checks the libmtp helpers directly, with no device: file types to content-type GUIDs, errors to
// result codes, and object id strings back to numbers.
TEST(WpdMtp, MappingsOfTheLibmtpBackend) {
    EXPECT_EQ(MtpContentType(LIBMTP_FILETYPE_FOLDER), guid::Folder);
    EXPECT_EQ(MtpContentType(LIBMTP_FILETYPE_JPEG), guid::Image);
    EXPECT_EQ(MtpContentType(LIBMTP_FILETYPE_MP4), guid::Video);
    EXPECT_EQ(MtpContentType(LIBMTP_FILETYPE_MP3), guid::Audio);
    EXPECT_EQ(MtpContentType(LIBMTP_FILETYPE_TEXT), guid::Document);
    EXPECT_EQ(MtpContentType(LIBMTP_FILETYPE_VCARD3), guid::Contact);
    EXPECT_EQ(MtpContentType(LIBMTP_FILETYPE_UNKNOWN), guid::Unspecified);
    EXPECT_EQ(MtpContentType(LIBMTP_FILETYPE_ALBUM), guid::GenericFile);
    // A PTP-layer error whose text reports the device as busy maps to E_BUSY; a general error with
    // other text gives E_FAIL.
    EXPECT_EQ(MtpErrorToHresult(LIBMTP_ERROR_PTP_LAYER, "PTP: Device Busy (0x2019)"), E_BUSY);
    EXPECT_EQ(MtpErrorToHresult(LIBMTP_ERROR_NO_DEVICE_ATTACHED, ""), E_NOT_FOUND);
    EXPECT_EQ(MtpErrorToHresult(LIBMTP_ERROR_GENERAL, "other"), E_FAIL);
    bool storage = false;
    uint32_t value = 0;
    // A storage id made by MtpStorageObjectId parses back with the storage flag set. A plain
    // number parses as an object, and DEVICE does not parse.
    EXPECT_TRUE(MtpParseObjectId(MtpStorageObjectId(65537), storage, value));
    EXPECT_TRUE(storage);
    EXPECT_EQ(value, 65537u);
    EXPECT_TRUE(MtpParseObjectId("42", storage, value));
    EXPECT_FALSE(storage);
    EXPECT_FALSE(MtpParseObjectId("DEVICE", storage, value));
}

} // namespace wpdtest
