// The real main window in the test process: the services it needs before its creation (the
// settings' defaults, the built-in English texts with a language folder of the test's own, the
// shared pictures, the themes the build draws, a log in a temporary folder) and a location tree
// over a temporary drive instead of the machine's mounts. The log can be read back as records.
#pragma once

#include "core/LogReader.h"
#include "core/Logs.h"
#include "mainwindow/DiskView.h"
#include "mainwindow/Main.h"
#include "settings/GlobalSettings.h"
#include "startup/CommandLine.h"
#include "startup/Lang.h"
#include "support/TestEnv.h"
#include "ui/ImageData.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Themes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <vector>

namespace qbtest {

// The themes folder the build draws (build/themes); empty when it is not there.
inline QString BuiltThemesFolder() {
    const QString built =
        QDir(QCoreApplication::applicationDirPath() + "/../themes").absolutePath();
    return QFileInfo::exists(built + "/QBK Blue/Theme.ini") ? built : QString();
}

// The language tables the build makes (build/lang).
inline QString BuiltLangFolder() {
    return QDir(QCoreApplication::applicationDirPath() + "/../lang").absolutePath();
}
// The tests' own tables (build/testlang), e.g. a French one with a few texts.
inline QString BuiltTestLangFolder() {
    return QDir(QCoreApplication::applicationDirPath() + "/../testlang").absolutePath();
}

class MainWindowHarness {
public:
    // before runs after the services are set and before the window is made (settings, hooks,
    // stored values of a test).
    explicit MainWindowHarness(const QString &theme = QStringLiteral("QBK Blue"),
                               const std::function<void(MainWindowHarness &)> &before = {},
                               const QString &themesFolder = BuiltThemesFolder()) {
        // As in the program, the theme's style sheet comes after the window's widgets exist.
        LoadStyle(QString());
        RegistryDefaults(true);
        GlobalSettings.Misc.Theme = theme;
        CommandLineOptions = TCommandLineOptions();
        if (!dmContainer) dmContainer = std::make_unique<TdmContainer>();
        QDir().mkpath(dir.file("lang"));
        // The English table as the program installs it, so the language list is not empty.
        QFile::copy(BuiltLangFolder() + "/LangENx32.lang", dir.file("lang/LangENx32.lang"));
        lang = std::make_unique<TLangResources>(dir.file("lang"), "<Quellbrook>");
        lang->ScanFolder();
        lang->SelectByFileName("LangENx32.lang");
        lang->SetSource(4);
        // A test program may hold its own texts for every test (a global environment): they
        // come back when the window goes.
        previousLang_ = gLangResources.load();
        gLangResources = lang.get();
        SetThemesFolderOverride(themesFolder);
        QDir().mkpath(dir.file("log"));
        gLogs = new TLogs(2, false, dir.file("log"));
        QDir().mkpath(dir.file("drive"));
        MainHooks() = TMainHooks();
        MainHooks().DiskViewEnvironment = [](TfMain &, TDiskViewEnvironment &env) {
            // The root file system as the one drive: every test folder lies below it.
            env.Drives = [] {
                return std::vector<TPlace>{{tenDriveSystem, "System (/)", "/", 0}};
            };
            env.LibraryFolders = [] { return std::vector<TPlace>(); };
            env.CloudFolders = [](bool) { return std::vector<TPlace>(); };
        };
        if (before) before(*this);
        window = std::make_unique<TfMain>();
    }
    ~MainWindowHarness() {
        window.reset();
        CloseLog();
        MainHooks() = TMainHooks();
        gLangResources = previousLang_;
        SetThemesFolderOverride(QString());
        CommandLineOptions = TCommandLineOptions();
        Theme.ClearValues();
        LoadStyle(QString());
    }
    // Closes the log and returns its records.
    std::vector<TLogRecordText> Records() {
        CloseLog();
        QByteArray bytes;
        QString error;
        if (!ReadLogBytes(dir.file("log/Logs.zip"), bytes, error)) return {};
        return ParseLog(bytes).Records;
    }
    TfMain &W() { return *window; }

    TempDir dir;
    std::unique_ptr<TLangResources> lang;
    std::unique_ptr<TfMain> window;

private:
    TLangResources *previousLang_ = nullptr;
    void CloseLog() {
        if (!gLogs) return;
        TLogs *log = gLogs;
        gLogs = nullptr;
        delete log;
    }
};

} // namespace qbtest
