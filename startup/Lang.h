// Interface texts by numeric id. One program-wide TLangResources lists the language table files
// of the language folder ("Lang" + code + "x32.lang", see LangTable.h), holds the loaded one and
// answers every look-up, falling back to the built-in English table as its source mode says.
// Created by the start-up (PrepareLang), freed at the main window's end; every text the user
// sees goes through GetLangString and its variants.
//
// Each table is decoded with its own code page: the built-in table with its text 8 (1252), a
// table file with its own text 8 (or, without one, the process's conversion code page). Scanning
// the folder never changes the conversion code page.
#pragma once

#include "settings/SettingsRules.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TLangTable;

// Shows a start-up message: kind 0 Warning, 1 Error (the message dialog's kinds). The start-up
// passes the message dialog; without one the message is only logged.
using TShowMessage = std::function<void(int kind, const QString &text)>;

// The settings PrepareLang reads and may change ("Misc" LangDll and LangSource_F, and DbgCode).
struct TLangSettings {
    QString LangDll;          // language code of the table to load ("LangFR"); follows a substitute
    int32_t LangSource_F = 4; // source mode
    int32_t DbgCode = 0;      // 1638 shows missing ids as "?id?"
};

class TLangResources {
public:
    static constexpr int kMaxSource = 4;

    TLangResources(const QString &langFolder, const QString &appTag);
    ~TLangResources();
    TLangResources(const TLangResources &) = delete;
    TLangResources &operator=(const TLangResources &) = delete;

    // Mode 1 gives "<id>"; otherwise the text (arguments filled) or, when missing, "?id?" with
    // ShowMissingIds set, else an empty text.
    QString Lookup(int id, const QStringList *args = nullptr) const;
    // Reads one id from the tables of the current mode, decoded; false when they lack it.
    bool LoadText(int id, QString &text) const;
    // Replaces "%i%" by argument i for i = 0, 1, ... in order; a later pass also sees what an
    // earlier one inserted. Placeholders without an argument stay.
    static void SubstituteArgs(QString &text, const QStringList &args);
    // Mode 1 always; 2 with a table loaded; 3 with a valid built-in table; 4 with either.
    bool SetSource(int mode);
    int Source() const { return Source_.load(); }
    bool IsOwnTableValid() const;
    // True when the loaded table (the built-in one when none is loaded) holds a non-empty text.
    bool HasText(int id) const;

    void ScanFolder();
    // The language name of a table file; empty (with a Warning record) for a file that is not a
    // valid table of this application.
    QString RetriveLangName(const QString &path) const;
    bool LoadDll(int index);
    int SelectByFileName(const QString &fileName);

    int GetCount() const;
    QString GetName(int index) const;
    int GetCurrentIndex() const;
    QString GetCurrentName() const;
    int GetPrimaryLanguage() const { return PrimaryLanguage_.load(); }
    const QString &LangFolder() const { return LangFolder_; }
    const QString &AppTag() const { return AppTag_; }

    std::atomic<bool> ShowMissingIds{false};

private:
    struct TLoaded;
    struct TEntry {
        QString name;
        QString fileName;
    };
    std::shared_ptr<const TLoaded> CurrentLibrary() const;

    const QString LangFolder_;
    const QString AppTag_;
    mutable std::mutex Mutex_; // guards Library_, Languages_ and CurrentIndex_
    std::shared_ptr<const TLoaded> Library_;
    int CurrentIndex_ = -1;
    std::vector<TEntry> Languages_;
    std::atomic<int> Source_{0};
    std::atomic<int> PrimaryLanguage_{0};
};

// The program-wide object; null before PrepareLang and after the main window's end.
extern std::atomic<TLangResources *> gLangResources;

// The process's conversion code page for tables that name none; set by LoadDll.
int GetLangConversionCodePage();

QString GetLangString(int id);
QString GetLangStringArg(int id, const QString &a);
QString GetLangStringArgs(int id, const QString &a, const QString &b);
QString GetLangStringArgList(int id, const QStringList &args);
int32_t GetLangInt(int id, int32_t defaultValue);
// Why the system refused an operation, for a code of platform/ErrorCodes.h (a Windows code or a
// customer-bit errno), in the interface's language: the reasons a user meets most (a missing
// file, access denied, a full disk, too many open files, a read-only file system, a file in use,
// an input/output error) from the table, in Linux words where the Windows text would mislead;
// any other code, and every code while no table is open, the English text of WinErrorText.
QString SystemErrorReason(uint32_t code);
QString GetOrientationText(int code);
bool LoadLangText(int id);

// The user's interface language is platform::UserUILanguageId; its table code is
// GetLangCodeForLanguageId and the LangDll default DefaultLangDll (settings/SettingsRules.h).
// The message shown when another instance runs, in the user's interface language; fixed texts,
// since no table is open yet.
QString GetAlreadyRunningText();
QString GetAlreadyRunningTextFor(int primaryLanguageId);

// The language folder: workingFolder + "/Exe/13.003/Lang/x32".
QString GetLangFolder(const QString &workingFolder);
// The language package: installFolder + "/Lang_x32.lib".
QString GetLangLibPath(const QString &installFolder);

// Start-up step: creates gLangResources for langFolder (nothing when it exists), loads the table
// named by settings.LangDll (or the first by name, which LangDll then follows, with one
// Warning), sets the source mode and ShowMissingIds, and logs the loaded language.
void PrepareLang(TLangSettings &settings, const QString &langFolder,
                 const TShowMessage &showMessage = {});
// The same with the program's settings: reads Misc LangDll and LangSource_F and DbgCode from
// GlobalSettings and stores LangDll back when a substitute table was loaded.
void PrepareLang(const QString &langFolder, const TShowMessage &showMessage = {});
// Frees gLangResources (the main window's end); look-ups give empty texts afterwards.
void FreeLang();
