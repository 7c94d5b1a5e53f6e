// qbtool is a small front program: it runs the identical-content search itself without loading
// the picture, window or sound libraries, and hands every other command, with its exact
// arguments and exit status, to the whole tool beside it; when that one is missing it says so
// and fails instead of doing nothing.
#include "support/TestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

QByteArray RunTool(const QString &program, const QStringList &args, int *status,
                   const QByteArray &envLine = {}) {
    if (!envLine.isEmpty()) qputenv("LD_DEBUG", envLine);
    int raw = -1;
    const QByteArray out = qbtest::CaptureOutput(program, args, &raw);
    if (!envLine.isEmpty()) qunsetenv("LD_DEBUG");
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

TEST(QbtoolFront, SearchLoadsNoPictureOrWindowLibrary) {
#ifdef QB_SANITIZED
    // Unoptimised sanitizer objects keep references the normal build drops; what the front
    // program loads is a property of the shipped build.
    GTEST_SKIP() << "measured in the normal build";
#endif
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("a/one"), "same content");
    qbtest::WriteFile(dir.file("b/two"), "same content");
    qbtest::WriteFile(dir.file("b/other"), "other content");
    // The loader's list of the files it opens goes to the standard error, which the capture
    // leaves alone; so the list is written to a file of the temporary folder.
    // Both searches: qbtool identical, and qbtool scan in identical mode with a data folder.
    const QStringList commands[] = {
        {"identical", dir.path()},
        {"scan", dir.path(), "--mode", "identical", "--threads", "2", "--data", dir.file("data")}};
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.front().toStdString());
        const QString log = dir.file("loader-" + command.front());
        qputenv("LD_DEBUG_OUTPUT", log.toUtf8());
        int status = -1;
        const QByteArray out = RunTool(qbtest::BuiltProgram("qbtool"), command, &status, "files");
        qunsetenv("LD_DEBUG_OUTPUT");
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(out.contains("/a/one\n")) << out.toStdString();
        EXPECT_TRUE(out.contains("/b/two\n")) << out.toStdString();
        EXPECT_FALSE(out.contains("/b/other")) << out.toStdString();
        QByteArray loaded;
        for (const QString &name :
             QDir(dir.path()).entryList({"loader-" + command.front() + ".*"}, QDir::Files))
            loaded += qbtest::ReadFile(dir.file(name));
        ASSERT_TRUE(loaded.contains("libQt6Core")) << "no loader output";
        for (const char *lib : {"libQt6Gui", "libQt6Widgets", "libQt6Multimedia", "libQt6Network",
                                "libmtp", "libjpeg"})
            EXPECT_FALSE(loaded.contains(lib)) << lib;
    }
}

TEST(QbtoolFront, OtherCommandsRunInTheWholeTool) {
    int status = -1;
    const QByteArray help = RunTool(qbtest::BuiltProgram("qbtool"), {"help"}, &status);
    EXPECT_EQ(status, 0);
    // Commands only the whole tool holds are listed, and so is the search.
    for (const char *command : {"  theme ", "  scan ", "  identical "})
        EXPECT_TRUE(help.contains(command)) << command << "\n" << help.toStdString();
    RunTool(qbtest::BuiltProgram("qbtool"), {"no-such-command"}, &status);
    EXPECT_EQ(status, 2);
}

TEST(QbtoolFront, MissingWholeToolIsAFailure) {
    qbtest::TempDir dir;
    const QString alone = dir.file("qbtool");
    ASSERT_TRUE(QFile::copy(qbtest::BuiltProgram("qbtool"), alone));
    ASSERT_EQ(::chmod(QFile::encodeName(alone).constData(), 0755), 0);
    int status = -1;
    const QByteArray out = RunTool(alone, {"help"}, &status);
    EXPECT_EQ(status, 127);
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
}

} // namespace
