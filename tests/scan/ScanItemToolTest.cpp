// qbtool compare, thumb and localcopy with names that are not UTF-8 (given as their bytes, as a
// shell passes them), and the global help naming every media sub-command.
#include "support/TestEnv.h"

#include "platform/FileNames.h"
#include "platform/Process.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the built qbtool with the given arguments, working folder and timeout.
// QT_QPA_PLATFORM=offscreen lets the Qt image code run without a display.
platform::ProcessResult Qbtool(const QStringList &args, const QString &folder = QString(),
                               int timeoutMs = 120000) {
    platform::ProcessOptions o;
    o.program = qbtest::BuiltProgram("qbtool");
    o.args = args;
    o.workingDir = folder;
    o.timeoutMs = timeoutMs;
    o.environment = {QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    return platform::RunProcess(o);
}

// A name whose last byte is not UTF-8, as its bytes.
QString OddName(const char *stem) {
    // The byte 0xFF never occurs in valid UTF-8, so the name can only round-trip if NameFromBytes
    // keeps its bytes.
    return platform::NameFromBytes(QByteArray(stem) + "-\xff.bin");
}

// Written by the name's bytes (QFile would re-encode it).
void WriteNamed(const QString &path, const QByteArray &data) {
    // NameToBytes turns the name back into its original bytes, so the file on disk carries the
    // exact name. A failed ASSERT here returns from this helper only.
    FILE *out = std::fopen(platform::NameToBytes(path).constData(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(data.constData(), 1, size_t(data.size()), out), size_t(data.size()));
    std::fclose(out);
}

TEST(ScanItemTool, CompareThumbAndLocalCopyTakeNamesAsTheirBytes) {
    qbtest::TempDir dir;
    const QString odd = dir.path() + '/' + OddName("x");
    // Removes the file by its bytes when the scope ends, including when an ASSERT leaves the test
    // early.
    struct Unlink {
        QString path;
        ~Unlink() { ::unlink(platform::NameToBytes(path).constData()); }
    } unlinkOdd{odd};
    WriteNamed(odd, "same bytes");
    qbtest::WriteFile(dir.file("plain.bin"), "same bytes");
    // Relative and absolute arguments alike.
    for (const QString &arg : {OddName("x"), odd}) {
        const platform::ProcessResult r = Qbtool({"compare", "plain.bin", arg}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.stdErr.constData();
        EXPECT_TRUE(r.stdOut.contains("same content:    yes")) << r.stdOut.constData();
        // Printed escaped, one name for one file.
        EXPECT_TRUE(r.stdOut.contains("x-\\xff.bin")) << r.stdOut.constData();
    }

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(dir.file("pic.png")));
    const QString oddPicture = dir.path() + '/' + OddName("pic") + ".png";
    struct Unlink unlinkPicture{oddPicture};
    WriteNamed(oddPicture, qbtest::ReadFile(dir.file("pic.png")));
    const platform::ProcessResult thumb = Qbtool({"thumb", oddPicture, "20"});
    EXPECT_EQ(thumb.exitCode, 0) << thumb.stdErr.constData();
    // The reported size is the 40x30 source picture, read through the odd name.
    EXPECT_TRUE(thumb.stdOut.contains("picture   40x30")) << thumb.stdOut.constData();
    // A pipe in a picture's place is refused at once.
    const QString fifo = dir.file("fifo.png");
    // The pipe gets a 20-second timeout. An Exited status with code 1 shows the tool refused the
    // pipe rather than blocking on it until the run was cut off.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const platform::ProcessResult pipe = Qbtool({"thumb", fifo}, QString(), 20000);
    EXPECT_EQ(pipe.status, platform::ProcessStatus::Exited);
    EXPECT_EQ(pipe.exitCode, 1);

    platform::ProcessOptions zip;
    zip.program = "7zz";
    // 7zz builds a zip with an odd name that holds plain.bin, so localcopy must open the archive
    // by its bytes.
    zip.args = {"a", "-bd", "-tzip", dir.path() + '/' + OddName("arc") + ".zip", "plain.bin"};
    zip.workingDir = dir.path();
    ASSERT_TRUE(platform::RunProcess(zip).Succeeded());
    struct Unlink unlinkArchive{dir.path() + '/' + OddName("arc") + ".zip"};
    const platform::ProcessResult copy =
        Qbtool({"localcopy", OddName("arc") + ".zip", "plain.bin"}, dir.path());
    EXPECT_EQ(copy.exitCode, 0) << copy.stdErr.constData();
    EXPECT_TRUE(copy.stdOut.contains("state     1")) << copy.stdOut.constData();
}

TEST(ScanItemTool, HelpNamesEveryMediaSubCommand) {
    const platform::ProcessResult help = Qbtool({"help"});
    ASSERT_EQ(help.exitCode, 0);
    // Each entry is one line of the help's media section; the leading "| " lines are the
    // sub-commands listed under "media info".
    for (const char *sub : {"media info", "| tags FILE", "| audio FILE", "| sample FILE",
                            "| wav FILE", "| frame FILE"})
        EXPECT_TRUE(help.stdOut.contains(sub)) << sub << '\n' << help.stdOut.constData();
}

} // namespace
