/*
 * Builds a test scan from a JSON fixture, so tests get pools, groups and items without running a
 * real search. Load reads the criteria and status, makes a TScan with four pools, then walks the
 * JSON pools in slot order, creating each group and item. Unless an item says "onDisk": false, its
 * file is written under root, or reused if already there, and its facts are read back from disk.
 * Load keeps items, groups and id-to-item pairs so tests can reach them later. FixtureCards sets a
 * global TExtIdCards, backed by a settings file in a temporary folder, only when none is set yet.
 */
#include "support/FixtureScan.h"

#include "filetypes/IdCards.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/FileTime.h"
#include "platform/Registry.h"
#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qbtest {

namespace {

// Number of pool slots in a scan; a JSON "slot" must lie in 0..3.
constexpr int kSlots = 4;
// 2024-03-05 14:07:09 UTC: a date whose day, month and hour differ, so a date text shows which
// field went where.
constexpr int64_t kDefaultMtime = 1709647629;
// Larger sizes are for items with made-up facts ("onDisk": false).
constexpr int64_t kMaxFileSize = 64ll << 20;

// Always returns false, so a caller can write "return Fail(...)"; the error text is stored only
// when error is not null.
bool Fail(QString *error, const QString &text) {
    if (error) *error = text;
    return false;
}

// A number is taken as Unix seconds, with any fraction cut off by the cast. Anything else is read
// as ISO date text, e.g. "2024-03-05T14:07:09Z" gives 1709647629; text that does not parse is an
// error.
bool ReadTime(const QJsonValue &v, int64_t &seconds, QString *error) {
    if (v.isDouble()) {
        seconds = int64_t(v.toDouble());
        return true;
    }
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
    if (!t.isValid()) return Fail(error, "bad time: " + v.toString());
    seconds = t.toSecsSinceEpoch();
    return true;
}

// An absent value leaves status as the caller set it (Load starts from gpsEnded). A number must
// lie in gpsWaitingRun..gpsEnded. Text must equal one of the names GetGroupPoolStatusName gives
// for that range.
bool ReadStatus(const QJsonValue &v, int32_t &status, QString *error) {
    if (v.isUndefined()) return true;
    if (v.isDouble()) {
        status = v.toInt();
        return status >= gpsWaitingRun && status <= gpsEnded ? true : Fail(error, "bad status");
    }
    for (int32_t s = gpsWaitingRun; s <= gpsEnded; ++s)
        if (GetGroupPoolStatusName(s) == v.toString()) {
            status = s;
            return true;
        }
    return Fail(error, "unknown status: " + v.toString());
}

// Bytes of a file of the group: equal for every item of one group, different between groups.
QByteArray DefaultContent(int groupNumber, int64_t size) {
    const QByteArray seed = QByteArray("group ") + QByteArray::number(groupNumber) + '\n';
    QByteArray data;
    data.reserve(size);
    while (data.size() < size) data.append(seed);
    // Example: group 3 and size 10 repeat "group 3\n" (8 bytes) to 16 bytes, and the cut leaves
    // "group 3\ngr".
    data.truncate(size);
    return data;
}

} // namespace

// The slot is not range-checked; Load fills all four slots.
TGroupPool &FixtureScan::Pool(int slot) { return *scan_->Pools[size_t(slot)]; }

// Linear search in load order: with duplicate ids the first item wins, and an unknown id gives
// nullptr.
TScanItem *FixtureScan::Item(const QString &id) const {
    for (const auto &[name, item] : ids_)
        if (name == id) return item;
    return nullptr;
}

// The batch is made with new and not kept here. It lists every group of the slot's pool as a new
// group.
TGroupChanges *FixtureScan::Batch(int slot) {
    auto *batch = new TGroupChanges;
    batch->Init(uint8_t(slot));
    TGroupPool &pool = Pool(slot);
    for (size_t i = 0; i < pool.GroupCount(); ++i) batch->AddNewGroup(pool.Group(i));
    return batch;
}

FixtureScan::~FixtureScan() = default;

std::unique_ptr<FixtureScan> FixtureScan::Load(const QString &root, const QByteArray &json,
                                               QString *error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        Fail(error, "not a JSON object: " + parseError.errorString());
        return nullptr;
    }
    const QJsonObject top = doc.object();

    TScanCriteria criteria;
    QStringList settings;
    for (const QJsonValue &v : top.value("criteria").toArray()) settings << v.toString();
    // BuildCriteria sets the error text itself, so a failure only needs to return.
    if (!BuildCriteria(criteria, settings, error)) return nullptr;
    TScanParams params;
    params.SearchId = top.value("searchId").toInt(0);
    int32_t status = gpsEnded;
    if (!ReadStatus(top.value("status"), status, error)) return nullptr;

    std::unique_ptr<FixtureScan> f(new FixtureScan);
    f->root_ = root;
    f->scan_ = std::make_unique<TScan>(criteria, params);
    TScan &scan = *f->scan_;
    scan.Status = status;
    // Every slot holds a pool, as in a real scan (the scan's end walks all four).
    scan.Pools.resize(kSlots);
    // Every pool starts with the scan's status.
    for (int slot = 0; slot < kSlots; ++slot) {
        auto pool = std::make_unique<TGroupPool>(&scan, int8_t(slot), int8_t(slot));
        pool->Status = status;
        scan.SetPool(int8_t(slot), std::move(pool));
    }

    int groupNumber = 0;
    const QJsonArray pools = top.value("pools").toArray();
    // The outer loop runs over slots, so groups are numbered in slot order whatever the JSON
    // order. Several JSON entries for one slot all add to the same pool. A bad slot anywhere is
    // caught on the first pass.
    for (int slot = 0; slot < kSlots; ++slot) {
        for (const QJsonValue &pv : pools) {
            const QJsonObject po = pv.toObject();
            const int s = po.value("slot").toInt(0);
            if (s < 0 || s >= kSlots) {
                Fail(error, QStringLiteral("bad slot %1").arg(s));
                return nullptr;
            }
            if (s != slot) continue;
            TGroupPool &pool = f->Pool(slot);
            pool.DisplayFlags = uint32_t(po.value("displayFlags").toInt(0));
            for (const QJsonValue &gv : po.value("groups").toArray()) {
                const QJsonObject go = gv.toObject();
                // Counts from 1 across all pools; it seeds DefaultContent, so files of different
                // groups differ.
                ++groupNumber;
                nsScan::TGroupItems *group =
                    pool.AddGroup(nullptr, nullptr, go.value("kind").toInt(0));
                group->UserHidden = go.value("hidden").toBool(false);
                f->groups_.push_back(group);
                for (const QJsonValue &iv : go.value("items").toArray()) {
                    const QJsonObject io = iv.toObject();
                    QString path;
                    // "pathHex" wins over "path" and gives the name's exact bytes, for names that
                    // are not plain text.
                    if (io.contains("pathHex"))
                        path = platform::NameFromBytes(
                            QByteArray::fromHex(io.value("pathHex").toString().toLatin1()));
                    else
                        path = io.value("path").toString();
                    if (path.isEmpty()) {
                        Fail(error, "an item without a path");
                        return nullptr;
                    }
                    const QString given = path;
                    // Relative paths go under root. `given` keeps the path as written, for errors
                    // and as the default id.
                    if (!path.startsWith(u'/')) path = root + u'/' + path;
                    QString folder, name;
                    platform::SplitParent(path, folder, name);

                    QByteArray content;
                    if (io.contains("content")) content = io.value("content").toString().toUtf8();
                    // An explicit size wins, then the content's length, then 16; e.g. content
                    // "abc" with no size gives 3. For an on-disk item with content, the size only
                    // feeds the limit check, because the record's size comes from the file on
                    // disk.
                    const int64_t size =
                        io.contains("size")
                            ? int64_t(io.value("size").toDouble())
                            : (io.contains("content") ? content.size() : int64_t(16));
                    const bool onDisk = io.value("onDisk").toBool(true);
                    // Only files that are really written are capped, at 64 MiB; made-up items may
                    // claim any size.
                    if (onDisk && size > kMaxFileSize) {
                        Fail(error, "too large for a file on disk: " + given);
                        return nullptr;
                    }
                    if (onDisk && !io.contains("content"))
                        content = DefaultContent(groupNumber, size);
                    // mtime defaults to kDefaultMtime and atime defaults to mtime.
                    int64_t mtime = kDefaultMtime, atime = 0;
                    if (io.contains("mtime") && !ReadTime(io.value("mtime"), mtime, error))
                        return nullptr;
                    atime = mtime;
                    if (io.contains("atime") && !ReadTime(io.value("atime"), atime, error))
                        return nullptr;
                    const uint64_t write = platform::FileTimeFromUnix(mtime);
                    const uint64_t access = platform::FileTimeFromUnix(atime);

                    TFindData fd;
                    // An existing path, including a link, which is not followed, is neither
                    // rewritten nor re-timed; its current facts are used. The steps run in order,
                    // and the first nonzero error code stops the rest.
                    if (onDisk) {
                        if (!platform::PathExistsNoFollow(path)) {
                            uint32_t rc = platform::CreateDirChain(folder);
                            if (rc == 0) rc = platform::WriteNewFile(path, content);
                            if (rc == 0)
                                rc = platform::SetFileTimesNative(path, nullptr, &access, &write);
                            if (rc != 0) {
                                Fail(error, QStringLiteral("cannot make %1 (error %2)")
                                                .arg(path)
                                                .arg(rc));
                                return nullptr;
                            }
                        }
                        platform::FileFacts facts;
                        if (platform::GetFileFacts(path, facts) != 0) {
                            Fail(error, "cannot read " + path);
                            return nullptr;
                        }
                        fd = MakeFindData(facts, name);
                    } else {
                        fd.Name = name;
                        fd.Size = uint64_t(size);
                        fd.LastWriteTime = write;
                        fd.LastAccessTime = access;
                        fd.CreationTime = write;
                        fd.Attributes = platform::FA_ARCHIVE;
                    }
                    TFoundFile found;
                    found.Folder = folder;
                    // Points at the local fd, which lives only for this iteration; AddFile runs
                    // before it goes away.
                    found.FindData = &fd;
                    found.Size = fd.Size;
                    found.Reference = io.value("searched").toBool(false);
                    TScanItem *item = pool.AddFile(0, found);
                    TTFRowMedia media;
                    media.Width = uint16_t(io.value("width").toInt(0));
                    media.Height = uint16_t(io.value("height").toInt(0));
                    // Goes through uint32_t first, so a large duration wraps into the int32_t
                    // field rather than being clamped.
                    media.DurationMs = int32_t(uint32_t(io.value("durationMs").toDouble(0)));
                    media.Rate = uint32_t(io.value("rate").toDouble(0));
                    media.Bitrate = uint32_t(io.value("bitrate").toDouble(0));
                    media.CodecId = io.value("codec").toInt(0);
                    media.Rotation = int8_t(io.value("rotation").toInt(0));
                    // Media is attached only when some field is set.
                    if (!media.IsEmpty()) item->EditMedia() = media;
                    item->StampRow(); // the copy is of the file as described
                    group->AddItem(item);
                    TScanItemLink &link = *item->Link;
                    // Marked, hidden and state default to 0.
                    link.Checked = io.value("marked").toBool(false) ? 1 : 0;
                    link.Hidden = io.value("hidden").toBool(false) ? 1 : 0;
                    link.State = uint8_t(io.value("state").toInt(0));
                    f->items_.push_back(item);
                    // Without an "id", the path as written in the JSON is the id.
                    f->ids_.emplace_back(io.value("id").toString(given), item);
                }
            }
        }
    }
    return f;
}

// ---- Cards ----------------------------------------------------------------------------------

namespace {
// Reports no system file types, so the cards do not depend on the machine the test runs on.
class NoSystemTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override { return {}; }
};
} // namespace

// Members are destroyed in reverse order, so cards goes first, while the types and store it was
// given still exist.
struct FixtureCards::Parts {
    NoSystemTypes types;
    TempDir dir;
    std::unique_ptr<platform::TRegistryStore> store;
    std::unique_ptr<TExtIdCards> cards;
};

// If a global cards object already exists, nothing is made and parts_ stays null.
FixtureCards::FixtureCards() {
    if (gExtIdCards) return;
    parts_ = std::make_unique<Parts>();
    parts_->store = std::make_unique<platform::TRegistryStore>(parts_->dir.file("settings.reg"));
    parts_->cards =
        std::make_unique<TExtIdCards>(TExtIdCardsSettings(), &parts_->types, parts_->store.get());
    gExtIdCards = parts_->cards.get();
}

FixtureCards::~FixtureCards() {
    // The global is cleared only if it still points at this object's cards, so a global set
    // elsewhere is left alone.
    if (parts_ && gExtIdCards == parts_->cards.get()) gExtIdCards = nullptr;
}

} // namespace qbtest
