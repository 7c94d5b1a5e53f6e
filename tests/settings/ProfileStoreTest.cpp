// The profile store without widgets: the locations text, the list order and the default, the
// dialog's refusals, and deleting the default.
#include "settings/ProfileStore.h"

#include "platform/FileNames.h"
#include "platform/Registry.h"
#include "settings/RegistryRoot.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace profiles;

namespace {

class ProfileStore : public ::testing::Test {
protected:
    void SetUp() override {
        platform::TRegistry reg(platform::KEY_ALL_ACCESS);
        reg.DeleteKey(QStringLiteral("\\Software"));
    }
    static void Make(const QString &name, int mode = 0) {
        TProfileCore core;
        core.ScanMode = mode;
        WriteProfileCore(name, core);
        WriteLoadDirs(name, false);
    }
};

TEST_F(ProfileStore, LocationLinesRoundTripAndReadEveryLineBreak) {
    // A name that is not UTF-8 stays its own bytes through the text and back.
    const QString odd = platform::NameFromBytes(QByteArray("/data/a\xff b"));
    const QList<TScanPath> paths = {{"/home/u/Pictures", true}, {"/srv/share", false}, {odd, true},
                                    {"/x>y|z", false}};
    const QString text = FormatLoadPathsList(paths);
    EXPECT_EQ(text, ">/home/u/Pictures\r\n|/srv/share\r\n>" + odd + "\r\n|/x>y|z\r\n");
    EXPECT_EQ(ParseLoadPathsList(text), paths);
    EXPECT_EQ(FormatLoadPathsList({}), QString());

    struct Case {
        const char *text;
        QList<TScanPath> want;
    } cases[] = {
        {"", {}},
        {">/a", {{"/a", true}}},
        {">/a\r\n|/b\r\n", {{"/a", true}, {"/b", false}}},
        {">/a\n|/b\n", {{"/a", true}, {"/b", false}}},
        {">/a\r|/b\r", {{"/a", true}, {"/b", false}}},
        {">/a\r\n\r\n|/b", {{"/a", true}, {"/b", false}}},
        {"x/a\r\n", {{"/a", false}}}, // any other sign: the folder's own files
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseLoadPathsList(QString::fromLatin1(c.text)), c.want) << c.text;

    // Stored and read back through the store, as a profile that restores its locations.
    TProfileCore core;
    core.ScanMode = 1;
    core.Images = true;
    core.Sensibility = 5;
    core.Paths = paths;
    WriteProfileCore("P", core);
    WriteLoadDirs("P", true);
    bool loadDirs = false;
    const auto back = ReadProfileCore("P", &loadDirs);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(loadDirs);
    EXPECT_EQ(*back, core);
    platform::TRegistry reg(platform::KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\" + ProfileKeyPath("P")));
    EXPECT_EQ(reg.GetValueType("LoadPathsList"), int64_t(platform::REG_SZ));
    EXPECT_EQ(reg.ReadString("LoadPathsList"), text);
    for (const char *v : {"ScanMode", "sbImages", "sbVideos", "sbAudios", "tbSensibility",
                          "DisplayGroupsWith1Item", "LoadDirs"})
        EXPECT_EQ(reg.GetValueType(v), int64_t(platform::REG_DWORD)) << v;
}

TEST_F(ProfileStore, MissingProfileOrValueReadsAsNothing) {
    EXPECT_FALSE(ReadProfileCore("Missing").has_value());
    EXPECT_FALSE(ReadLoadDirs("Missing").has_value());
    TProfileCore core;
    WriteProfileCore("NoLoadDirs", core);
    bool loadDirs = true;
    EXPECT_FALSE(ReadProfileCore("NoLoadDirs", &loadDirs).has_value());
    // A value of another type is no value.
    Make("Typed");
    {
        platform::TRegistry reg;
        reg.OpenKey("\\" + ProfileKeyPath("Typed"), false);
        reg.WriteString("ScanMode", "1");
    }
    EXPECT_FALSE(ReadProfileCore("Typed", &loadDirs).has_value());
    // An empty name never writes the "Profiles" key itself.
    WriteProfileCore(QString(), core);
    EXPECT_TRUE(GetProfileNames().size() == 2);
}

TEST_F(ProfileStore, ListOrderDefaultAndCaptions) {
    for (const char *n : {"beta", "Alpha", "gamma", "Delta"}) Make(n);
    EXPECT_EQ(GetProfileNames(), QStringList({"Alpha", "beta", "Delta", "gamma"}));
    EXPECT_EQ(GetFirstProfileName(), "Alpha");
    // No stored default, or one naming nothing: the first profile; letter case as the list.
    EXPECT_EQ(GetDefaultProfileName(false), QString());
    EXPECT_EQ(GetDefaultProfileName(true), "Alpha");
    SetDefaultProfile("Gone");
    EXPECT_EQ(GetDefaultProfileName(true), "Alpha");
    SetDefaultProfile("DELTA");
    EXPECT_EQ(GetDefaultProfileName(true), "DELTA");
    EXPECT_TRUE(ProfileExists("Delta"));
    EXPECT_FALSE(ProfileExists("DELTA"));

    struct Caption {
        const char *name;
        int index;
        const char *caption;
    } captions[] = {{"A", 0, "A   [Ctrl+0]"}, {"B b", 9, "B b   [Ctrl+9]"}, {"K", 10, "K"}};
    for (const Caption &c : captions) {
        EXPECT_EQ(ProfileCaption(c.name, c.index), QString(c.caption));
        EXPECT_EQ(StripProfileShortcut(c.caption), QString(c.name));
    }
    EXPECT_EQ(StripProfileShortcut("Plain  "), "Plain  ");
}

TEST_F(ProfileStore, DialogRefusalsAndDeletingTheDefault) {
    Make("Only");
    // One name in the list: refused whatever the name, a known one or not.
    EXPECT_EQ(DeleteVerdict("Only", 1), TProfileVerdict::LastOneRemains);
    EXPECT_EQ(DeleteVerdict("Unknown", 1), TProfileVerdict::LastOneRemains);
    EXPECT_EQ(VerdictTextId(DeleteVerdict("Only", 1)), 12034);
    Make("Second");
    EXPECT_EQ(DeleteVerdict("Unknown", 2), TProfileVerdict::DoesNotExist);
    EXPECT_EQ(VerdictTextId(TProfileVerdict::DoesNotExist), 12028);
    EXPECT_EQ(DeleteVerdict("Second", 2), TProfileVerdict::Go);
    EXPECT_EQ(CreateVerdict("Only"), TProfileVerdict::AlreadyExists);
    EXPECT_EQ(CreateVerdict("ONLY"), TProfileVerdict::AlreadyExists); // would write into "Only"
    EXPECT_EQ(CreateVerdict("  "), TProfileVerdict::EmptyName);
    EXPECT_EQ(UpdateVerdict(""), TProfileVerdict::EmptyName);
    // A separator would make the name a path of keys below "Profiles".
    for (const char *bad : {"a\\b", "a/b", "\\", "/"}) {
        EXPECT_EQ(CreateVerdict(bad), TProfileVerdict::BadName) << bad;
        EXPECT_EQ(UpdateVerdict(bad), TProfileVerdict::BadName) << bad;
    }
    EXPECT_EQ(CreateVerdict("Third"), TProfileVerdict::Go);

    SetDefaultProfile("Second");
    EXPECT_TRUE(DeleteProfile("Second"));
    EXPECT_EQ(GetProfileNames(), QStringList({"Only"}));
    EXPECT_EQ(GetDefaultProfileName(false), "Only");
    EXPECT_FALSE(DeleteProfile("Nothing"));
    EXPECT_TRUE(DeleteProfileKey(QString())); // refused: never the whole list
    EXPECT_EQ(GetProfileNames(), QStringList({"Only"}));
}

} // namespace
