// Shared set-up of the scan model tests: the card table (built-in cards only), a signature cache
// in a temporary folder registered for the calling thread, and a scan with one pool and one
// drive share whose items are built from made-up facts or real files.
#pragma once

#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include "database/DBLiteDatabase.h"
#include "platform/FileSystem.h"
#include "support/TestEnv.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace scantest {

// A signature cache in a fresh folder, opened and set as DbLite for the test's thread.
class TestDb {
public:
    TestDb() {
        QDir().mkpath(dir_.file("DB"));
        QDir().mkpath(dir_.file("DB_BCK"));
        db_ = std::make_unique<TDBLiteDatabase>(dir_.file("DB"));
        EXPECT_EQ(db_->Open(0, false), 0);
        EXPECT_EQ(db_->WaitOpened(), 0);
        DbLite = db_.get();
        db_->RegisterThread();
    }
    ~TestDb() {
        db_->UnregisterThread();
        DbLite = nullptr;
    }
    TDBLiteDatabase &operator*() { return *db_; }
    TDBLiteDatabase *operator->() { return db_.get(); }
    const QString &folder() const { return dir_.path(); }

private:
    qbtest::TempDir dir_;
    std::unique_ptr<TDBLiteDatabase> db_;
};

// A scan of the given criteria settings with a pool of one kind and one drive share.
class TestScan {
public:
    explicit TestScan(const QStringList &criteria = {}, int kind = 0, bool diskFlag = true,
                      TScanParams params = TScanParams())
        : scan(Criteria(criteria), params), pool(&scan, int8_t(kind), int8_t(kind)),
          share(&pool, diskFlag) {}

    static TScanCriteria Criteria(const QStringList &settings) {
        TScanCriteria c;
        QString error;
        EXPECT_TRUE(BuildCriteria(c, settings, &error)) << error.toStdString();
        return c;
    }

    // An item from made-up facts (nothing on disk).
    TScanItem *Add(const QString &folder, const QString &name, uint64_t size,
                   uint64_t lastWrite = 133000000000000000ull, uint32_t attributes = 0x20) {
        TFindData fd;
        fd.Name = name;
        fd.Size = size;
        fd.LastWriteTime = fd.CreationTime = fd.LastAccessTime = lastWrite;
        fd.Attributes = attributes;
        TFoundFile found;
        found.Folder = folder;
        found.FindData = &fd;
        return share.Adopt(std::make_unique<TScanItem>(&share, found));
    }

    // An item of a real file, with its facts read now.
    TScanItem *AddFile(const QString &path) {
        platform::FileFacts facts;
        EXPECT_EQ(platform::GetFileFacts(path, facts), 0u) << path.toStdString();
        QString folder, name;
        platform::SplitParent(path, folder, name);
        const TFindData fd = MakeFindData(facts, name);
        TFoundFile found;
        found.Folder = folder;
        found.FindData = &fd;
        return share.Adopt(std::make_unique<TScanItem>(&share, found));
    }

    // An item for a member of an archive ('/'-separated path inside it), as the archive walk
    // would make it.
    TScanItem *AddMember(const QString &archive, const QString &member, uint64_t size) {
        const qsizetype slash = member.lastIndexOf(u'/');
        TFindData fd;
        fd.Name = member.mid(slash + 1);
        fd.Size = size;
        TFoundFile found;
        found.FindData = &fd;
        found.Folder = slash < 0 ? archive : archive + u'/' + member.left(slash);
        found.ArchivePathLength = uint16_t(archive.size());
        return share.Adopt(std::make_unique<TScanItem>(&share, found));
    }

    TScan scan;
    TGroupPool pool;
    TGroopPoolDevice share;
};

} // namespace scantest
