// The portable-device service as the device classes (Wpd.h) see it: a backend lists the
// attached devices and opens one; an open device enumerates an object's children in batches,
// reads all properties of an object in one request and opens a read stream on its data. Two
// backends exist: libmtp for real phones and cameras (WpdMtp.h) and a folder-backed fake for
// tests and demonstrations (WpdFake.h). Results are HRESULT values, as the classes above them
// compare them by value.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace wpd {

constexpr int32_t S_OK = 0;
constexpr int32_t S_FALSE = 1;
constexpr int32_t E_BUSY = int32_t(0x800700AA); // the device is busy: ask again
constexpr int32_t E_POINTER = int32_t(0x80004003);
constexpr int32_t E_FAIL = int32_t(0x80004005);
constexpr int32_t E_INVALID_HANDLE = int32_t(0x80070006); // the destination file failed
constexpr int32_t E_NOT_FOUND = int32_t(0x80070002);
inline bool Failed(int32_t hr) {
    return hr < 0;
}

// The root object of every device.
inline QString RootObjectId() {
    return QStringLiteral("DEVICE");
}

// Content-type GUID texts.
namespace guid {
inline const QString Image = QStringLiteral("{EF2107D5-A52A-4243-A26B-62D4176D7603}");
inline const QString Video = QStringLiteral("{9261B03C-3D78-4519-85E3-02C5E1F50BB9}");
inline const QString Audio = QStringLiteral("{4AD2C85E-5E2D-45E5-8864-4F229E3C6CF0}");
inline const QString Document = QStringLiteral("{680ADF52-950A-4041-9B41-65E393648155}");
inline const QString GenericFile = QStringLiteral("{0085E0A6-8D34-45D7-BC5C-447E59C73D48}");
inline const QString Memo = QStringLiteral("{9CD20ECF-3B50-414F-A641-E473FFE45751}");
inline const QString Program = QStringLiteral("{D269F96A-247C-4BFF-98FB-97F3C49220E6}");
inline const QString Folder = QStringLiteral("{27E2E392-A111-48E0-AB0C-E17705A05F85}");
inline const QString FunctionalObject = QStringLiteral("{99ED0160-17FF-4C44-9D98-1D7A6F941921}");
inline const QString Unspecified = QStringLiteral("{28D8D31E-249C-454E-AABC-34883168E634}");
inline const QString Contact = QStringLiteral("{EABA8313-4525-4707-9F0E-87C6808E9435}");
} // namespace guid

// All properties of one object; each carries the answer of its own read.
struct TWpdValues {
    int32_t NameHr = E_FAIL;
    QString Name;
    int32_t OriginalFileNameHr = E_FAIL;
    QString OriginalFileName;
    int32_t ContentTypeHr = E_FAIL;
    QString ContentType;
    int32_t SizeHr = E_FAIL;
    uint64_t Size = 0;
    int32_t DateHr = E_FAIL;
    uint64_t DateModified = 0; // FILETIME as the device gives it (no zone conversion)
    int32_t HiddenHr = E_FAIL, CanDeleteHr = E_FAIL, SystemHr = E_FAIL;
    bool Hidden = false, CanDelete = false, System = false;
};

class IWpdStream {
public:
    virtual ~IWpdStream() = default;
    // Up to size bytes into buffer; read is the number given. S_OK with read 0 at the end.
    virtual int32_t Read(char *buffer, uint32_t size, uint32_t &read) = 0;
};

class IWpdEnum {
public:
    virtual ~IWpdEnum() = default;
    // Up to count ids appended to ids: S_OK when count were given, S_FALSE when fewer (the end).
    virtual int32_t Next(uint32_t count, QStringList &ids) = 0;
};

class IWpdConnection {
public:
    virtual ~IWpdConnection() = default;
    virtual int32_t EnumObjects(const QString &parentId, std::unique_ptr<IWpdEnum> &e) = 0;
    virtual int32_t GetValues(const QString &objectId, TWpdValues &values) = 0;
    // optimalSize: the transfer size the device prefers, 0 when it has none.
    virtual int32_t GetStream(const QString &objectId, std::unique_ptr<IWpdStream> &stream,
                              uint32_t &optimalSize) = 0;
};

class IWpdBackend {
public:
    virtual ~IWpdBackend() = default;
    virtual int32_t GetDevices(QStringList &deviceIds) = 0;
    // S_OK with the text, or a failure; an empty text is a valid answer.
    virtual int32_t GetFriendlyName(const QString &deviceId, QString &name) = 0;
    virtual int32_t GetDescription(const QString &deviceId, QString &text) = 0;
    virtual int32_t Open(const QString &deviceId, std::unique_ptr<IWpdConnection> &c) = 0;
};

// The backend the program uses (libmtp) unless a factory was set (tests, qbtool --fake).
std::shared_ptr<IWpdBackend> DefaultBackend();
void SetBackendFactory(std::shared_ptr<IWpdBackend> (*factory)());
void SetBackend(std::shared_ptr<IWpdBackend> backend); // fixed backend; null: factory again

} // namespace wpd
