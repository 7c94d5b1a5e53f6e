/*
 * Drives TLogs end to end. Each test builds a log in a temporary folder, writes records, deletes
 * the log, and reads back Logs.zip (or Logs.dat when no archive can be written) through
 * ListZipEntries, ReadLogBytes and ParseLog. The checks cover record layout, which level bits each
 * index writes, numbering of written and deferred records, the cut of long scrambled records,
 * exceptions, failures to create the folder or file, the archive format (checked with 7-Zip when
 * present), gLogs after its destructor, and TMemLeak. A closed log holds an opening record, a
 * Memory record, the written records and an End record, so counts are the written records plus
 * three.
 */
#include "core/ExceptionEx.h"
#include "core/LogReader.h"
#include "core/Logs.h"
#include "core/MemLeak.h"
#include "platform/ThreadId.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Records end their lines with CR LF; this splits a record's first line from the rest.
const QString kCrLf = QStringLiteral("\r\n");

// Closes the log and reads back what its folder holds.
struct ClosedLog {
    QStringList folderEntries;
    QStringList zipEntries;
    QByteArray bytes;
    TLogContent content;

    // Unlike the helper in LogsPostTest, this keeps the opening records, so index 0 is the
    // Beginning record and index 1 is Memory.
    QStringList Descriptions() const {
        QStringList list;
        static const QRegularExpression desc(QStringLiteral("\r\nDesc: ([^\r\n]*)\r\n"));
        for (const TLogRecordText &r : content.Records) list.append(desc.match(r.Text).captured(1));
        return list;
    }
};

ClosedLog CloseLog(TLogs *log, const QString &folder) {
    // Deleting the TLogs closes and archives the log, so everything below sees the folder as the
    // destructor left it. Without a Logs.zip, bytes stays empty and ParseLog gets nothing.
    delete log;
    ClosedLog closed;
    closed.folderEntries =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString archive = folder + QStringLiteral("/Logs.zip");
    QString error;
    if (QFile::exists(archive)) {
        EXPECT_TRUE(ListZipEntries(archive, closed.zipEntries, error)) << error.toStdString();
        EXPECT_TRUE(ReadLogBytes(archive, closed.bytes, error)) << error.toStdString();
    }
    closed.content = ParseLog(closed.bytes);
    return closed;
}

// Another archiver (7-Zip, when installed) tests the archive and extracts exactly the log's bytes.
void ExpectSevenZipReadsTheLog(const QString &archive, const QByteArray &bytes) {
    // 7zz is looked up on PATH. Without it, GTEST_SKIP returns from this helper only and marks the
    // calling test skipped, and checks already made still count.
    const QString archiver = QStandardPaths::findExecutable("7zz");
    if (archiver.isEmpty()) GTEST_SKIP() << "7zz missing";
    int status = -1;
    // "t" tests the archive, and "x -so" writes the extracted file to standard output, which must
    // equal the bytes from our reader.
    const QByteArray listing = qbtest::CaptureOutput(archiver, {"t", archive}, &status);
    EXPECT_EQ(status, 0) << listing.constData();
    EXPECT_TRUE(listing.contains("Everything is Ok")) << listing.constData();
    EXPECT_EQ(qbtest::CaptureOutput(archiver, {"x", "-so", archive}, &status), bytes);
    EXPECT_EQ(status, 0);
}

QString FirstLine(const QString &record) {
    return record.left(record.indexOf(kCrLf));
}
QString AfterFirstLine(const QString &record) {
    // Skips the first line and its CR LF.
    return record.mid(record.indexOf(kCrLf) + 2);
}

} // namespace

TEST(Logs, ClosedLogLeavesOnlyTheArchiveWithOpeningAndEndRecords) {
    qbtest::TempDir dir;
    // A leftover archive from an earlier run is replaced: only the new Logs.zip, holding a single
    // Logs.dat, remains.
    qbtest::WriteFile(dir.file("Logs.zip"), "the previous run's archive");
    auto *log = new TLogs(2, true, dir.path());
    log->Log("Test", 10, "Body", "one", llInfo);
    log->Log("Test", 11, "Body", "two", llError, "a dump", 5);
    const ClosedLog closed = CloseLog(log, dir.path());

    EXPECT_EQ(closed.folderEntries, QStringList{"Logs.zip"});
    EXPECT_EQ(closed.zipEntries, QStringList{"Logs.dat"});
    ASSERT_GE(closed.bytes.size(), 8);
    EXPECT_EQ(closed.bytes.left(8), QByteArray("\xFF\xFE\x8D\x1A\x6D\xDC\x97\x88", 8));
    EXPECT_EQ(closed.bytes.right(6), QByteArray("\x97\x88\x6D\xDC\x8D\x1A", 6));
    EXPECT_TRUE(closed.content.HasBom);
    EXPECT_EQ(closed.content.TrailingUnits, 0);

    const auto &records = closed.content.Records;
    // Opening, Memory, "one", "two" and End.
    ASSERT_EQ(records.size(), 5u);
    for (const TLogRecordText &r : records) EXPECT_TRUE(r.Scrambled);
    // The opening record carries Id 0, offset +0s, the level index, a fixed version tag, the UTC
    // date and a number of at least 17 digits.
    static const QRegularExpression opening(QStringLiteral(
        "^\\[Init\\]  Id:0 \\(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\+0s\\)  Th:0x[0-9A-F]+\\(\\d+\\)  "
        "File:\"Logs\"  "
        "Ln:\\d+  Fct:\"TLogs\"\r\nDesc: <Beginning of log> \\[LogLevel:2\\] \\[QBK v13\\.003\\] "
        "Date \\(UTC\\): "
        "\\d{4}/[1-9]\\d?/[1-9]\\d? \\d{1,2}:\\d{1,2}:\\d{1,2}:\\d{1,3} \\(\\d{17,}\\)\r\n\r\n$"));
    EXPECT_TRUE(opening.match(records[0].Text).hasMatch()) << records[0].Text.toStdString();
    EXPECT_EQ(records[1].Id, 1);
    EXPECT_TRUE(records[1].Text.contains(QStringLiteral("Fct:\"TLogs\"\r\nDesc: Memory\r\n")));
    EXPECT_EQ(closed.Descriptions().mid(2), (QStringList{"one", "two", "<End of log>"}));
    // The End record follows as Id 4 and names the destructor as its method.
    EXPECT_EQ(records[4].Id, 4);
    EXPECT_TRUE(records[4].Text.contains(QStringLiteral("File:\"Logs\"")));
    EXPECT_TRUE(records[4].Text.contains(QStringLiteral("Fct:\"~TLogs\"")));
    EXPECT_TRUE(records[4].Text.endsWith(QStringLiteral("Desc: <End of log>\r\n\r\n")));
}

TEST(Logs, LevelIndexChoosesWhichLevelsAreWrittenAndDebugNeverIs) {
    const uint32_t levels[] = {llInfo,     llWarning, llError,   llDebug,
                               llDebugRel, llInit,    llVerbose, 3};
    // One mask for each index from 0 to 3. By the numbers GetLevelName names, 0x31 holds Info,
    // DebugRel and Init; 0x37 adds Warning and Error; 0x77 adds Verbose. Bit 8, Debug, is in none
    // of them.
    const uint32_t masks[] = {0x00, 0x31, 0x37, 0x77};
    for (int index = 0; index < 4; ++index) {
        qbtest::TempDir dir;
        auto *log = new TLogs(index, false, dir.path());
        EXPECT_EQ(log->LevelMask.load(), masks[index]);
        for (uint32_t level : levels)
            log->Log("Test", 1, "Levels", QStringLiteral("L%1").arg(level), level);
        const ClosedLog closed = CloseLog(log, dir.path());
        EXPECT_EQ(closed.zipEntries, QStringList{"Logs.dat"});
        if (index == 0) {
            // Not even the opening and end records: the byte-order mark alone.
            EXPECT_EQ(closed.bytes, QByteArray("\xFF\xFE"));
            continue;
        }
        QStringList expected{
            QStringLiteral("<Beginning of log> [LogLevel:%1] [QBK v13.003] Date (UTC)").arg(index),
            "Memory"};
        for (uint32_t level : levels)
            if (level & masks[index]) expected.append(QStringLiteral("L%1").arg(level));
        expected.append("<End of log>");
        QStringList got = closed.Descriptions();
        // The opening description continues after ": " with the date, which changes on each run,
        // so it is cut there.
        got[0] = got[0].left(got[0].indexOf(QStringLiteral(": ")));
        EXPECT_EQ(got, expected) << index;
        for (const TLogRecordText &r : closed.content.Records) {
            EXPECT_NE(r.Level, QStringLiteral("Debug"));
            if (r.Text.contains(QStringLiteral("Desc: L3\r\n"))) {
                EXPECT_EQ(r.Level, QStringLiteral("???"));
            }
        }
        // Dropped records use no number.
        for (size_t i = 0; i < closed.content.Records.size(); ++i)
            EXPECT_EQ(closed.content.Records[i].Id, int64_t(i));
    }
}

TEST(Logs, RecordLayoutFollowsItsArguments) {
    struct Case {
        const char *name;
        int32_t line;
        QString description;
        QString dump;
        int32_t code;
        QString rest; // everything after the first line
    };
    // Code -1 writes no GetLastError line. 0x20000000 + 71 shows as 0x20000047 with the system's
    // own text, so its rest is left empty and only its start is checked. A dump holding CR LF is
    // put on its own lines between the brackets.
    const Case cases[] = {
        {"plain", 7, "text", "", -1, "Desc: text\r\n\r\n"},
        {"empty description", 7, "", "", -1, "Desc: \r\n\r\n"},
        {"code 0", 7, "d", "", 0,
         "Desc: d\r\nGetLastError()=0x0: The operation completed successfully.\r\n\r\n"},
        {"code 5", 7, "d", "", 5, "Desc: d\r\nGetLastError()=0x5: Access is denied.\r\n\r\n"},
        {"errno without a twin", 7, "d", "", int32_t(0x20000000 + 71), ""},
        {"hresult of a system code", 7, "d", "", int32_t(0x80070005),
         "Desc: d\r\nGetLastError()=0x80070005: Access is denied.\r\n\r\n\r\n"},
        {"hresult without text", 7, "d", "", int32_t(0x80041234),
         QStringLiteral(
             u"Desc: d\r\nGetLastError()=0x80041234: Impossible de r\u00e9cup\u00e9rer le message "
             u"d'erreur.\r\n\r\n")},
        {"one-line dump", 7, "d", "/data/Logs.zip", -1,
         "Desc: d\r\nDump: [/data/Logs.zip]\r\n\r\n"},
        {"two-line dump", 7, "d", "first\r\nsecond", -1,
         "Desc: d\r\nDump: [\r\nfirst\r\nsecond\r\n]\r\n\r\n"},
        {"line 0", 0, "no place", "", -1, "Desc: no place\r\n\r\n"},
    };
    qbtest::TempDir dir;
    // Index 3 writes Error records, unscrambled.
    auto *log = new TLogs(3, false, dir.path());
    for (const Case &c : cases)
        log->Log("LibGen", c.line, "ExtendUsersGroupRights", c.description, llError, c.dump,
                 c.code);
    const ClosedLog closed = CloseLog(log, dir.path());
    const auto &records = closed.content.Records;
    // The cases plus opening, Memory and End.
    ASSERT_EQ(records.size(), std::size(cases) + 3);

    // The place part shows the thread id first in upper-case hex, then in decimal; e.g. thread 255
    // gives "Th:0xFF(255)".
    const uint32_t tid = platform::CurrentThreadId();
    const QString place =
        QStringLiteral("  Th:0x%1(%2)  File:\"LibGen\"  Ln:7  Fct:\"ExtendUsersGroupRights\"")
            .arg(QString::number(tid, 16).toUpper())
            .arg(tid);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const QString &text = records[i + 2].Text;
        EXPECT_FALSE(records[i + 2].Scrambled);
        const QString head =
            QStringLiteral("^\\[Error\\]  Id:%1 \\(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\+\\d+s\\)$")
                .arg(i + 2);
        const QString first = FirstLine(text);
        if (c.line == 0) {
            EXPECT_TRUE(QRegularExpression(head).match(first).hasMatch())
                << c.name << ": " << first.toStdString();
        } else {
            EXPECT_TRUE(first.endsWith(place)) << c.name << ": " << first.toStdString();
            // chopped removes the place part, so the pattern checks only level, Id and time.
            EXPECT_TRUE(QRegularExpression(head).match(first.chopped(place.size())).hasMatch())
                << c.name;
        }
        if (c.rest.isEmpty()) { // a customer-bit errno: the system's own text
            EXPECT_TRUE(AfterFirstLine(text).startsWith(
                QStringLiteral("Desc: d\r\nGetLastError()=0x20000047: ")))
                << text.toStdString();
        } else {
            EXPECT_EQ(AfterFirstLine(text), c.rest) << c.name;
        }
    }
}

TEST(Logs, ScrambledRecordIsFramedAndCutAtTheScramblerLimitWhileReadableIsWhole) {
    // 70000 units is more than the 65535 that a scrambled record holds.
    const QString longText(70000, QChar(u'x'));
    for (const bool scramble : {true, false}) {
        qbtest::TempDir dir;
        auto *log = new TLogs(2, scramble, dir.path());
        log->Log("Test", 0, "Long", longText, llWarning);
        log->Log("Test", 0, "Short", "after", llWarning);
        const ClosedLog closed = CloseLog(log, dir.path());
        const auto &records = closed.content.Records;
        ASSERT_EQ(records.size(), 5u);
        const QString &text = records[2].Text;
        const QString whole =
            FirstLine(text) + QStringLiteral("\r\nDesc: ") + longText + QStringLiteral("\r\n\r\n");
        if (scramble) {
            // A scrambled record is cut to 65535 units: the first 65528 units of the whole text,
            // then the 7-unit tail "[…]" and two CR LF.
            ASSERT_EQ(text.size(), 65535);
            EXPECT_EQ(text.left(65528), whole.left(65528));
            EXPECT_EQ(text.mid(65528), QStringLiteral(u"[\u2026]\r\n\r\n"));
        } else {
            EXPECT_EQ(text, whole);
        }
        // The record after the cut one is intact.
        EXPECT_EQ(closed.Descriptions()[3], QStringLiteral("after"));
    }
}

TEST(Logs, DeferredRecordStandsJustBeforeTheEndWithItsOwnNumber) {
    qbtest::TempDir dir;
    auto *log = new TLogs(2, true, dir.path());
    // The true flag holds the record back until close.
    log->Log("Test", 1, "Early", "kept back", llInfo, QString(), -1, true);
    log->Log("Test", 2, "Later", "written", llInfo);
    log->Log("Test", 3, "Later", "written too", llInfo);
    log->Log("Test", 4, "Late", "kept back too", llInfo, QString(), -1, true);
    const ClosedLog closed = CloseLog(log, dir.path());
    const auto &records = closed.content.Records;
    EXPECT_EQ(closed.Descriptions().mid(2), (QStringList{"written", "written too", "kept back",
                                                         "kept back too", "<End of log>"}));
    ASSERT_EQ(records.size(), 7u);
    // "kept back" keeps Id 2, the number it took when it was logged. The two written records take
    // the next numbers, "kept back too" took 5, and End takes 6.
    EXPECT_EQ(records[4].Id, 2);
    EXPECT_EQ(records[5].Id, 5);
    EXPECT_EQ(records[6].Id, 6);
}

TEST(Logs, CaughtExceptionRecordsAreLoggedWhereTheyWereThrown) {
    qbtest::TempDir dir;
    auto *log = new TLogs(2, false, dir.path());
    const auto thrower = [](int32_t line, uint32_t level, int32_t code) {
        throw ExceptionEx("Decoder", line, "ReadHeader", "bad header", level, "file.jpg", code, 0);
    };
    try {
        thrower(0, llError, -1);
    } catch (const ExceptionEx &e) {
        log->LogExceptionEx(e);
    }
    try {
        // Code 2 adds a GetLastError line between the description and the dump.
        thrower(321, llError, 2);
    } catch (const ExceptionEx &e) {
        log->LogExceptionEx(e);
    }
    try {
        thrower(5, llVerbose, -1); // invisible at index 2
    } catch (const ExceptionEx &e) {
        log->LogExceptionEx(e);
    }
    try {
        try {
            throw std::runtime_error("platform failure");
        } catch (const std::exception &inner) {
            // FromException takes the wrapped exception's text as Description, the last argument
            // as Dump, and 0 as Extra.
            throw ExceptionEx::FromException("Wrapper", 77, "Step", inner, llError,
                                             "while stepping");
        }
    } catch (const ExceptionEx &e) {
        EXPECT_EQ(e.Description, QStringLiteral("platform failure"));
        EXPECT_EQ(e.Extra, 0);
        log->LogExceptionEx(e);
    }
    // LogException writes the exception's what() text as the description, with no dump.
    log->LogException("Direct", 9, "Catch", std::runtime_error("direct text"), llWarning);
    const ClosedLog closed = CloseLog(log, dir.path());
    const auto &records = closed.content.Records;
    // Opening, Memory, four written records (the Verbose one is dropped) and End.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_TRUE(FirstLine(records[2].Text).endsWith(QStringLiteral("s)")));
    EXPECT_EQ(AfterFirstLine(records[2].Text),
              QStringLiteral("Desc: bad header\r\nDump: [file.jpg]\r\n\r\n"));
    EXPECT_TRUE(FirstLine(records[3].Text)
                    .endsWith(QStringLiteral("File:\"Decoder\"  Ln:321  Fct:\"ReadHeader\"")));
    EXPECT_EQ(
        AfterFirstLine(records[3].Text),
        QStringLiteral(
            "Desc: bad header\r\nGetLastError()=0x2: The system cannot find the file specified.\r\n"
            "Dump: [file.jpg]\r\n\r\n"));
    EXPECT_TRUE(FirstLine(records[4].Text)
                    .endsWith(QStringLiteral("File:\"Wrapper\"  Ln:77  Fct:\"Step\"")));
    EXPECT_EQ(AfterFirstLine(records[4].Text),
              QStringLiteral("Desc: platform failure\r\nDump: [while stepping]\r\n\r\n"));
    EXPECT_EQ(records[5].Level, QStringLiteral("Warning"));
    EXPECT_EQ(AfterFirstLine(records[5].Text), QStringLiteral("Desc: direct text\r\n\r\n"));

    // The same Verbose record is written at index 3.
    qbtest::TempDir dir3;
    log = new TLogs(3, false, dir3.path());
    try {
        thrower(5, llVerbose, -1);
    } catch (const ExceptionEx &e) {
        log->LogExceptionEx(e);
    }
    // Index 2 is the first record after opening and Memory.
    EXPECT_EQ(CloseLog(log, dir3.path()).Descriptions()[2], QStringLiteral("bad header"));
}

TEST(Logs, FolderOrFileThatCannotBeMadeThrowsWithTheReason) {
    qbtest::TempDir dir;
    // A file named blocker makes the folder path below it impossible to create.
    qbtest::WriteFile(dir.file("blocker"), "a file where the folder should be");
    const QString folder = dir.file("blocker/logs");
    try {
        TLogs log(2, true, folder);
        FAIL() << "no exception";
    } catch (const ExceptionEx &e) {
        EXPECT_EQ(e.File, QStringLiteral("Logs"));
        EXPECT_EQ(e.Method, QStringLiteral("TLogs"));
        EXPECT_EQ(e.Level, uint32_t(llError));
        EXPECT_EQ(e.Code, 3); // a file stands in the path
        EXPECT_EQ(e.Dump, folder);
        // The description quotes the folder and ends with "Error=" followed by the code.
        EXPECT_EQ(e.Description,
                  QStringLiteral("Cannot create folder for logs: \"") + folder + "\"\r\nError=3");
    }

    // mkpath makes Logs.dat a folder, so the log file cannot be created, which reports code 5.
    QDir().mkpath(dir.file("logs/Logs.dat"));
    try {
        TLogs log(2, true, dir.file("logs"));
        FAIL() << "no exception";
    } catch (const ExceptionEx &e) {
        EXPECT_EQ(e.Code, 5);
        EXPECT_EQ(e.Description, QStringLiteral("Cannot create the log file: \"") +
                                     dir.file("logs/Logs.dat") + "\"\r\nError=5");
    }
}

TEST(Logs, LogFileStaysWhenItsArchiveCannotBeWritten) {
    qbtest::TempDir dir;
    // Logs.zip is a folder here, so no archive can be written.
    qbtest::WriteFile(dir.file("Logs.zip/occupied"), "a folder in the archive's place");
    auto *log = new TLogs(2, false, dir.path());
    log->Log("Test", 0, "Body", "kept", llInfo);
    delete log;
    // The log stays unarchived as Logs.dat, complete with its End record, and the folder in the
    // archive's place keeps its file.
    ASSERT_TRUE(QFile::exists(dir.file("Logs.dat")));
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadLogBytes(dir.file("Logs.dat"), bytes, error));
    const TLogContent content = ParseLog(bytes);
    ASSERT_EQ(content.Records.size(), 4u);
    EXPECT_TRUE(content.Records.back().Text.contains(QStringLiteral("Desc: <End of log>")));
    EXPECT_TRUE(QFile::exists(dir.file("Logs.zip/occupied")));
}

// A log of several megabytes (many pieces of the packer's reading) comes back whole from its
// archive, through our reader and through an independent archiver that checks its sums.
TEST(Logs, ALongLogIsPackedWholeIntoAStandardArchive) {
    qbtest::TempDir dir;
    auto *log = new TLogs(2, false, dir.path());
    // Each record carries a dump of a base-36 number repeated 40 to 62 times, which takes the file
    // past 3 MiB.
    for (int i = 0; i < 4000; ++i)
        log->Log("Test", i, "Body", QStringLiteral("record %1").arg(i), llInfo,
                 QString::number(uint64_t(i) * 2654435761u, 36).repeated(40 + i % 23));
    // Flush makes Logs.dat hold every record so far. The archived bytes must begin with those
    // bytes, with the End record after them.
    log->Flush();
    const QByteArray before = qbtest::ReadFile(dir.file("Logs.dat"));
    ASSERT_GT(before.size(), 3 << 20);
    const ClosedLog closed = CloseLog(log, dir.path());
    EXPECT_EQ(closed.folderEntries, QStringList{"Logs.zip"});
    EXPECT_EQ(closed.zipEntries, QStringList{"Logs.dat"});
    EXPECT_TRUE(closed.bytes.startsWith(before));
    // 4000 records plus opening, Memory and End.
    EXPECT_EQ(closed.Descriptions().size(), 4003);
    EXPECT_EQ(closed.Descriptions().back(), "<End of log>");

    ExpectSevenZipReadsTheLog(dir.file("Logs.zip"), closed.bytes);
}

// A short log is stored unpacked; the archive is still one that other archivers read whole.
TEST(Logs, AShortLogIsStoredWholeInAStandardArchive) {
    qbtest::TempDir dir;
    auto *log = new TLogs(2, false, dir.path());
    for (int i = 0; i < 40; ++i)
        log->Log("Test", i, "Body", QStringLiteral("record %1").arg(i), llInfo);
    log->Flush();
    const QByteArray before = qbtest::ReadFile(dir.file("Logs.dat"));
    ASSERT_LT(before.size(), 64 << 10);
    const ClosedLog closed = CloseLog(log, dir.path());
    EXPECT_EQ(closed.folderEntries, QStringList{"Logs.zip"});
    EXPECT_TRUE(closed.bytes.startsWith(before));
    // 40 records plus three.
    EXPECT_EQ(closed.Descriptions().size(), 43);
    // Stored: the archive holds the log's bytes as they are, beside a few headers.
    const QByteArray archive = qbtest::ReadFile(dir.file("Logs.zip"));
    EXPECT_TRUE(archive.contains(closed.bytes));
    // Allows 200 bytes for the archive's headers around the stored bytes.
    EXPECT_LT(archive.size(), closed.bytes.size() + 200);

    ExpectSevenZipReadsTheLog(dir.file("Logs.zip"), closed.bytes);
}

TEST(Logs, SetLevelAboveThreeKeepsTheMaskAndConstructionAboveThreeWritesAllButDebug) {
    qbtest::TempDir dir;
    TLogs log(1, false, dir.path());
    EXPECT_EQ(log.LevelMask.load(), 0x31u);
    // Values above 3 or below 0 leave the mask as it was, while 3 and 0 set 0x77 and 0.
    log.SetLevel(7);
    EXPECT_EQ(log.LevelMask.load(), 0x31u);
    log.SetLevel(-1);
    EXPECT_EQ(log.LevelMask.load(), 0x31u);
    log.SetLevel(3);
    EXPECT_EQ(log.LevelMask.load(), 0x77u);
    log.SetLevel(0);
    EXPECT_EQ(log.LevelMask.load(), 0u);

    qbtest::TempDir dir7;
    // A constructor index above 3 acts as 3.
    TLogs high(7, false, dir7.path());
    EXPECT_EQ(high.LevelMask.load(), 0x77u);
}

TEST(Logs, LevelNames) {
    const std::pair<uint32_t, const char *> names[] = {
        {1, "Info"},  {2, "Warning"},  {4, "Error"}, {8, "Debug"}, {16, "DebugRel"},
        {32, "Init"}, {64, "Verbose"}, {0, "???"},   {3, "???"},   {128, "???"}};
    for (const auto &[level, name] : names)
        EXPECT_EQ(TLogs::GetLevelName(level), QString::fromLatin1(name)) << level;
}

TEST(Logs, GlobalReferenceIsClearedByTheLogsDestructor) {
    qbtest::TempDir dir;
    gLogs = new TLogs(2, false, dir.path());
    ASSERT_TRUE(gLogs);
    TLogs *raw = gLogs;
    EXPECT_NE(raw, nullptr);
    if (gLogs) gLogs->Log("Test", 1, "Global", "through the reference", llInfo);
    delete gLogs;
    // After delete, gLogs tests false and compares equal to null.
    EXPECT_FALSE(gLogs);
    EXPECT_TRUE(gLogs == nullptr);
    // A call that slips past its test after the close reaches a stand-in that writes nothing.
    gLogs->Log("Test", 2, "Global", "too late", llError);
    gLogs->SetLevel(3);
    EXPECT_EQ(gLogs->LevelMask.load(), 0u);
    gLogs->Flush();

    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadLogBytes(dir.file("Logs.zip"), bytes, error));
    const TLogContent content = ParseLog(bytes);
    // Opening, Memory, the one record and End.
    ASSERT_EQ(content.Records.size(), 4u);
    EXPECT_TRUE(content.Records[2].Text.contains(QStringLiteral("Desc: through the reference")));
}

TEST(MemLeak, ReportIsAlwaysOffAndNeverReachesTheLog) {
    TMemLeak leak;
    QString result;
    // Dump returns "Memory Leak OFF" and stores it in result, with or without a log and at every
    // index.
    EXPECT_EQ(leak.Dump(result, true), QStringLiteral("Memory Leak OFF"));
    for (int index = 0; index < 4; ++index) {
        qbtest::TempDir dir;
        gLogs = new TLogs(index, false, dir.path());
        result.clear();
        EXPECT_EQ(leak.Dump(result, true), QStringLiteral("Memory Leak OFF"));
        EXPECT_EQ(result, QStringLiteral("Memory Leak OFF"));
        delete gLogs;
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(ReadLogBytes(dir.file("Logs.zip"), bytes, error));
        // No record at any index holds "MEMORY LEAK".
        for (const TLogRecordText &r : ParseLog(bytes).Records)
            EXPECT_FALSE(r.Text.contains(QStringLiteral("MEMORY LEAK"))) << index;
    }
    // Each pass deletes its gLogs, so at the end gLogs tests false.
    EXPECT_FALSE(gLogs);
    EXPECT_EQ(leak.Dump(result, true), QStringLiteral("Memory Leak OFF"));
}
