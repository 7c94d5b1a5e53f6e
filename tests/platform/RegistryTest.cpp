/*
 * Exercises TRegistryStore, which loads a settings file in the text format of Windows registry
 * exports, and TRegistry, which opens a key within a store and reads, writes and deletes typed
 * values and subkeys. Changes stay pending in the store until a flush or the writer's destruction
 * saves them. StoreFile gives each test a fresh path, and several stores on one path stand for
 * separate processes sharing the file. The tests cover type round trips, the exact file format,
 * typed reads, case-insensitive names, access rights, save timing, failed and damaged saves,
 * merging of concurrent writers across processes and threads, and bounded key depth.
 */
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// Each TRegistryStore on the same file stands for another process that starts and loads it.
struct StoreFile {
    // The temporary folder that holds the settings path and goes away with the fixture.
    qbtest::TempDir dir;
    // Declared after dir, so dir is already built when this initializer calls it. The store file
    // sits one folder below the temporary one.
    QString path = dir.file("Quellbrook/settings.reg");
};

QString Text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Names that collide with the file's syntax or are otherwise awkward.
QStringList TrickyNames() {
    // Nineteen names, among them the empty name (the key's default value) beside a literal "@", a
    // lone surrogate and an embedded NUL. The round-trip test also expects them back in exactly
    // this order.
    return {QString(),
            "plain",
            "a/b",
            "a\\b",
            "a=b",
            "=",
            "\\",
            "\\\\server\\share",
            "\"quoted\"",
            "[key]",
            "tab\tand\nnewline\r",
            "  spaces  ",
            "@",
            ";comment",
            "hex:00",
            "dword:00000001",
            QString(QChar(0xDC80)) + "lone",
            Text("\xC3\xBCmlaut\xF0\x9F\x98\x80"),
            QString(QChar(0)) + "nul"};
}

// Keeps only the permission, setuid, setgid and sticky bits. A failed stat is recorded as a test
// failure and then yields 0 from the zeroed struct, which fails any mode comparison as well.
mode_t FileMode(const QString &path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

} // namespace

// Writes every name under each of the six types, each type in its own key, then reads everything
// back through a second store that knows only the file. Name i takes sample i modulo that sample
// list's length. With 19 names, for example, name 7 gets ints[2] (-1) and strings[7].
TEST(Registry, EveryTypeRoundTripsThroughTheFileUnderAnyValueName) {
    StoreFile f;
    const QStringList names = TrickyNames();
    const int32_t ints[] = {0, 8, -1, INT32_MIN, INT32_MAX};
    // The top bit alone and 1 << 40 are values that do not fit in 32 bits.
    const uint64_t qwords[] = {0, 1, UINT64_MAX, 0x8000000000000000ull, 1ull << 40};
    // Includes a lone high and a lone low surrogate, control characters, and text that imitates
    // the file's own quoting and value syntax.
    const QString strings[] = {QString(),
                               "plain",
                               "q\"uote\\back\\",
                               "line\r\nbreak\ttab",
                               QString(QChar(0xD800)) + "x" + QChar(0xDFFF),
                               Text("\xF0\x9F\x98\x80 \xE2\x87\x92"),
                               QString(QChar(1)) + QChar(0x7F) + "  ",
                               "=\"x\"=hex:01"};
    const QList<QStringList> lists = {
        {}, {""}, {"a", "", "b"}, {"x\\y", "z\"w", ""}, {Text("\xC3\xA9"), "line\nbreak"}};
    // All 256 byte values, and 1000 bytes from a Mersenne Twister with a fixed seed, so a failure
    // repeats with the same data.
    QByteArray all256;
    for (int i = 0; i < 256; ++i) all256 += char(i);
    std::mt19937 rng(5);
    QByteArray large(1000, '\0');
    for (char &c : large) c = char(rng());
    const QByteArray blobs[] = {QByteArray(), QByteArray("\0\1", 2), all256, large};

    {
        TRegistryStore store(f.path);
        TRegistry reg(KEY_ALL_ACCESS, store);
        for (const char *type : {"dword", "qword", "string", "expand", "multi", "binary"}) {
            ASSERT_TRUE(
                reg.OpenKey(QStringLiteral("\\Software\\Quellbrook\\Types\\%1").arg(type), true));
            for (int i = 0; i < names.size(); ++i) {
                const QString &n = names[i];
                switch (type[0]) {
                case 'd': reg.WriteInteger(n, ints[i % 5]); break;
                case 'q': reg.WriteUInt64(n, qwords[i % 5]); break;
                case 's': reg.WriteString(n, strings[i % 8]); break;
                case 'e': reg.WriteExpandString(n, strings[i % 8]); break;
                case 'm': reg.WriteMultiString(n, lists[i % 5]); break;
                case 'b': reg.WriteBinaryData(n, blobs[i % 4]); break;
                }
            }
        }
        // Saves while the writer is alive. The end of the scope then destroys both writer and
        // store before the file is loaded again.
        reg.Flush();
    }

    TRegistryStore fresh(f.path);
    // LoadProblems lists each problem found while loading; empty means the whole file parsed.
    EXPECT_TRUE(fresh.LoadProblems().isEmpty()) << fresh.LoadProblems().join('\n').toStdString();
    TRegistry reg(KEY_READ, fresh);
    for (const char *type : {"dword", "qword", "string", "expand", "multi", "binary"}) {
        ASSERT_TRUE(
            reg.OpenKey(QStringLiteral("\\Software\\Quellbrook\\Types\\%1").arg(type), false))
            << type;
        // Value names come back in the order they were written, the empty name included.
        EXPECT_EQ(reg.GetValueNames(), names) << type;
        for (int i = 0; i < names.size(); ++i) {
            const QString &n = names[i];
            const std::string where = std::string(type) + " #" + std::to_string(i);
            switch (type[0]) {
            case 'd':
                EXPECT_EQ(reg.GetDataType(n), rdInteger) << where;
                EXPECT_EQ(reg.ReadInteger(n), ints[i % 5]) << where;
                break;
            case 'q':
                EXPECT_EQ(reg.GetDataType(n), rdInt64) << where;
                EXPECT_EQ(reg.ReadUInt64(n), qwords[i % 5]) << where;
                break;
            case 's':
            case 'e':
                EXPECT_EQ(reg.GetDataType(n), type[0] == 's' ? rdString : rdExpandString) << where;
                EXPECT_EQ(reg.ReadString(n), strings[i % 8]) << where;
                // The size counts UTF-16 code units plus a terminator. "plain" has 5 units, so (5
                // + 1) * 2 = 12 bytes.
                EXPECT_EQ(reg.GetDataSize(n), (strings[i % 8].size() + 1) * 2) << where;
                break;
            case 'm':
                EXPECT_EQ(reg.GetDataType(n), rdMultiString) << where;
                EXPECT_EQ(reg.ReadMultiString(n), lists[i % 5]) << where;
                break;
            case 'b':
                EXPECT_EQ(reg.GetDataType(n), rdBinary) << where;
                EXPECT_EQ(reg.ReadBinaryData(n), blobs[i % 4]) << where;
                break;
            }
        }
    }
    // Saved files are readable and writable by their owner only.
    EXPECT_EQ(FileMode(f.path), 0600u);
    // The loaded tree gives back the same text: nothing drifts from save to save.
    EXPECT_EQ(fresh.ExportText().toUtf8(), qbtest::ReadFile(f.path));
}

TEST(Registry, FileIsRegeditTextAndRegeditExportsLoad) {
    StoreFile f;
    {
        TRegistryStore store(f.path);
        TRegistry reg(KEY_ALL_ACCESS, store);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\Misc", true));
        reg.WriteInteger("NumMaxThreadsX32", 8);
        // A qword is written as hex(b) bytes in little-endian order. 0x1000 therefore becomes
        // 00,10 followed by six zero bytes.
        reg.WriteUInt64("InstallTS", 0x1000);
        reg.WriteString("Theme", "QBK \"Blue\"\\");
        // A one-element list is saved as hex(7). 61,00 is "a" in UTF-16LE, one 00,00 ends the
        // string and another ends the list.
        reg.WriteMultiString("Hosts", {"a"});
        reg.WriteBinaryData("Blob", QByteArray("\x01\x02\xff", 3));
        // The empty name is the key's default value and is written as @.
        reg.WriteString("", "unnamed");
        // A key with no values still gets its own section.
        reg.CreateKey("Empty");
    }
    // No flush was called. The file exists here because the writer saved when it was destroyed at
    // the end of the block.
    const QByteArray text = qbtest::ReadFile(f.path);
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\n\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Quellbrook\\Misc]\n"
                              "\"NumMaxThreadsX32\"=dword:00000008\n"
                              "\"InstallTS\"=hex(b):00,10,00,00,00,00,00,00\n"
                              "\"Theme\"=\"QBK \\\"Blue\\\"\\\\\"\n"
                              "\"Hosts\"=hex(7):61,00,00,00,00,00\n"
                              "\"Blob\"=hex:01,02,ff\n"
                              "@=\"unnamed\"\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Quellbrook\\Misc\\Empty]\n"))
        << text.toStdString();

    // A regedit export: CRLF line ends, comments, wrapped hex, upper-case hex digits; once as
    // UTF-8 and once as UTF-16LE with a byte-order mark (regedit's own encoding).
    const QString exported =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "; exported\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "\"Count\"=dword:0000000A\r\n"
        "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
        "  17,18,19\r\n"
        "\"Path\"=\"C:\\\\x\"\r\n"
        "\r\n";
    // Builds UTF-16LE by hand: the byte-order mark FF FE, then each code unit's low byte before
    // its high byte.
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : exported) {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    for (const QByteArray &bytes : {exported.toUtf8(), utf16}) {
        qbtest::WriteFile(f.path, bytes);
        TRegistryStore store(f.path);
        EXPECT_TRUE(store.LoadProblems().isEmpty())
            << store.LoadProblems().join('\n').toStdString();
        TRegistry reg(KEY_READ, store);
        ASSERT_TRUE(reg.OpenKey("Software\\Other", false));
        EXPECT_EQ(reg.ReadInteger("Count"), 10);
        // The hex line continues after its trailing backslash. The 23 bytes from 00 to 16 on the
        // first line plus three more give 26, ending with 0x19.
        EXPECT_EQ(reg.ReadBinaryData("Long").size(), 26);
        EXPECT_EQ(uint8_t(reg.ReadBinaryData("Long").at(25)), 0x19);
        // The file holds two backslashes inside the quotes, which unescape to one.
        EXPECT_EQ(reg.ReadString("Path"), "C:\\x");
    }
}

TEST(Registry, ReadsOfMissingOrMistypedValues) {
    StoreFile f;
    TRegistryStore store(f.path);
    TRegistry reg(KEY_ALL_ACCESS, store);
    ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\CRC3", true));
    reg.WriteString("Str", "12");
    reg.WriteString("EmptyStr", "");
    reg.WriteInteger("Int", 7);
    reg.WriteUInt64("Big", 7);
    reg.WriteBinaryData("Bin4", QByteArray(4, '\x01'));
    reg.WriteBinaryData("Bin0", QByteArray());
    reg.WriteMultiString("Multi", {"x"});
    reg.WriteExpandString("Exp", "$HOME");

    // Each case must either throw ERegistryException with a message, or return the given text.
    enum Expect { kThrows, kGives };
    struct Case {
        const char *what;
        std::function<QString()> read;
        Expect expect;
        QString result;
    };
    // Missing integers and qwords throw, while missing strings, binaries and lists read as empty.
    // A value read as another type throws even when its bytes would fit, as with four binary bytes
    // read as an integer. Only an expandable string and an empty binary value read as strings.
    // "INT" finds "Int" because names ignore case.
    const Case cases[] = {
        {"integer missing",
         [&] { return QString::number(reg.ReadInteger("BlockSize")); },
         kThrows,
         {}},
        {"integer from string",
         [&] { return QString::number(reg.ReadInteger("Str")); },
         kThrows,
         {}},
        {"integer from qword",
         [&] { return QString::number(reg.ReadInteger("Big")); },
         kThrows,
         {}},
        {"integer from 4 binary bytes",
         [&] { return QString::number(reg.ReadInteger("Bin4")); },
         kThrows,
         {}},
        {"integer", [&] { return QString::number(reg.ReadInteger("INT")); }, kGives, "7"},
        {"bool", [&] { return QString::number(reg.ReadBool("Int")); }, kGives, "1"},
        {"qword missing", [&] { return QString::number(reg.ReadUInt64("Nope")); }, kThrows, {}},
        {"qword from dword", [&] { return QString::number(reg.ReadUInt64("Int")); }, kThrows, {}},
        {"string missing", [&] { return reg.ReadString("Nope"); }, kGives, ""},
        {"string empty", [&] { return reg.ReadString("EmptyStr"); }, kGives, ""},
        {"string from dword", [&] { return reg.ReadString("Int"); }, kThrows, {}},
        {"string from multi", [&] { return reg.ReadString("Multi"); }, kThrows, {}},
        {"string from empty binary", [&] { return reg.ReadString("Bin0"); }, kGives, ""},
        {"string from expandable", [&] { return reg.ReadString("Exp"); }, kGives, "$HOME"},
        {"binary missing", [&] { return QString::fromLatin1(reg.ReadBinaryData("Nope").toHex()); },
         kGives, ""},
        {"binary from string",
         [&] { return QString::fromLatin1(reg.ReadBinaryData("Str").toHex()); },
         kThrows,
         {}},
        {"multi from string", [&] { return reg.ReadMultiString("Str").join(','); }, kThrows, {}},
        {"multi missing", [&] { return reg.ReadMultiString("Nope").join(','); }, kGives, ""},
    };
    // A case that should throw but returns records a failure, and the loop goes on with the other
    // cases.
    for (const Case &c : cases) {
        if (c.expect == kThrows) {
            try {
                c.read();
                ADD_FAILURE() << c.what << ": no exception";
            } catch (const ERegistryException &e) {
                EXPECT_FALSE(e.Message().isEmpty()) << c.what;
            }
        } else {
            EXPECT_EQ(c.read(), c.result) << c.what;
        }
    }
    // The message names the value, as the settings load logs it.
    try {
        reg.ReadInteger("BlockGapP0x");
        ADD_FAILURE() << "no exception";
    } catch (const ERegistryException &e) {
        EXPECT_TRUE(e.Message().contains("'BlockGapP0x'")) << e.what();
    }
    char small[2];
    // The value holds 4 bytes and the buffer only 2, so the read throws instead of copying part of
    // the value.
    EXPECT_THROW(reg.ReadBinaryData("Bin4", small, 2), ERegistryException);

    // Without an open key: integers throw, strings read empty, writes throw.
    reg.CloseKey();
    EXPECT_THROW(reg.ReadInteger("Int"), ERegistryException);
    EXPECT_EQ(reg.ReadString("Str"), "");
    EXPECT_FALSE(reg.ValueExists("Int"));
    EXPECT_THROW(reg.WriteInteger("Int", 1), ERegistryException);
    EXPECT_THROW(reg.WriteMultiString("M", {QString(QChar(0))}), ERegistryException);
}

TEST(Registry, KeysAndNamesIgnoreCaseAndKeepTheirSpelling) {
    StoreFile f;
    {
        TRegistryStore store(f.path);
        TRegistry reg(KEY_ALL_ACCESS, store);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\Misc", true));
        reg.WriteString("Theme", "dark");
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\quellbrook\\MISC", false));
        // The current path is spelled as in the last OpenKey call, without its leading backslash,
        // and not as the key was first created.
        EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\quellbrook\\MISC");
        EXPECT_TRUE(reg.ValueExists("THEME"));
        reg.WriteString("theme", "light"); // the same value
        // Writing under another spelling updates the existing value, and the name keeps its first
        // spelling.
        EXPECT_EQ(reg.GetValueNames(), QStringList{"Theme"});
        EXPECT_EQ(reg.ReadString("tHeMe"), "light");
        for (const char *v : {"z", "a", "m"}) reg.WriteInteger(v, 1);
        EXPECT_EQ(reg.GetValueNames(), (QStringList{"Theme", "z", "a", "m"})); // as they were made

        // Relative paths go below the open key; names may hold '/', '=' and blanks.
        for (const char *k : {"b", "A", "c/d=e", " spaced "}) ASSERT_TRUE(reg.CreateKey(k)) << k;
        // Key names come back sorted, not in the order they were created.
        EXPECT_EQ(reg.GetKeyNames(), (QStringList{" spaced ", "A", "b", "c/d=e"}));
        EXPECT_TRUE(reg.HasSubKeys());
        // The relative path matches case-insensitively, and the whole of "c/d=e" is one key name.
        ASSERT_TRUE(reg.OpenKey("C/D=E", false));
        EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\quellbrook\\MISC\\C/D=E");
        reg.WriteInteger("deep", 1);
        // A key that is missing is not opened, and the open key stays.
        EXPECT_FALSE(reg.OpenKey("\\Software\\Nothing", false));
        EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\quellbrook\\MISC\\C/D=E");
        // Names that cannot be key names.
        EXPECT_FALSE(reg.OpenKey("bad\x01name", true));
        // A doubled backslash would make an empty key name, so the open fails.
        EXPECT_FALSE(reg.OpenKey("a\\\\b", true));
        // A lone surrogate is refused by throwing, whereas the control character above only made
        // OpenKey return false.
        EXPECT_THROW(reg.CreateKey(QString(QChar(0xD800))), ERegistryException);
        EXPECT_FALSE(reg.KeyExists("bad\x01name"));
    }
    // A second store on the same file shows that the keys were saved with their names and
    // spelling.
    TRegistryStore store(f.path);
    TRegistry reg(KEY_ALL_ACCESS, store);
    EXPECT_TRUE(reg.KeyExists("software\\QUELLBROOK\\misc\\c/d=e"));
    ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook", false));
    EXPECT_EQ(reg.GetKeyNames(), QStringList{"Misc"});
    EXPECT_TRUE(reg.KeyExists("Misc\\A"));    // relative to the open key
    EXPECT_FALSE(reg.KeyExists("\\Misc\\A")); // from the root
    EXPECT_TRUE(reg.DeleteKey("misc"));       // with everything below it
    EXPECT_FALSE(reg.DeleteKey("misc"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Quellbrook\\Misc\\c/d=e"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\Quellbrook"));
    EXPECT_FALSE(reg.DeleteKey("\\")); // the hive itself stays
}

TEST(Registry, AccessRightsAndDeletedKeys) {
    StoreFile f;
    TRegistryStore store(f.path);
    {
        // Read access still creates a missing key when asked, as the file-type overrides expect,
        // but refuses to change values.
        TRegistry reader(KEY_READ, store);
        ASSERT_TRUE(reader.OpenKey("Software\\Quellbrook\\IdCards\\Ext", true));
        EXPECT_THROW(reader.WriteInteger("FT", 1), ERegistryException);
        EXPECT_FALSE(reader.DeleteValue("FT"));
    }
    TRegistry reg(KEY_ALL_ACCESS, store);
    // The key made through the reader is there for a writer to open without creation.
    ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\IdCards\\Ext", false));
    reg.WriteInteger("FT", 1);
    // Deletion also ignores case, and a second deletion of the same value finds nothing.
    EXPECT_TRUE(reg.DeleteValue("ft"));
    EXPECT_FALSE(reg.DeleteValue("ft"));
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quellbrook\\IdCards\\Ext"));
    EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);

    // A key deleted through another object refuses writes of an object that still has it open.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Quellbrook\\Cloud\\000", true));
    {
        TRegistry other(KEY_ALL_ACCESS, store);
        // Deleting the parent takes the key that reg still has open with it.
        EXPECT_TRUE(other.DeleteKey("Software\\Quellbrook\\Cloud"));
    }
    EXPECT_THROW(reg.WriteString("Name", "x"), ERegistryException);
    EXPECT_FALSE(reg.KeyExists("\\Software\\Quellbrook\\Cloud"));
}

TEST(Registry, SavesWhenTheWriterIsDestroyedOrAtOnceWithoutLazyWrite) {
    StoreFile f;
    TRegistryStore store(f.path);
    {
        TRegistry reg(KEY_ALL_ACCESS, store);
        for (const char *key : {"Software\\Quellbrook\\A", "Software\\Quellbrook\\B"}) {
            // Each key is written and then closed in turn, leaving the writes pending in the
            // store.
            ASSERT_TRUE(reg.OpenKey(QString('\\') + key, true));
            reg.WriteInteger("v", 1);
            reg.CloseKey();
        }
        EXPECT_FALSE(QFile::exists(f.path)); // nothing written while the writer lives
        EXPECT_TRUE(store.HasPendingChanges());
    }
    // The writer's destructor saved, so nothing is pending, and another store on the file sees the
    // value.
    EXPECT_FALSE(store.HasPendingChanges());
    {
        TRegistryStore other(f.path);
        TRegistry reg(KEY_READ, other);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\B", false));
        EXPECT_EQ(reg.ReadInteger("v"), 1);
    }

    // Reading and opening with creation of an existing key save nothing.
    const QByteArray before = qbtest::ReadFile(f.path);
    {
        TRegistry reg(KEY_ALL_ACCESS, store);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\A", true));
        EXPECT_EQ(reg.ReadInteger("v"), 1);
        EXPECT_FALSE(store.HasPendingChanges());
    }

    // Without lazy writes every change is in the file when the call returns.
    TRegistry crash(KEY_ALL_ACCESS, store);
    crash.SetLazyWrite(false);
    ASSERT_TRUE(crash.OpenKey("\\Software\\Quellbrook\\Crash\\ProcessingFiles", true));
    // Value names may be file paths with slashes.
    crash.WriteInteger("/home/u/broken.mkv", 5);
    {
        TRegistryStore other(f.path);
        TRegistry reg(KEY_READ, other);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\Crash\\ProcessingFiles", false));
        EXPECT_EQ(reg.ReadInteger("/home/u/broken.mkv"), 5);
    }
    // The deletion is also saved at once, so a store loaded afterwards no longer finds the value.
    EXPECT_TRUE(crash.DeleteValue("/home/u/broken.mkv"));
    TRegistryStore other(f.path);
    TRegistry reg(KEY_READ, other);
    ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\Crash\\ProcessingFiles", false));
    EXPECT_FALSE(reg.ValueExists("/home/u/broken.mkv"));
}

TEST(Registry, FailedSaveKeepsTheOldFileAndThePendingChanges) {
    StoreFile f;
    TRegistryStore store(f.path);
    {
        TRegistry reg(KEY_ALL_ACCESS, store);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook", true));
        reg.WriteString("Version", "old");
    }
    const QByteArray oldText = qbtest::ReadFile(f.path);
    ASSERT_FALSE(oldText.isEmpty());
    // A folder in the way of the temporary file makes every save fail (also for root).
    ASSERT_EQ(::mkdir(QFile::encodeName(f.path + ".tmp").constData(), 0700), 0);

    QStringList reported;
    // The handler is set on the class, not on one store. Only one message arrives for the two
    // failed saves, so it is the one made at destruction, while the explicit Flush reports by
    // throwing.
    TRegistryStore::SetSaveErrorHandler([&](const QString &message) { reported << message; });
    {
        TRegistry reg(KEY_ALL_ACCESS, store);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook", true));
        reg.WriteString("Version", "new");
        EXPECT_THROW(reg.Flush(), ERegistryException);
    }
    // Cleared before reported goes out of scope, because the lambda holds it by reference.
    TRegistryStore::SetSaveErrorHandler(nullptr);
    ASSERT_EQ(reported.size(), 1); // the save at destruction failed too, and said so
    EXPECT_TRUE(reported[0].contains(f.path)) << reported[0].toStdString();
    // The failed saves left the old file untouched and kept the change pending in memory.
    EXPECT_EQ(qbtest::ReadFile(f.path), oldText);
    EXPECT_TRUE(store.HasPendingChanges());
    {
        TRegistry reg(KEY_READ, store); // the program goes on with the value it set
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook", false));
        EXPECT_EQ(reg.ReadString("Version"), "new");
    }

    ASSERT_EQ(::rmdir(QFile::encodeName(f.path + ".tmp").constData()), 0);
    // With the folder gone, the pending change is saved at the next flush.
    store.Flush();
    EXPECT_FALSE(store.HasPendingChanges());
    TRegistryStore other(f.path);
    TRegistry reg(KEY_READ, other);
    ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook", false));
    EXPECT_EQ(reg.ReadString("Version"), "new");
}

TEST(Registry, DamagedFileLoadsWhatItCanAndKeepsACopy) {
    StoreFile f;
    const QByteArray damaged = "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Quellbrook\\Misc]\n"
                               "\"Good1\"=dword:00000001\n"
                               "garbage line\n"
                               "\"Bad\"=dword:xyz\n"
                               "\"Cut\"=\"no end quote\n"
                               "\"Good2\"=\"two\"\n"
                               "[HKEY_NOWHERE\\x]\n"
                               "\"Orphan\"=dword:00000001\n";
    qbtest::WriteFile(f.path, damaged);
    TRegistryStore store(f.path);
    const QStringList problems = store.LoadProblems();
    ASSERT_EQ(problems.size(), 5) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].startsWith("line 5:")) << problems[0].toStdString();
    {
        TRegistry reg(KEY_ALL_ACCESS, store);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\Misc", false));
        EXPECT_EQ(reg.ReadInteger("Good1"), 1);
        // The string without an end quote does not swallow the following line, so Good2 still
        // loads.
        EXPECT_EQ(reg.ReadString("Good2"), "two");
        EXPECT_FALSE(reg.ValueExists("Bad"));
        // This write makes the destructor save. That first save over a damaged file keeps the
        // damaged bytes in ".bad" before replacing the file.
        reg.WriteInteger("Bad", 2);
    }
    EXPECT_EQ(qbtest::ReadFile(f.path + ".bad"), damaged);
    // The replaced file loads without problems.
    EXPECT_TRUE(TRegistryStore(f.path).LoadProblems().isEmpty());

    // A settings path that cannot be read is never replaced: the values live in memory only.
    StoreFile unreadable;
    // The settings path is made a folder, which cannot be read as a settings file.
    ASSERT_TRUE(QDir().mkpath(unreadable.path));
    TRegistryStore other(unreadable.path);
    EXPECT_EQ(other.LoadProblems().size(), 1);
    QStringList reported;
    TRegistryStore::SetSaveErrorHandler([&](const QString &message) { reported << message; });
    {
        TRegistry reg(KEY_ALL_ACCESS, other);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook", true));
        reg.WriteInteger("v", 1);
        // Flush throws, yet the value stays readable in memory. The destructor's save fails again
        // and reports through the handler, giving the single message checked below.
        EXPECT_THROW(reg.Flush(), ERegistryException);
        EXPECT_EQ(reg.ReadInteger("v"), 1);
    }
    TRegistryStore::SetSaveErrorHandler(nullptr);
    EXPECT_EQ(reported.size(), 1);
    // The folder standing at the settings path is still there.
    EXPECT_TRUE(QFileInfo(unreadable.path).isDir());
}

TEST(Registry, TwoWritersOnOneFileKeepEachOthersChanges) {
    StoreFile f;
    TRegistryStore a(f.path);
    TRegistryStore b(f.path);
    {
        TRegistry ra(KEY_ALL_ACCESS, a);
        TRegistry rb(KEY_ALL_ACCESS, b);
        ASSERT_TRUE(ra.OpenKey("Software\\Quellbrook\\Profiles\\x", true));
        ASSERT_TRUE(rb.OpenKey("Software\\Quellbrook\\Stats", true)); // b loaded before a saved
        ra.WriteInteger("cbCritFileName", 1);
        ASSERT_TRUE(ra.OpenKey("\\Software\\Quellbrook\\Stats", true));
        ra.WriteInteger("NumThreadCr", 1);
        // a saves first. b then saves over a file that changed after b loaded it, and the checks
        // below show that b keeps a's key and values rather than writing back its older view.
        ra.Flush();
        rb.WriteInteger("NumAppliCr", 3);
        rb.WriteInteger("NumThreadCr", 2); // the same value: the later save wins
        rb.Flush();
        // After its own save, b also sees the key that only a created.
        EXPECT_TRUE(rb.KeyExists("\\Software\\Quellbrook\\Profiles\\x"));
    }
    {
        // a sees b's save when it opens a key, and a deletion of a merges as well.
        TRegistry ra(KEY_ALL_ACCESS, a);
        ASSERT_TRUE(ra.OpenKey("Software\\Quellbrook\\Stats", false));
        EXPECT_EQ(ra.ReadInteger("NumAppliCr"), 3);
        EXPECT_TRUE(ra.DeleteKey("\\Software\\Quellbrook\\Profiles"));
    }
    TRegistry rb(KEY_ALL_ACCESS, b);
    EXPECT_FALSE(rb.KeyExists("\\Software\\Quellbrook\\Profiles"));
    TRegistryStore c(f.path);
    TRegistry rc(KEY_READ, c);
    ASSERT_TRUE(rc.OpenKey("Software\\Quellbrook\\Stats", false));
    EXPECT_EQ(rc.ReadInteger("NumAppliCr"), 3);
    // A fresh store sees b's 2 for the value both wrote, and no Profiles key.
    EXPECT_EQ(rc.ReadInteger("NumThreadCr"), 2);
    EXPECT_FALSE(rc.KeyExists("\\Software\\Quellbrook\\Profiles"));
}

namespace {

// Runs fn in a forked child that leaves with _exit: 0 after fn, 3 when fn threw.
pid_t RunInChild(const std::function<void()> &fn) {
    // Flushing before fork keeps buffered stdio output from being written by both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // In the child, _exit skips static destructors and atexit handlers, so the child never runs
    // the parent's test teardown and never returns from this function.
    if (pid == 0) {
        int rc = 0;
        try {
            fn();
        } catch (...) {
            rc = 3;
        }
        ::_exit(rc);
    }
    // Only the parent reaches this. fork gives -1 here when it failed.
    return pid;
}

// For example, generation 2 and value 5 give "2-5-" followed by 60 x's. With the generation in
// every value, a file that mixes two saves shows up.
QString BigValue(uint32_t generation, int i) {
    return QStringLiteral("%1-%2-").arg(generation).arg(i) + QString(60, QChar('x'));
}

// Each generation is one whole save: all values, then the Generation marker, then a Flush. An open
// failure throws, so RunInChild's child exits with 3.
void WriteGeneration(TRegistryStore &store, uint32_t generation, int count) {
    TRegistry reg(KEY_ALL_ACCESS, store);
    if (!reg.OpenKey("Software\\Quellbrook\\Big", true)) throw ERegistryException("open");
    for (int i = 0; i < count; ++i)
        reg.WriteString(QStringLiteral("v%1").arg(i), BigValue(generation, i));
    reg.WriteInteger("Generation", int32_t(generation));
    reg.Flush();
}

// Retries reads that come back short or are interrupted by a signal. Returns false on end of file
// or any other error before size bytes arrive.
bool ReadExactly(int fd, void *data, size_t size) {
    auto *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

TEST(RegistryProcess, KilledInTheMiddleOfSavesLeavesTheOldOrTheNewFile) {
    StoreFile f;
    // 3000 values of about 67 characters make every save large, so the kill often lands inside
    // one.
    constexpr int kValues = 3000;
    {
        TRegistryStore store(f.path);
        WriteGeneration(store, 1, kValues);
    }
    // A fresh seed each run, printed with any failure, varies the kill's timing.
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    uint32_t onFile = 1;
    for (int round = 0; round < 8; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Each round continues from the generation on file, so the child's first save differs from
        // what is already there.
        const uint32_t first = onFile + 1;
        const pid_t pid = RunInChild([&] {
            ::close(fds[0]);
            TRegistryStore store(f.path);
            for (uint32_t generation = first;; ++generation) {
                WriteGeneration(store, generation, kValues);
                // A generation is reported only after its Flush has returned. The loop runs until
                // the kill.
                if (::write(fds[1], &generation, sizeof generation) != sizeof generation) return;
            }
        });
        ASSERT_GT(pid, 0);
        ::close(fds[1]);
        uint32_t saved = 0;
        // Once the first report arrives, the child has finished one save and is inside the next.
        ASSERT_TRUE(ReadExactly(fds[0], &saved, sizeof saved)); // the child is saving now
        ::usleep(useconds_t(rng() % 20000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // Drains the reports written before the kill. The last one is the newest finished save.
        for (uint32_t g = 0; ReadExactly(fds[0], &g, sizeof g);) saved = g;
        ::close(fds[0]);

        // The file holds one whole generation: the last one reported, or the one whose rename
        // happened just before the kill.
        TRegistryStore check(f.path);
        ASSERT_TRUE(check.LoadProblems().isEmpty())
            << check.LoadProblems().join('\n').toStdString();
        TRegistry reg(KEY_READ, check);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\Big", false));
        const uint32_t generation = uint32_t(reg.ReadInteger("Generation"));
        EXPECT_TRUE(generation == saved || generation == saved + 1)
            << generation << " vs " << saved;
        // All values plus Generation must be present, and each value must carry that same
        // generation.
        EXPECT_EQ(reg.GetValueNames().size(), kValues + 1);
        for (int i = 0; i < kValues; ++i)
            ASSERT_EQ(reg.ReadString(QStringLiteral("v%1").arg(i)), BigValue(generation, i)) << i;
        EXPECT_EQ(FileMode(f.path), 0600u);
        onFile = generation;
    }
}

TEST(RegistryProcess, ProcessesWritingAtOnceLoseNoValue) {
    StoreFile f;
    constexpr int kChildren = 3;
    constexpr int kPerChild = 60;
    // The go pipe is a start signal: every child blocks reading it until all write ends are
    // closed.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int k = 0; k < kChildren; ++k) {
        children.push_back(RunInChild([&, k] {
            ::close(go[1]);
            char c;
            (void)::read(go[0], &c, 1); // all start when the parent closes its end
            TRegistryStore store(f.path);
            TRegistry reg(KEY_ALL_ACCESS, store);
            reg.SetLazyWrite(k != 0); // child 0 saves at every write, the others now and then
            if (!reg.OpenKey("Software\\Quellbrook\\Race", true)) throw ERegistryException("open");
            for (int i = 0; i < kPerChild; ++i) {
                // Each child writes names of its own and overwrites the one Shared value.
                reg.WriteInteger(QStringLiteral("c%1-%2").arg(k).arg(i), i);
                reg.WriteInteger("Shared", k);
                // Children other than 0 flush every fifth write, at i = 4, 9, 14 and so on.
                if (k != 0 && i % 5 == 4) reg.Flush();
                // Halfway through, a second writer on the same store adds this child's subkey.
                if (i == kPerChild / 2) {
                    TRegistry sub(KEY_ALL_ACCESS, store);
                    sub.OpenKey(QStringLiteral("\\Software\\Quellbrook\\Race\\Child%1").arg(k),
                                true);
                    sub.WriteString("Name", QString::number(k));
                }
            }
        }));
        ASSERT_GT(children.back(), 0);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    TRegistryStore check(f.path);
    TRegistry reg(KEY_READ, check);
    ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\Race", false));
    for (int k = 0; k < kChildren; ++k) {
        for (int i = 0; i < kPerChild; ++i)
            EXPECT_EQ(reg.ReadInteger(QStringLiteral("c%1-%2").arg(k).arg(i)), i) << k << ' ' << i;
        EXPECT_TRUE(reg.KeyExists(QStringLiteral("Child%1").arg(k))) << k;
    }
    // Shared holds whichever child saved it last, so only its presence is checked.
    EXPECT_GE(reg.ReadInteger("Shared"), 0);
    // 3 × 60 own values plus Shared give 181 names.
    EXPECT_EQ(reg.GetValueNames().size(), kChildren * kPerChild + 1);
    // No save left its temporary file behind.
    EXPECT_FALSE(QFile::exists(f.path + ".tmp"));
}

TEST(RegistryThreaded, ThreadsOfOneProcessLoseNoValue) {
    StoreFile f;
    TRegistryStore store(f.path);
    TRegistry shared(KEY_ALL_ACCESS, store); // one open key written from every thread
    ASSERT_TRUE(shared.OpenKey("Software\\Quellbrook\\Stats", true));
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            TRegistry reg(KEY_ALL_ACCESS, store);
            // Even-numbered threads write lazily, and odd-numbered ones save at every write.
            reg.SetLazyWrite(t % 2 == 0);
            reg.OpenKey(QStringLiteral("\\Software\\Quellbrook\\T%1").arg(t), true);
            for (int i = 0; i < kPerThread; ++i) {
                reg.WriteInteger(QStringLiteral("v%1").arg(i), i);
                shared.WriteInteger(QStringLiteral("t%1-%2").arg(t).arg(i), i);
                // Listing names now and then mixes reads with the writes of the other threads.
                if (i % 10 == 0) reg.GetValueNames();
            }
        });
    }
    for (std::thread &t : threads) t.join();
    // One flush of the shared writer saves what every thread wrote through it.
    shared.Flush();
    TRegistryStore check(f.path);
    TRegistry reg(KEY_READ, check);
    ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook\\Stats", false));
    // 4 × 50 = 200 values, one for each thread and index.
    EXPECT_EQ(reg.GetValueNames().size(), kThreads * kPerThread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Quellbrook\\T%1").arg(t), false));
        EXPECT_EQ(reg.GetValueNames().size(), kPerThread);
        EXPECT_EQ(reg.ReadInteger("v49"), 49);
    }
}

namespace {

// For example, 2 levels give the section [HKEY_CURRENT_USER\a\a], holding one dword named v.
QByteArray DeepSection(int levels, const QByteArray &name = "a") {
    QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER";
    for (int i = 0; i < levels; ++i) text += '\\' + name;
    return text + "]\n\"v\"=dword:00000001\n";
}

} // namespace

// Key depth is bounded on read and on write, the file is written without recursion, and what
// is written stays about the size of what was read (no section per empty parent key), so a
// deep store neither crashes every exit nor grows into a file the store refuses.
TEST(Registry, DeepKeysAreBoundedAndSavedWithoutRecursion) {
    struct Case {
        int levels;
        QByteArray name;
        bool loads;
    };
    // 50000 and 513 levels exceed the limit of 512 and must be reported. 512 levels of
    // 255-character names must load, even though the header is over 131000 bytes long.
    const Case cases[] = {
        {50000, "a", false}, {513, "a", false}, {512, QByteArray(255, 'k'), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.levels);
        StoreFile f;
        const QByteArray input = DeepSection(c.levels, c.name);
        qbtest::WriteFile(f.path, input);
        // Loading and saving run in a child with a time limit, so a stack overflow or a hang fails
        // only this case. Each failed check returns its own code.
        EXPECT_EQ(qbtest::RunInChild(
                      [&] {
                          TRegistryStore store(f.path);
                          const QStringList problems = store.LoadProblems();
                          if (c.loads != problems.isEmpty()) return 1;
                          if (!c.loads && !problems.join('\n').contains("deeper than 512"))
                              return 2;
                          TRegistry reg(KEY_ALL_ACCESS, store);
                          if (!reg.OpenKey("Software\\Quellbrook", true)) return 3;
                          reg.WriteInteger("saved", 1);
                          store.Flush();
                          return 0;
                      },
                      60),
                  0);
        const QByteArray written = qbtest::ReadFile(f.path);
        // The save adds no section per empty parent key, so the written file stays within 4096
        // bytes of the input.
        EXPECT_LT(written.size(), input.size() + 4096);
        TRegistryStore again(f.path);
        EXPECT_TRUE(again.LoadProblems().isEmpty())
            << again.LoadProblems().join('\n').toStdString();
        // Exporting what was loaded gives back the file's bytes exactly.
        EXPECT_EQ(again.ExportText().toUtf8(), written);
        if (c.loads) {
            EXPECT_TRUE(again.ExportText().contains("\"v\"=dword:00000001"));
        }
    }

    // Keys are made no deeper through the API either.
    StoreFile f;
    TRegistryStore store(f.path);
    TRegistry reg(KEY_ALL_ACCESS, store);
    QStringList parts;
    for (int i = 0; i < 512; ++i) parts << "k";
    // 512 components reach the limit and are allowed; one more level below them is refused.
    EXPECT_TRUE(reg.OpenKey('\\' + parts.join('\\'), true));
    EXPECT_FALSE(reg.OpenKey("deeper", true));
    reg.CloseKey();
    EXPECT_FALSE(reg.KeyExists('\\' + parts.join('\\') + "\\k"));
}

// Every damage gets its own copy, the last five are kept (newest in ".bad"), and the same damage
// found again is not copied twice. Bytes that are not UTF-8 count as damage: they load as U+FFFD.
TEST(Registry, DamagedCopiesAreNumberedAndBounded) {
    StoreFile f;
    // Writes a file with one junk line that depends on n, loads it with one problem, and saves.
    // Each n therefore produces a new damaged copy.
    auto damage = [&](int n) {
        const QByteArray bytes = "Windows Registry Editor Version 5.00\n\n"
                                 "[HKEY_CURRENT_USER\\Software\\Quellbrook]\n"
                                 "junk " +
                                 QByteArray::number(n) + "\n";
        qbtest::WriteFile(f.path, bytes);
        TRegistryStore store(f.path);
        EXPECT_EQ(store.LoadProblems().size(), 1);
        TRegistry reg(KEY_ALL_ACCESS, store);
        EXPECT_TRUE(reg.OpenKey("Software\\Quellbrook", true));
        reg.WriteInteger("n", n);
        reg.Flush();
        return bytes;
    };
    QList<QByteArray> kept;
    // Prepending leaves the newest damage, n = 7, at index 0.
    for (int n = 1; n <= 7; ++n) kept.prepend(damage(n));
    // ".bad" holds n = 7, and ".bad.1" to ".bad.4" hold 6 down to 3. The copies of 1 and 2 are
    // gone.
    EXPECT_EQ(qbtest::ReadFile(f.path + ".bad"), kept[0]);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(qbtest::ReadFile(f.path + ".bad." + QString::number(i)), kept[i]) << i;
    EXPECT_FALSE(QFileInfo::exists(f.path + ".bad.5"));
    // The same bytes as the newest copy cause no rotation, so ".bad.1" still holds n = 6.
    damage(7);
    EXPECT_EQ(qbtest::ReadFile(f.path + ".bad.1"), kept[1]);

    const QByteArray latin1 = "Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Quellbrook]\n"
                              "\"Theme\"=\"caf\xe9\"\n";
    qbtest::WriteFile(f.path, latin1);
    TRegistryStore store(f.path);
    ASSERT_EQ(store.LoadProblems().size(), 1);
    EXPECT_TRUE(store.LoadProblems()[0].startsWith("line 4:"));
    {
        TRegistry reg(KEY_ALL_ACCESS, store);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook", false));
        // The value is saved when the writer is destroyed, and the Latin-1 file is copied to
        // ".bad" first.
        reg.WriteInteger("n", 8);
    }
    EXPECT_EQ(qbtest::ReadFile(f.path + ".bad"), latin1);

    // A value reset for its type keeps the file it came from, too.
    TRegistryStore typed(f.path);
    // The file now loads without problems, yet the next save still keeps it as a damaged copy.
    typed.KeepDamagedCopyAtNextSave();
    const QByteArray before = qbtest::ReadFile(f.path);
    {
        TRegistry reg(KEY_ALL_ACCESS, typed);
        ASSERT_TRUE(reg.OpenKey("Software\\Quellbrook", false));
        reg.WriteString("Theme", "reset");
    }
    EXPECT_EQ(qbtest::ReadFile(f.path + ".bad"), before);
}
