// Keys as a person presses them: the real program on a virtual X screen of its own, driven by
// xdotool, whose key presses and releases reach it through the X server in the order and at the
// speed of a typist (a chord's keys released in any order). The Search page's shortcuts act on
// the press (Ctrl+P opens the profiles, Ctrl+U saves the profile in use), and in the location
// tree Space ticks the row that the letters typed just before it reached.
#include "support/ProgramHome.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>

namespace realkeys {

using namespace std::chrono_literals;

// Polls cond every 50 ms until it holds or the limit passes.
bool WaitFor(const std::function<bool()> &cond, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QThread::msleep(50);
    }
    return true;
}

// An X server of the test's own; it picks a free display and says which on its output.
class TScreen {
public:
    bool Start() {
        xvfb_.start(
            QStandardPaths::findExecutable("Xvfb"),
            {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"});
        if (!xvfb_.waitForStarted(10000)) return false;
        QByteArray said;
        WaitFor(
            [&] {
                xvfb_.waitForReadyRead(50);
                said += xvfb_.readAllStandardOutput();
                return said.contains('\n') || xvfb_.state() != QProcess::Running;
            },
            30s);
        bool ok = false;
        const int number = said.trimmed().toInt(&ok);
        if (!ok) return false;
        display_ = QStringLiteral(":%1").arg(number);
        return true;
    }
    ~TScreen() {
        if (xvfb_.state() == QProcess::NotRunning) return;
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(10000)) xvfb_.kill(), xvfb_.waitForFinished(5000);
    }
    const QString &Display() const { return display_; }

private:
    QProcess xvfb_;
    QString display_;
};

class RealKeysProgram : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << "no " << tool;
        if (!QFile::exists(qbtest::BuiltProgram("quellbrook_testhooks")) ||
            !QFile::exists(qbtest::BuiltProgram("qbtool")))
            GTEST_SKIP() << "program not built";
        home_ = box_.file("home");
        for (const char *f : {"Documents", "Pictures", ".config", ".local/share", ".cache"})
            ASSERT_TRUE(QDir().mkpath(home_ + '/' + f));
        ASSERT_TRUE(QDir().mkpath(box_.file("elsewhere")));
        ASSERT_TRUE(screen_.Start()) << "no X server";
    }
    void TearDown() override {
        if (program_.state() != QProcess::NotRunning) {
            program_.terminate();
            if (!program_.waitForFinished(20000)) program_.kill(), program_.waitForFinished(5000);
        }
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = qbtest::ScreenProgramEnvironment(home_);
        env.insert("DISPLAY", screen_.Display());
        return env;
    }
    QString Run(const QString &program, const QStringList &args, int *code = nullptr) const {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(program, args);
        if (!p.waitForFinished(60000)) p.kill(), p.waitForFinished(5000);
        if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // What the user's hands do, through the X server.
    void Xdo(const QStringList &args) const {
        int code = -1;
        Run(QStandardPaths::findExecutable("xdotool"), args, &code);
        EXPECT_EQ(code, 0) << args.join(' ').toStdString();
    }
    QString ShownWindow(const QString &title) const {
        return Run(QStandardPaths::findExecutable("xdotool"),
                   {"search", "--onlyvisible", "--name", '^' + title + '$'})
            .trimmed();
    }
    bool WindowShown(const QString &title) const { return !ShownWindow(title).isEmpty(); }
    // Escape in a dialog; the screen has no window manager, so the keyboard is given to the
    // dialog as one would give it.
    void Escape(const QString &title) const {
        const QString id = ShownWindow(title).section('\n', 0, 0);
        ASSERT_FALSE(id.isEmpty()) << title.toStdString();
        Xdo({"windowfocus", id});
        Xdo({"key", "Escape"});
    }
    // The folders the profile keeps, as the developer tool shows them.
    QString Profile(const QString &name) const {
        return Run(qbtest::BuiltProgram("qbtool"), {"profile", "show", name});
    }

    qbtest::TempDir box_;
    QString home_;
    TScreen screen_;
    QProcess program_;
};

TEST_F(RealKeysProgram, ShortcutsAndTheTreesSpaceActAtATypistsSpeed) {
    // The profile every start loads, with its folders.
    int code = -1;
    Run(qbtest::BuiltProgram("qbtool"),
        {"profile", "save", "Keys", box_.file("elsewhere"), "--mode", "identical", "--default"},
        &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(Profile("Keys").contains('>' + box_.file("elsewhere")));

    const QString places = box_.file("places.txt");
    QProcessEnvironment env = Environment();
    env.insert("QB_TEST_PLACES", places + ":sbDirs");
    program_.setProcessEnvironment(env);
    program_.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(places); }, 60s)) << "no window";
    const QList<QByteArray> tree = qbtest::ReadFile(places).trimmed().split(' ');
    ASSERT_EQ(tree.size(), 5) << "no location tree";
    const int x = tree[1].toInt(), y = tree[2].toInt(), width = tree[3].toInt(),
              height = tree[4].toInt();
    ASSERT_GT(height, 100);
    const QString title = QStringLiteral("Manage profiles");

    // Right after the start, the pointer over the window and nothing clicked: a quick chord.
    Xdo({"mousemove", QString::number(x + width / 2), QString::number(y + height - 20)});
    Xdo({"key", "ctrl+p"});
    EXPECT_TRUE(WaitFor([&] { return WindowShown(title); }, 15s)) << "Ctrl+P opened nothing";
    Escape(title);
    ASSERT_TRUE(WaitFor([&] { return !WindowShown(title); }, 15s));

    // A click into the tree below its rows, then the home's first letters and Space, typed
    // quickly; Ctrl+U keeps the ticks in the profile in use.
    Xdo({"click", "1"});
    Xdo({"type", "--delay", "40", "ho "});
    Xdo({"key", "ctrl+u"});
    EXPECT_TRUE(WaitFor([&] { return Profile("Keys").contains('>' + home_ + '\n'); }, 15s))
        << Profile("Keys").toStdString();

    // Space again unticks the home; then slower, as a person looking for the keys, Pictures.
    Xdo({"key", "space"});
    Xdo({"type", "--delay", "250", "pi "});
    Xdo({"key", "--delay", "250", "ctrl+u"});
    EXPECT_TRUE(WaitFor(
        [&] {
            const QString kept = Profile("Keys");
            return kept.contains('>' + home_ + "/Pictures\n") && !kept.contains('>' + home_ + '\n');
        },
        15s))
        << Profile("Keys").toStdString();

    // Ctrl+P again with the focus in the tree, its keys held longer.
    Xdo({"key", "--delay", "300", "ctrl+p"});
    EXPECT_TRUE(WaitFor([&] { return WindowShown(title); }, 15s)) << "Ctrl+P opened nothing";
    Escape(title);
    EXPECT_TRUE(WaitFor([&] { return !WindowShown(title); }, 15s));

    program_.terminate();
    EXPECT_TRUE(program_.waitForFinished(30000)) << "the program did not end on SIGTERM";
}

} // namespace realkeys
