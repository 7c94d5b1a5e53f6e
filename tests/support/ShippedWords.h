// The words a user of another language meets in the real main window: every language table the
// program ships, and the location tree's system disk as the program itself names a mount on "/".
#pragma once

#include "mainwindow/MainWindowHarness.h"
#include "sources/Places.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <vector>

namespace qbtest {

// Every shipped table, as the language package installs them; the window starts in the one named.
inline void InstallShippedTables(MainWindowHarness &m, const QString &table) {
    const QDir built(BuiltLangFolder());
    for (const QString &name : built.entryList({"*.lang"}, QDir::Files))
        QFile::copy(built.filePath(name), m.dir.file("lang/" + name));
    m.lang->ScanFolder();
    m.lang->SelectByFileName(table);
}

// The location tree's one drive: an ext4 mount on "/", named by the program's own naming of local
// disks (the harness's default drive carries a caption fixed by the test instead).
inline void SystemDiskFromTheMounts() {
    MainHooks().DiskViewEnvironment = [](TfMain &, TDiskViewEnvironment &env) {
        env.Drives = [] {
            platform::MountEntry root;
            root.MountPoint = "/";
            root.FileSystem = "ext4";
            root.Source = "/dev/sda2";
            TDriveFacts facts;
            facts.Readable = [](const QString &) { return true; };
            facts.Removable = [](const platform::MountEntry &) { return false; };
            return LocalDisks({root}, facts);
        };
        env.LibraryFolders = [] { return std::vector<TPlace>(); };
        env.CloudFolders = [](bool) { return std::vector<TPlace>(); };
    };
}

} // namespace qbtest
