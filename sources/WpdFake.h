// A portable-device backend that presents folders as devices, for tests, qbtool and the demo
// window: each sub-folder of the base folder is one device (its folders are the storages, the
// children of "DEVICE"); an optional "<device folder>.ini" beside it sets "name=", "description="
// and "hidden=1" (the root reports itself hidden) and the injected faults below. Object ids are
// opaque ("o1", "o2", ...), as a real device's are.
#pragma once

#include "sources/WpdClient.h"

#include <QMap>
#include <QSet>

#include <atomic>
#include <mutex>

namespace wpd {

// Faults a test or the ini file injects ("busy=", "shortread=1", "readfail=", "optimal=").
struct TFakeFaults {
    int BusyAnswers = 0;     // busy answers before each GetValues/GetStream succeeds; -1 always
    bool ShortRead = false;  // every stream ends one byte early
    int64_t ReadFailAt = -1; // a read fails once this many bytes were given
    uint32_t OptimalSize = 0;
    QSet<QString> Hidden, System; // device-relative paths ("Internal storage/DCIM/x.jpg")
    QSet<QString> EnumFails;      // folders whose enumeration fails
    QMap<QString, QString> Names; // reported names that differ from the folder's
    QSet<QString> NoNames;        // objects with neither name
    bool FailDeviceOpen = false;
};

class TWpdFolderBackend final : public IWpdBackend {
public:
    explicit TWpdFolderBackend(const QString &baseFolder);
    int32_t GetDevices(QStringList &deviceIds) override;
    int32_t GetFriendlyName(const QString &deviceId, QString &name) override;
    int32_t GetDescription(const QString &deviceId, QString &text) override;
    int32_t Open(const QString &deviceId, std::unique_ptr<IWpdConnection> &c) override;

    // Faults of one device (by its folder name); read at every request.
    TFakeFaults &Faults(const QString &deviceFolder);
    TFakeFaults FaultsCopy(const QString &deviceFolder);
    // Number of GetValues and EnumObjects requests served (walk bounds in tests).
    std::atomic<int> Requests{0};

    // Internal: the id of a device-relative path and back.
    QString IdOf(const QString &device, const QString &relative);
    bool PathOf(const QString &id, QString &device, QString &relative);
    QString Base() const { return base_; }

private:
    void ReadIni(const QString &device);
    QString base_;
    std::mutex lock_;
    QMap<QString, TFakeFaults> faults_;
    QMap<QString, QMap<QString, QString>> ini_;
    QMap<QString, QString> idToPath_; // id -> device + '\n' + relative
    QMap<QString, QString> pathToId_;
    int next_ = 0;
};

} // namespace wpd
