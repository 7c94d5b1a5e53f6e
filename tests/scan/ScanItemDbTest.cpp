// The item's row in the signature cache: creation and reuse across scans, the reset of a changed
// file with every dependent row, the analysis status (never a scan's own exclusion), whether an
// item must still be analysed, and the metadata row.
#include "ScanTestEnv.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "scan/ScanHooks.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using scantest::TestDb;
using scantest::TestScan;

// A log in a folder of its own; Records closes it and returns what it wrote.
class LogCapture {
public:
    LogCapture() { gLogs = new TLogs(3, false, dir_.path()); }
    ~LogCapture() {
        if (gLogs) delete static_cast<TLogs *>(gLogs);
    }
    std::vector<QString> Records() {
        delete static_cast<TLogs *>(gLogs);
        QByteArray bytes;
        QString error;
        EXPECT_TRUE(ReadLogBytes(dir_.file("Logs.zip"), bytes, error)) << error.toStdString();
        std::vector<QString> out;
        for (const TLogRecordText &r : ParseLog(bytes).Records) out.push_back(r.Text);
        return out;
    }

private:
    qbtest::TempDir dir_;
};

int CountRows(TDBLiteTable &t, int32_t fileId) {
    t.BeginRead();
    int n = 0;
    const uint64_t key = uint32_t(fileId);
    if (t.Fields[0].IndexKind == ikBTreeUniqueT2) {
        for (uint8_t *r = t.FindRowByKeyT2(0, key, nullptr); r; r = t.FindRowByKeyT2(0, key, r))
            ++n;
    } else {
        n = t.FindRowByKey(0, key) ? 1 : 0;
    }
    t.EndRead();
    return n;
}

// Rows a scanner would leave for a file id: three sub-hash rows of each kind.
void AddSignatureRows(TDBLiteDatabase &db, int32_t fileId) {
    for (TDBLiteTable *t : {db.pTISH, db.pTVSH, db.pTASH}) {
        t->BeginWrite();
        for (int i = 0; i < 3; ++i) {
            uint8_t data[16] = {};
            std::memcpy(data, &fileId, 4);
            data[12] = uint8_t(i + 1);
            ASSERT_NE(t->InsertRow(data, t->DataSize, false), nullptr);
        }
        t->EndWrite();
    }
}

// The table's row of a key, as a later scan would read it.
TTFRow StoredRow(TDBLiteDatabase &db, const TDBLiteKey128 &key) {
    TTFRow row;
    db.pTF->BeginRead();
    if (uint8_t *r = db.pTF->FindRowByKey128(0, key)) db.pTF->ReadRowData(r, &row, sizeof row);
    db.pTF->EndRead();
    return row;
}

// What another program (or an earlier version of this one) leaves in a row: edit changes the
// stored row of the key in place.
void RewriteRow(TDBLiteDatabase &db, const TDBLiteKey128 &key,
                const std::function<void(TTFRow &)> &edit) {
    db.pTF->BeginWrite();
    uint8_t *r = db.pTF->FindRowByKey128(0, key);
    EXPECT_NE(r, nullptr);
    if (r) {
        TTFRow row;
        db.pTF->ReadRowData(r, &row, sizeof row);
        edit(row);
        db.pTF->UpdateRow(r, &row);
    }
    db.pTF->EndWrite();
}

void SetMTime(const QString &path, time_t seconds) {
    struct utimbuf times {
        seconds, seconds
    };
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
}

TEST(ScanItemDb, RowsAreReusedUntilTheFileChangesThenResetWithEveryDependentRow) {
    qbtest::TempDir dir;
    const QString a = dir.file("a.jpg"), b = dir.file("b.mp3");
    qbtest::WriteFile(a, "aaaa");
    qbtest::WriteFile(b, "bbbbbb");
    SetMTime(a, 1600000000);
    TestDb db;
    int32_t idA = 0, idB = 0;
    {
        TestScan first;
        TScanItem *ia = first.AddFile(a);
        TScanItem *ib = first.AddFile(b);
        EXPECT_EQ(ia->RowId, 0u); // nothing cached yet
        ASSERT_TRUE(ia->CreateDbRow(false, true));
        ASSERT_TRUE(ib->CreateDbRow(false, true));
        idA = ia->Row.FileId;
        idB = ib->Row.FileId;
        EXPECT_NE(idA, 0);
        EXPECT_NE(idA, idB);
        // The scan's results: a content hash and a metadata row, then signature rows.
        ia->Row.Hash2 = 77;
        ia->Row.Hash2Stored = 1;
        ia->WriteRow();
        TScanItemMetadata m;
        m.FileId = idA;
        m.Texts[0] = "Camera";
        ia->StoreMetadataToDb(m);
        AddSignatureRows(*db, idA);
        AddSignatureRows(*db, idB);
        // A second insert of the same key fails and, with retry, finds the row.
        TestScan again;
        TScanItem *twin = again.AddFile(a);
        EXPECT_NE(twin->RowId, 0u);
        EXPECT_FALSE(twin->CreateDbRow(false, true));
        EXPECT_EQ(twin->Row.FileId, idA);
    }
    {
        // Unchanged: the next scan reuses the row as it is.
        TestScan second;
        TScanItem *ia = second.AddFile(a);
        EXPECT_NE(ia->RowId, 0u);
        EXPECT_EQ(ia->Row.FileId, idA);
        EXPECT_EQ(ia->Row.Hash2, 77);
        EXPECT_TRUE(ia->IsInDb(2));
        EXPECT_EQ(ia->Row.MetadataStored, 1);
    }
    SetMTime(a, 1600000100); // touched: same size, other time
    LogCapture log;
    {
        // An identical-content scan meets the changed file: same file id, an empty row, and
        // the file's rows of every kind are gone - not only those of the scan's own kind.
        TestScan third({}, 0);
        TScanItem *ia = third.AddFile(a);
        TScanItem *ib = third.AddFile(b);
        EXPECT_EQ(ia->Row.FileId, idA);
        EXPECT_NE(ia->RowId, 0u);
        EXPECT_EQ(ia->Row.Hash2, 0);
        EXPECT_FALSE(ia->IsInDb(2));
        EXPECT_EQ(ia->Row.MetadataStored, 0);
        EXPECT_TRUE(ia->RowIsOfFile());
        EXPECT_TRUE(ia->RowIsOfFile(StoredRow(*db, ia->Key())));
        for (TDBLiteTable *t : {db->pTISH, db->pTVSH, db->pTASH, db->pTM})
            EXPECT_EQ(CountRows(*t, idA), 0) << t->Name.toStdString();
        // The other file keeps its rows.
        EXPECT_EQ(ib->Row.FileId, idB);
        for (TDBLiteTable *t : {db->pTISH, db->pTVSH, db->pTASH})
            EXPECT_EQ(CountRows(*t, idB), 3) << t->Name.toStdString();
        // The reset row is what the table now holds.
        TestScan fourth;
        TScanItem *again = fourth.AddFile(a);
        EXPECT_EQ(again->Row.FileId, idA);
        EXPECT_EQ(again->Row.Hash2Stored, 0);
    }
    const std::vector<QString> records = log.Records();
    int erased = 0;
    for (const QString &r : records)
        if (r.contains("Obsoleted row erased.")) {
            ++erased;
            EXPECT_TRUE(r.contains("EraseRowFilesAndDependencies"));
            EXPECT_TRUE(r.contains("[Filename=\"" + a + "\"\tHash=0x")) << r.toStdString();
        }
    EXPECT_EQ(erased, 1);
}

// Writes bytes at an offset of a file in place and puts its modification time back to the
// nanosecond, as `touch -r` or `cp -p` onto the old name would.
void PatchKeepingTime(const QString &path, off_t at, const QByteArray &bytes) {
    const QByteArray p = QFile::encodeName(path);
    struct stat before {};
    ASSERT_EQ(::stat(p.constData(), &before), 0);
    const int fd = ::open(p.constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), at), bytes.size());
    ::close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.constData(), times, 0), 0);
}

void CopyTime(const QString &from, const QString &to) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(from).constData(), &st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, 0), 0);
}

void Rename(const QString &from, const QString &to) {
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
}

// A row stands for the file it was made for, not for whatever now has its path, size and
// modification time: an edit whose time was put back, a file put in another's place with its
// time, and two files of one size and time swapped by renaming must all be read again.
TEST(ScanItemDb, ARowIsReusedOnlyForTheSameFileWhateverItsSizeAndTimeSay) {
    const QByteArray content = QByteArray(10000, 'c') + "0123456789";
    struct Case {
        const char *what;
        std::function<void(const QString &target, const QString &other)> edit;
        bool reused;
    };
    const Case cases[] = {
        {"untouched", [](const QString &, const QString &) {}, true},
        {"first byte, time put back",
         [](const QString &t, const QString &) { PatchKeepingTime(t, 0, "X"); }, false},
        {"middle byte, time put back",
         [](const QString &t, const QString &) { PatchKeepingTime(t, 5000, "X"); }, false},
        {"last byte, time put back",
         [](const QString &t, const QString &) { PatchKeepingTime(t, 10009, "X"); }, false},
        {"all bytes, same size, time put back",
         [&](const QString &t, const QString &) {
             PatchKeepingTime(t, 0, QByteArray(content.size(), 'z'));
         },
         false},
        {"another file of that size and time renamed onto it",
         [&](const QString &t, const QString &o) {
             qbtest::WriteFile(o, QByteArray(content.size(), 'o'));
             CopyTime(t, o);
             Rename(o, t);
         },
         false},
        {"swapped by renaming with a file of the same size and time",
         [&](const QString &t, const QString &o) {
             Rename(t, t + ".tmp");
             Rename(o, t);
             Rename(t + ".tmp", o);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::TempDir dir;
        TestDb db;
        const QString target = dir.file("IMG_0002.raw"), other = dir.file("IMG_0003.raw");
        qbtest::WriteFile(target, content);
        qbtest::WriteFile(other, QByteArray(content.size(), 'q'));
        CopyTime(target, other);
        int32_t id = 0;
        {
            TestScan first;
            for (const QString &path : {target, other}) {
                TScanItem *item = first.AddFile(path);
                ASSERT_TRUE(item->CreateDbRow(false, true));
                item->Row.Hash2 = path == target ? 77 : 88;
                item->Row.Hash2Stored = 1;
                item->WriteRow();
                if (path == target) id = item->Row.FileId;
            }
        }
        // The change time's clock may tick only every few milliseconds: an edit in the same
        // tick as the first look could not be told apart by a later one either.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        c.edit(target, other);
        TestScan second;
        TScanItem *item = second.AddFile(target);
        EXPECT_EQ(item->Row.FileId, id);
        EXPECT_EQ(item->Size, uint64_t(content.size()));
        EXPECT_EQ(item->IsInDb(2), c.reused);
        EXPECT_EQ(item->Row.Hash2, c.reused ? 77 : 0);
        // What the row now says is the file as it is: the next look reuses it.
        TestScan third;
        TScanItem *again = third.AddFile(target);
        EXPECT_EQ(again->Row.FileId, id);
        EXPECT_TRUE(again->RowIsOfFile());
        const TTFRow stored = StoredRow(*db, again->Key());
        EXPECT_TRUE(again->RowIsOfFile(stored));
        EXPECT_EQ(stored.FileInode, again->Inode);
        EXPECT_NE(stored.ChangeTime, 0);
    }
}

// A row whose stamp differs from the file in any one fact is of another version: reached by its
// key when the item is made, or by the id the item kept while the row was rewritten, its hashes
// and dependent rows are never used; an item holding such a copy writes it back with a stamp
// that no later scan takes for the file. A row of the file itself is used as it stands.
TEST(ScanItemDb, ARowOfAnotherVersionIsNeitherUsedNorWrittenToPassForTheFile) {
    struct Case {
        const char *what;
        std::function<void(TTFRow &)> stale;
    };
    const Case cases[] = {
        {"the file's own row", nullptr},
        {"size", [](TTFRow &r) { r.FileSize += 1; }},
        {"last-write time", [](TTFRow &r) { r.LastWrite -= 10000000; }},
        {"change time", [](TTFRow &r) { r.ChangeTime -= 1; }},
        {"device", [](TTFRow &r) { r.FileDevice ^= 1; }},
        {"inode", [](TTFRow &r) { r.FileInode ^= 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool own = !c.stale;
        qbtest::TempDir dir;
        TestDb db;
        const QString path = dir.file("photo.jpg");
        qbtest::WriteFile(path, QByteArray(3000, 'p'));
        int32_t id = 0;
        TDBLiteKey128 key;
        {
            TestScan first;
            TScanItem *item = first.AddFile(path);
            ASSERT_TRUE(item->CreateDbRow(false, true));
            item->Row.Hash2 = 77;
            item->Row.Hash2Stored = 1;
            item->WriteRow();
            id = item->Row.FileId;
            key = item->Key();
            AddSignatureRows(*db, id);
        }
        // Hashes and, unless it is the file's own row, a stamp of another version.
        auto rewrite = [&](int64_t hash) {
            RewriteRow(*db, key, [&](TTFRow &r) {
                r.Hash2 = hash;
                r.Hash2Stored = 1;
                if (c.stale) c.stale(r);
            });
        };
        auto expectRowOfFile = [&](const TScanItem &item, int64_t hash) {
            EXPECT_TRUE(item.RowIsOfFile());
            EXPECT_TRUE(item.RowIsOfFile(StoredRow(*db, key)));
            EXPECT_EQ(item.IsInDb(2), own);
            EXPECT_EQ(item.Row.Hash2, own ? hash : 0);
            EXPECT_EQ(CountRows(*db->pTISH, id), own ? 3 : 0);
        };
        rewrite(78);
        TestScan second;
        TScanItem *item = second.AddFile(path); // by its key
        EXPECT_EQ(item->Row.FileId, id);
        expectRowOfFile(*item, 78);

        // Rewritten while the item holds its id.
        if (!own) AddSignatureRows(*db, id);
        rewrite(79);
        item->FindDbRow(false);
        expectRowOfFile(*item, 79);

        // A copy taken in as it is, then written back whole.
        rewrite(80);
        item->SetTableRow(StoredRow(*db, key));
        EXPECT_EQ(item->RowIsOfFile(), own);
        item->WriteRow();
        const TTFRow written = StoredRow(*db, key);
        EXPECT_EQ(item->RowIsOfFile(written), own);
        EXPECT_EQ(written.FileSize, own ? int64_t(item->Size) : -1);
        TestScan third;
        TScanItem *later = third.AddFile(path);
        EXPECT_EQ(later->IsInDb(2), own);
        EXPECT_EQ(later->Row.Hash2, own ? 80 : 0);
        EXPECT_TRUE(later->RowIsOfFile(StoredRow(*db, key)));
    }
}

TEST(ScanItemDb, ProcessableByStatusAndMode) {
    struct Case {
        int8_t status;
        int mode;
        bool expected;
    } cases[] = {
        {0, 0, true},  {0, 1, true},  {0, 2, true},  {1, 0, true},  {1, 1, false},
        {1, 2, true},  {2, 0, true},  {2, 1, false}, {2, 2, false}, {3, 0, false},
        {3, 1, false}, {3, 2, false}, {5, 0, false},
    };
    TestDb db;
    for (const Case &c : cases) {
        TestScan t({QStringLiteral("mode=%1").arg(c.mode)});
        TScanItem *item = t.Add("/p", QStringLiteral("f%1_%2").arg(c.status).arg(c.mode), 1);
        EXPECT_TRUE(item->IsProcessable()); // no row yet
        ASSERT_TRUE(item->CreateDbRow(false, false));
        item->Row.Status = c.status;
        EXPECT_EQ(item->IsProcessable(), c.expected) << int(c.status) << " mode " << c.mode;
    }
}

TEST(ScanItemDb, StatusesReachTheTableButNeverTheScansOwnExclusion) {
    TestDb db;
    TestScan t;
    TScanItem *failed = t.Add("/p", "failed.jpg", 10);
    failed->SetDbStatus2(); // creates the row first
    EXPECT_NE(failed->RowId, 0u);
    EXPECT_EQ(failed->Row.Status, dsInfoFailed);

    TScanItem *excluded = t.Add("/p", "excluded.jpg", 10);
    ASSERT_TRUE(excluded->CreateDbRow(false, false));
    excluded->SetDbStatus1();
    // This scan's filters exclude it; the whole copy is written back later.
    excluded->Row.Status = dsExcluded;
    excluded->Row.Hash1 = 5;
    excluded->Row.Hash1Stored = 1;
    excluded->WriteRow();

    TestScan later;
    TScanItem *f = later.Add("/p", "failed.jpg", 10);
    TScanItem *e = later.Add("/p", "excluded.jpg", 10);
    EXPECT_EQ(f->Row.Status, dsInfoFailed);
    EXPECT_EQ(e->Row.Status, dsSignatureFailed); // the stored status, not 3
    EXPECT_EQ(e->Row.Hash1, 5);                  // the rest of the copy was written
    EXPECT_TRUE(e->IsInDb(1));
    EXPECT_FALSE(e->IsInDb(12));
    EXPECT_FALSE(e->IsInDb(7));
}

TEST(ScanItemDb, MetadataRowRoundTripWithTextsCutToTheField) {
    TestDb db;
    TestScan t({"mode=1", "audio=1", "audio.title=2"}, 3);
    // The title criterion makes the construction read metadata, so the item has its row (and,
    // without a metadata reader, no TM row yet).
    TScanItem *item = t.Add("/music", "song.mp3", 100);
    ASSERT_NE(item->RowId, 0u);
    EXPECT_EQ(item->Row.MetadataStored, 0);
    TScanItemMetadata m;
    m.FileId = item->Row.FileId;
    m.Date = 1600000000;
    m.Latitude = 48.5f;
    m.Longitude = -2.25f;
    m.Value1 = 120;
    m.Value2 = 1999;
    m.Value3 = 7;
    const QString longTag(100000, u'x'); // a hostile tag
    m.Texts[0] = "";
    m.Texts[1] = QString(49, u'y');
    m.Texts[2] = "Title";
    m.Texts[3] = longTag;
    m.Texts[4] = QString(50, u'z');
    m.Texts[5] = QString::fromUtf16(u"Gen\u00E9");
    m.Texts[6] = QString(QChar(0)) + "nul";
    item->StoreMetadataToDb(m);
    EXPECT_EQ(item->Row.MetadataStored, 1);

    // The row is as large as the cut texts need: 45 + 2 x (0+49+5+49+49+4+4).
    db->pTM->BeginRead();
    uint8_t *row = db->pTM->FindRowByKey(0, uint32_t(m.FileId));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(TDBLiteTable::Hdr(row)->uiRowFieldsSize, 45 + 2 * (0 + 49 + 5 + 49 + 49 + 4 + 4));
    db->pTM->EndRead();

    TScanItemMetadata back;
    ASSERT_TRUE(TScanItem::LoadMetadataFromDb(back, m.FileId));
    EXPECT_TRUE(back.Loaded);
    EXPECT_EQ(back.FileId, m.FileId);
    EXPECT_EQ(back.Date, 1600000000);
    EXPECT_EQ(back.Latitude, 48.5f);
    EXPECT_EQ(back.Longitude, -2.25f);
    EXPECT_EQ(back.Value1, 120);
    EXPECT_EQ(back.Value2, 1999);
    EXPECT_EQ(back.Value3, 7);
    EXPECT_EQ(back.Texts[0], QString());
    EXPECT_EQ(back.Texts[1], m.Texts[1]);
    EXPECT_EQ(back.Texts[2], QStringLiteral("Title"));
    EXPECT_EQ(back.Texts[3], longTag.left(49));
    EXPECT_EQ(back.Texts[4], m.Texts[4].left(49));
    EXPECT_EQ(back.Texts[5], m.Texts[5]);
    EXPECT_EQ(back.Texts[6], m.Texts[6]);
    // A second row for the file id is dropped by the unique index.
    TScanItemMetadata other = m;
    other.Texts[2] = "Other";
    item->StoreMetadataToDb(other);
    ASSERT_TRUE(TScanItem::LoadMetadataFromDb(back, m.FileId));
    EXPECT_EQ(back.Texts[2], QStringLiteral("Title"));
    EXPECT_FALSE(TScanItem::LoadMetadataFromDb(back, m.FileId + 1000));
}

TEST(ScanItemDb, RetrieveInfoReadsOnceThenLoadsFromTheCache) {
    TestDb db;
    int reads = 0;
    gScanMediaHooks.ReadMetadata = [&](TScanItem &, const QString &, uint32_t mask,
                                       TMediaMetadataValues &v) {
        ++reads;
        EXPECT_EQ(mask, 0x80FC000u);
        v.Year = 2000;
        v.Texts[2] = "A  Title";
        v.Texts[4] = "Artist";
        v.DateTaken = 116444736000000000ull + 10000000ull * 86400; // 1970-01-02
        return true;
    };
    {
        TestScan t({"mode=1", "audio=1", "audio.title=1"}, 3);
        TScanItem *song = t.Add("/m", "s.mp3", 10);
        EXPECT_TRUE(song->RetrieveInfo(3));
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(song->Metadata()->Value2, 2000);
        EXPECT_EQ(song->Metadata()->Date, 86400);
        EXPECT_EQ(song->Metadata()->FileId, song->Row.FileId);
        // Texts normalised with the scan's filter (4: lower case).
        ASSERT_TRUE(song->Texts());
        EXPECT_EQ(song->Texts()->Text[5], QStringLiteral("a  title"));
        EXPECT_EQ(song->Texts()->Text[7], QStringLiteral("artist"));
        // A file type without metadata reads nothing and stores no row.
        TScanItem *text = t.Add("/m", "notes.txt", 10);
        EXPECT_FALSE(text->RetrieveInfo(3));
        EXPECT_EQ(CountRows(*db->pTM, text->Row.FileId), 0);
    }
    {
        TestScan t({"mode=1", "audio=1", "audio.title=1"}, 3);
        TScanItem *song = t.Add("/m", "s.mp3", 10);
        EXPECT_TRUE(song->RetrieveInfo(3));
        EXPECT_EQ(reads, 1); // from the cache this time
        EXPECT_EQ(song->Metadata()->Texts[2], QStringLiteral("A  Title"));
    }
    gScanMediaHooks = TScanMediaHooks();
}

TEST(ScanItemDb, ConstructionReadsInformationOnlyWhenTheCriteriaNeedIt) {
    TestDb db;
    int reads = 0;
    gScanMediaHooks.ImageRetrieveInfo = [&](TScanItem &item, void *, int32_t) {
        ++reads;
        EXPECT_NE(item.RowId, 0u); // the readers always get a row
        item.Row.InfoStored = 1;
    };
    TestScan identical({"image=1", "image.proportion=0"}, 1);
    identical.Add("/i", "a.jpg", 1);
    EXPECT_EQ(reads, 0);
    TestScan similar({"mode=1", "image=1", "image.proportion=0"}, 1);
    similar.Add("/i", "b.jpg", 1);
    EXPECT_EQ(reads, 0); // information criteria are read in mode 2 only
    TestScan notSimilar({"mode=2", "image=1", "image.proportion=0"}, 1);
    TScanItem *item = notSimilar.Add("/i", "c.jpg", 1);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(item->Row.InfoStored, 1);
    EXPECT_TRUE(item->NeedsInfo());
    EXPECT_FALSE(item->NeedsMetadata());
    notSimilar.Add("/i", "d.txt", 1); // not an image
    EXPECT_EQ(reads, 1);
    gScanMediaHooks = TScanMediaHooks();
}

TEST(ScanItemDb, AStoredRowIdIsCheckedAgainstTheKey) {
    TestDb db;
    TestScan t;
    TScanItem *a = t.Add("/p", "a", 1);
    TScanItem *b = t.Add("/p", "b", 2);
    ASSERT_TRUE(a->CreateDbRow(false, false));
    ASSERT_TRUE(b->CreateDbRow(false, false));
    // a's row id now names b's row (as after a cleared and refilled cache).
    a->RowId = b->RowId;
    a->FindDbRow(false);
    EXPECT_NE(a->RowId, b->RowId);
    EXPECT_TRUE(a->RowIsOfFile());
    EXPECT_EQ(a->TableRow().FileSize, 1);
    EXPECT_EQ(a->Key(), ItemKeyOfPath(a->FullPath()));
    EXPECT_EQ(a->TableRow().Key(), a->Key());
}

} // namespace
