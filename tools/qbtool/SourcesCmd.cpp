// qbtool wpd|zip: portable devices over the folder-backed fake (or the real libmtp backend) and
// archives through 7zz. "--log" prints the log records the command wrote.
#include "Command.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/SystemTime.h"
#include "settings/GlobalSettings.h"
#include "sources/Wpd.h"
#include "sources/WpdFake.h"
#include "sources/Places.h"
#include "sources/Zip.h"

#include <QFile>

#include <QDir>
#include <QTemporaryDir>

#include <map>

namespace {

// A log in a temporary folder for the command's run; its records are printed when asked.
class TCommandLog {
public:
    // The constructor replaces the global gLogs with a log in this object's temporary folder. dir_
    // is declared before print_, so it is created first and its path exists when the constructor
    // body runs.
    explicit TCommandLog(bool print) : print_(print) { gLogs = new TLogs(3, false, dir_.path()); }
    // The log is flushed and optionally read back before gLogs is deleted. The members, including
    // the temporary folder, are destroyed only after this body, so Logs.dat still exists while it
    // is read.
    ~TCommandLog() {
        gLogs->Flush();
        QByteArray bytes;
        QString error;
        if (print_ && ReadLogBytes(dir_.path() + "/Logs.dat", bytes, error)) {
            const auto records = ParseLog(bytes).Records;
            // The first two records of the parsed log are not printed; output starts at index 2.
            for (size_t i = 2; i < records.size(); ++i)
                qbtool::err() << "log: " << records[i].Text.trimmed() << '\n';
        }
        delete gLogs;
    }

private:
    QTemporaryDir dir_;
    bool print_;
};

// Takes "--name value" (or a flag) out of args.
bool TakeFlag(QStringList &args, const QString &name) {
    // Removes every occurrence of the flag and returns true if there was at least one.
    return args.removeAll(name) > 0;
}
// Removes only the first occurrence together with its value. When the name is the last argument,
// the default is returned and the name stays in args, e.g. ["walk","p","--busy"] returns def and
// leaves all three.
QString TakeOption(QStringList &args, const QString &name, const QString &def = QString()) {
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size()) return def;
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
}

QString DateText(uint64_t ft) {
    platform::SYSTEMTIME st;
    // A zero time, or one the conversion rejects, prints "-". Otherwise the year is padded to 4
    // digits and the other fields to 2.
    if (!ft || !platform::FileTimeToSystemTime(ft, st)) return QStringLiteral("-");
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(st.wYear, 4, 10, QChar('0'))
        .arg(st.wMonth, 2, 10, QChar('0'))
        .arg(st.wDay, 2, 10, QChar('0'))
        .arg(st.wHour, 2, 10, QChar('0'))
        .arg(st.wMinute, 2, 10, QChar('0'))
        .arg(st.wSecond, 2, 10, QChar('0'));
}

// The signed result is reinterpreted as unsigned so that negative codes print as 8 hex digits.
// toUpper also turns the prefix into "0X", which replace changes back, e.g. 255 gives
// "0x000000FF".
QString Hr(int32_t hr) {
    return QStringLiteral("0x%1")
        .arg(uint32_t(hr), 8, 16, QChar('0'))
        .toUpper()
        .replace("0X", "0x");
}

// Receives the walk's callbacks. ProcessFile prints one line per file. AddFolder hands out a
// Folder pointer as an opaque handle, and the walk passes that handle back to AddSubFolder and
// AddFile.
struct TPrintingOwner : IWpdWalkOwner {
    struct Folder {
        QString path;
        int files = 0;
        int64_t size = 0;
        std::vector<Folder *> subs;
    };
    // Each Folder is kept behind a unique_ptr, so the handles stay valid when the vector grows.
    std::vector<std::unique_ptr<Folder>> folders;
    void ProcessFile(const QString &folder, const TWpdFoundFile &f, const TWpdObject &) override {
        qbtool::out() << folder << '/' << f.FileName << "\tsize=" << f.Size << "\tattr=0x"
                      << QString::number(f.Attributes, 16)
                      << "\tcreated=" << DateText(f.CreationTime)
                      << "\taccessed=" << DateText(f.LastAccessTime)
                      << "\twritten=" << DateText(f.LastWriteTime) << '\n';
    }
    void *AddFolder(const QString &path, int16_t) override {
        folders.push_back(std::make_unique<Folder>());
        folders.back()->path = path;
        return folders.back().get();
    }
    void AddSubFolder(void *parent, void *child) override {
        static_cast<Folder *>(parent)->subs.push_back(static_cast<Folder *>(child));
        // The child's size is added as it stands at this call, so files reported to the child
        // afterwards are not included in the parent's total.
        static_cast<Folder *>(parent)->size += static_cast<Folder *>(child)->size;
    }
    void AddFile(void *folder, const TWpdFoundFile &f, const TWpdObjectRef &) override {
        static_cast<Folder *>(folder)->files++;
        static_cast<Folder *>(folder)->size += f.Size;
    }
};

// All options are taken out of the arguments first, so what remains is the command followed by its
// operands, in order. The retry value defaults to "2".
int RunWpd(const QStringList &argsIn) {
    QStringList args = argsIn;
    const bool printLog = TakeFlag(args, "--log");
    const QString fake = TakeOption(args, "--fake");
    const QString busy = TakeOption(args, "--busy");
    const QString retry = TakeOption(args, "--retry", "2");
    const bool shortRead = TakeFlag(args, "--short-read");
    const bool noSub = TakeFlag(args, "--no-sub");
    const QString failWrite = TakeOption(args, "--fail-write-after");
    if (args.isEmpty()) {
        qbtool::err() << "usage: qbtool wpd list|resolve PATH|copy PATH DEST|walk PATH [--no-sub] "
                         "[--fake DIR] [--busy N] [--retry S] [--short-read] "
                         "[--fail-write-after BYTES] [--log]\n";
        return 2;
    }
    TCommandLog log(printLog);
    // The retry value is read with toInt, so non-numeric text sets 0.
    GlobalSettings.Misc.WPDRetryDurationOnBusy = retry.toInt();
    std::shared_ptr<wpd::IWpdBackend> backend;
    // With "--fake", every subfolder of DIR is configured on a folder backend, and "--short-read"
    // marks each of them. Without it, TWpd is given an empty pointer.
    if (!fake.isEmpty()) {
        auto folder = std::make_shared<wpd::TWpdFolderBackend>(fake);
        for (const QString &d : QDir(fake).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (shortRead) folder->Faults(d).ShortRead = true;
        }
        backend = folder;
    }
    TWpd w(backend);
    // A function-local static lets the non-capturing lambda read the limit. The check passes only
    // while written is below it: with 1000, 999 passes and 1000 fails.
    static int64_t writeLimit = -1;
    writeLimit = failWrite.isEmpty() ? -1 : failWrite.toLongLong();
    if (writeLimit >= 0)
        TWpdObject::SetWriteCheck([](int64_t written, int64_t) { return written < writeLimit; });

    const QString cmd = args.takeFirst();
    if (cmd == "list") {
        // Devices are listed until GetDevice returns null.
        for (int i = 0; TWpdDevice *d = w.GetDevice(i); ++i)
            qbtool::out() << '#' << d->DeviceName << '\t' << d->DeviceID << '\n';
        return 0;
    }
    // Every command other than "list" needs a path, and the device is looked up by '#' plus the
    // name GetWpdDeviceName takes from that path.
    if (args.isEmpty()) return 2;
    const QString path = args[0];
    TWpdDevice *device = w.FindDevice('#' + GetWpdDeviceName(path));
    if (!device) {
        qbtool::err() << "no device for " << path << '\n';
        return 1;
    }
    const TWpdObjectRef ref = DetermineWpdObject(device, path);
    // Busy answers start once the path is resolved: the copy's own requests meet them.
    if (!fake.isEmpty() && !busy.isEmpty())
        for (const QString &d : QDir(fake).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            std::static_pointer_cast<wpd::TWpdFolderBackend>(backend)->Faults(d).BusyAnswers =
                busy.toInt();
    if (cmd == "resolve") {
        if (ref.IsEmpty()) {
            qbtool::out() << "not found\n";
            return 1;
        }
        qbtool::out() << "object=" << ref.ObjectId << "\tfolder=" << ref.FolderPath
                      << "\tdevice=" << ref.DeviceName << '\n';
        return 0;
    }
    if (cmd == "copy" && args.size() >= 2) {
        if (ref.IsEmpty()) {
            qbtool::out() << "not found\n";
            return 1;
        }
        // Copy runs only if Open returned 0. The printed result is whichever of the two calls set
        // hr, along with whether the destination exists afterwards.
        TWpdObject o(device, ref.ObjectId, ref.FolderPath);
        int32_t hr = o.Open();
        if (hr == 0) hr = o.Copy(args[1]);
        qbtool::out() << "result=" << Hr(hr) << "\tfile=" << (QFile::exists(args[1]) ? "yes" : "no")
                      << '\n';
        return hr == 0 ? 0 : 1;
    }
    if (cmd == "walk") {
        const QString root = ref.IsEmpty() ? QString() : ref.ObjectId;
        if (root.isEmpty()) {
            qbtool::out() << "not found\n";
            return 1;
        }
        TPrintingOwner owner;
        // "--no-sub" turns off the walk's subfolder flag. Folders are then printed in the order
        // AddFolder created them.
        device->EnumerateAllContent(&owner, root, path, !noSub);
        for (const auto &f : owner.folders)
            qbtool::out() << "folder " << f->path << "\tfiles=" << f->files
                          << "\ttotal size=" << f->size << '\n';
        return 0;
    }
    // An unknown command, or "copy" without a destination, returns 2.
    return 2;
}

// args[0] is the command and args[1] the archive.
int RunZip(const QStringList &argsIn) {
    QStringList args = argsIn;
    const bool printLog = TakeFlag(args, "--log");
    const QString freeSpace = TakeOption(args, "--free-space");
    if (args.size() < 2) {
        qbtool::err() << "usage: qbtool zip list ARCHIVE | extract ARCHIVE MEMBER DEST "
                         "[--free-space BYTES] [--log]\n";
        return 2;
    }
    TCommandLog log(printLog);
    static int64_t space = -1;
    if (!freeSpace.isEmpty()) {
        space = freeSpace.toLongLong();
        // The probe reads the static space, so the lambda needs no capture. It is installed only
        // when "--free-space" was given.
        TZip::SetFreeSpaceProbe([] { return space; });
    }
    TZip zip(args[1]);
    if (args[0] == "list") {
        const int32_t rc = zip.List(zoFile);
        qbtool::out() << "result=" << rc << "\tmembers=" << zip.GetMemberCount() << '\n';
        for (int i = 0; i < zip.GetMemberCount(); ++i) {
            const TZipMember *m = zip.GetMember(i);
            qbtool::out() << "folder=" << m->Folder << "\tname=" << m->Name << "\tsize=" << m->Size
                          << "\tdate=" << DateText(m->Date) << '\n';
        }
        return rc == 0 ? 0 : 1;
    }
    if (args[0] == "extract" && args.size() >= 4) {
        // Extraction needs both a member (args[2]) and a destination (args[3]); otherwise the
        // command returns 2.
        const int32_t rc = zip.ExtractAndWait(args[2], args[3]);
        qbtool::out() << "result=" << rc << '\n';
        return rc == 0 ? 0 : 1;
    }
    return 2;
}

// There is no usage check, so extra arguments are ignored. An unreadable "--mountinfo" file
// returns 1, after "This PC" has already been printed.
int RunPlaces(const QStringList &argsIn) {
    QStringList args = argsIn;
    const bool printLog = TakeFlag(args, "--log");
    const QString mountInfo = TakeOption(args, "--mountinfo");
    const QString fake = TakeOption(args, "--fake");
    TCommandLog log(printLog);
    qbtool::out() << "This PC\n";
    std::vector<TPlace> drives;
    if (mountInfo.isEmpty()) {
        drives = LocalDisks();
    } else {
        QFile f(mountInfo);
        if (!f.open(QIODevice::ReadOnly)) return 1;
        drives = LocalDisks(platform::ParseMountInfo(f.readAll()));
    }
    for (const TPlace &p : drives)
        qbtool::out() << "  kind=" << p.Kind << '\t' << p.Caption << '\t' << p.Path << '\n';
    qbtool::out() << "Quick access\n";
    for (const TPlace &p : Libraries())
        qbtool::out() << "  kind=" << p.Kind << '\t' << p.Caption << '\t' << p.Path << '\n';
    for (const TPlace &p : CloudPlaces(false))
        qbtool::out() << "  kind=" << p.Kind << '\t' << p.Caption << '\t' << p.Path << '\n';
    qbtool::out() << "Clouds\n";
    // Row i is loaded and also used to index CloudProviders(), so that list must hold at least
    // kCloudRows entries.
    for (int i = 0; i < kCloudRows; ++i) {
        QString name, path;
        LoadCloudRow(i, name, path);
        qbtool::out() << "  row " << i << "\tkind=" << CloudProviders()[size_t(i)].Kind << '\t'
                      << name << '\t' << path << '\n';
    }
    qbtool::out() << "External devices\n";
    // "--fake" lists the folder backend's devices; without it TWpd receives null.
    TWpd w(fake.isEmpty() ? nullptr : std::make_shared<wpd::TWpdFolderBackend>(fake));
    for (int i = 0; TWpdDevice *d = w.GetDevice(i); ++i)
        qbtool::out() << "  kind=18\t" << d->DeviceName << "\t#" << d->DeviceName << '\n';
    return 0;
}

} // namespace

QB_COMMAND("places", "places [--mountinfo FILE] [--fake DIR] [--log]", RunPlaces);
QB_COMMAND("wpd", "wpd list|resolve PATH|copy PATH DEST|walk PATH [--no-sub] [--fake DIR] ...",
           RunWpd);
QB_COMMAND("zip", "zip list ARCHIVE | extract ARCHIVE MEMBER DEST [--free-space BYTES]", RunZip);
