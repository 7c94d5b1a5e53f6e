// Start-up of the program to an interactive main window, beside the start of a bare Qt window
// in the same run. The program starts with a signature database whose file table holds 100,000
// rows (made by a first run and then filled here), in a sandbox HOME of its own, offscreen.
// "Interactive" is the first turn of the event loop after the window was shown (the test
// build's "MainWindow: interactive"). The ratio program / bare window is printed at the end.
//
//   build/bin/bench_main_window_start            (needs build/bin/quellbrook_testhooks)
#include "database/DBLite.h"
#include "database/DBLiteDesc.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

QString gSelf;
QTemporaryDir *gSandbox = nullptr;
double gBareMs = 0, gProgramMs = 0;

QProcessEnvironment SandboxEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = gSandbox->path();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QB_TEST_AUTOCLOSE_MS", "1");
    env.remove("QB_TEST_SHOT");
    return env;
}

// Milliseconds from the start of the process to its "interactive" line; -1 on failure.
double TimeToInteractive(const QString &program, const QStringList &args) {
    QProcess p;
    p.setProcessEnvironment(SandboxEnvironment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    QByteArray err;
    double ms = -1;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() || !err.isEmpty()) {
        if (!p.waitForReadyRead(30000) && p.state() == QProcess::NotRunning) break;
        err += p.readAll();
        if (err.contains("MainWindow: interactive")) {
            ms = clock.nsecsElapsed() / 1e6;
            break;
        }
        if (clock.elapsed() > 60000) break;
    }
    p.waitForFinished(60000);
    return ms;
}

QString Program() {
    return QCoreApplication::applicationDirPath() + "/quellbrook_testhooks";
}

// The first run makes the data folders and the tables; the file table then gets 100,000 rows.
bool PrepareDatabase() {
    if (TimeToInteractive(Program(), {}) < 0) return false;
    const QString db = gSandbox->path() + "/.local/share/Quellbrook/DB";
    if (!QFile::exists(db + "/TF.dbl")) return false;
    auto table = MakeCacheTable(db, "TF");
    table->CreateTable(true);
    table->OpenTable(2);
    std::mt19937_64 random(7);
    uint8_t row[256] = {};
    for (int i = 0; i < 100000; ++i) {
        const uint64_t lo = random(), hi = random();
        std::memcpy(row, &lo, 8);
        std::memcpy(row + 8, &hi, 8);
        table->BeginWrite();
        table->InsertRow(row, 0, false);
        table->EndWrite();
    }
    table->CloseTable();
    return true;
}

void BM_BareQtWindow(benchmark::State &state) {
    for (auto _ : state) {
        const double ms = TimeToInteractive(gSelf, {"--bare-window"});
        if (ms < 0) state.SkipWithError("the bare window did not start");
        state.SetIterationTime(ms / 1000);
        gBareMs = ms;
    }
}
BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProgramToInteractiveWindow(benchmark::State &state) {
    for (auto _ : state) {
        const double ms = TimeToInteractive(Program(), {});
        if (ms < 0) state.SkipWithError("the program did not reach its window");
        state.SetIterationTime(ms / 1000);
        gProgramMs = ms;
    }
    state.counters["vs_bare_window"] = gBareMs > 0 ? gProgramMs / gBareMs : 0;
}
BENCHMARK(BM_ProgramToInteractiveWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    // The peer: an empty Qt window that says when it answers.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--bare-window") == 0) {
            QApplication app(argc, argv);
            QWidget window;
            window.resize(800, 600);
            window.show();
            QTimer::singleShot(0, [] {
                std::fprintf(stderr, "MainWindow: interactive\n");
                std::fflush(stderr);
                QCoreApplication::quit();
            });
            return QApplication::exec();
        }
    QCoreApplication app(argc, argv);
    gSelf = QCoreApplication::applicationFilePath();
    if (!QFile::exists(Program())) {
        std::fprintf(stderr, "needs %s (a build with the tests)\n", qPrintable(Program()));
        return 1;
    }
    QTemporaryDir sandbox;
    gSandbox = &sandbox;
    QDir().mkpath(sandbox.path() + "/run");
    QFile::setPermissions(sandbox.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!PrepareDatabase()) {
        std::fprintf(stderr, "could not prepare the 100,000-row database\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("program to interactive window: %.0f ms; bare Qt window: %.0f ms; ratio %.2f\n",
                gProgramMs, gBareMs, gBareMs > 0 ? gProgramMs / gBareMs : 0.0);
    benchmark::Shutdown();
    return 0;
}
