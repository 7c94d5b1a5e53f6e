#include "SearchEnvironment.h"

#include "Command.h"

#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "platform/Registry.h"
#include "platform/TimeSteps.h"
#include "settings/GlobalSettings.h"
#include "startup/Folders.h"

#include <QDir>

namespace qbtool {

SearchEnvironment::SearchEnvironment() = default;

SearchEnvironment::~SearchEnvironment() {
    CloseDatabase();
    if (logCloser_.joinable()) logCloser_.join();
    if (logs_) {
        gLogs = nullptr;
        logs_.reset();
        platform::NoteTimeStep("log closed");
    }
    if (cards_) {
        gExtIdCards = nullptr;
        cards_.reset();
    }
}

void SearchEnvironment::CloseDatabase() {
    if (!db_) return;
    if (published_) {
        db_->UnregisterThread();
        DbLite = nullptr;
    }
    // A table file another process cut meanwhile: the search took nothing from what it lost,
    // and the table goes with the database (its next opening restores or remakes it). Looked
    // at once published only: the opening's threads are done with the tables then.
    for (const auto &table : db_->Tables)
        if (published_ && table && table->State != 0 && table->Map && table->Map->FindCut())
            err() << "qbtool " << command_ << ": the cache file "
                  << PathText(table->GetTableFilePath())
                  << " was cut by another process during the search; it is dropped and made "
                     "anew\n";
    db_.reset();
    published_ = false;
    platform::NoteTimeStep("database closed");
}

void SearchEnvironment::CloseLogBeside() {
    CloseDatabase();
    if (!logs_) return;
    // Nothing from this thread reaches the log any more; the log waits for a caller still in
    // it as it closes.
    gLogs = nullptr;
    logCloser_ = std::thread([logs = std::move(logs_)]() mutable {
        logs.reset();
        platform::NoteTimeStep("log closed");
    });
}

bool SearchEnvironment::Open(const char *command, const QString &work, int logLevel,
                             bool waitDatabase) {
    RegistryDefaults(true);
    // The program's cache folder, as its start-up makes it: the extension table keeps its
    // answer from the MIME database there, which is otherwise read whole at every search
    // (more than half of a search's time over a small tree).
    QDir().mkpath(GetCacheFolder());
    try {
        cards_ = std::make_unique<TExtIdCards>();
    } catch (const platform::ERegistryException &e) {
        err() << "qbtool " << command << ": " << e.Message() << '\n';
        return false;
    }
    gExtIdCards = cards_.get();
    platform::NoteTimeStep("settings and extension table");
    if (work.isEmpty()) return true;
    QDir().mkpath(work + "/DB");
    QDir().mkpath(work + "/DB_BCK");
    logs_ = std::make_unique<TLogs>(logLevel, false, work);
    gLogs = logs_.get();
    platform::NoteTimeStep("log made");
    auto db = std::make_unique<TDBLiteDatabase>(work + "/DB");
    if (db->Open(0, false) != oeSuccess) {
        err() << "qbtool " << command << ": the database in " << work << " did not open\n";
        return false;
    }
    db_ = std::move(db);
    work_ = work;
    command_ = command;
    platform::NoteTimeStep("database opening");
    return waitDatabase ? PublishDatabase(command, true) : true;
}

bool SearchEnvironment::PublishDatabase(const char *command, bool wait) {
    if (!DatabasePending()) return true;
    const int32_t state = db_->WaitOpened(wait ? -1 : 0);
    if (state == 1 && !wait) return true;
    if (state != 0) {
        err() << "qbtool " << command << ": the database in " << work_ << " did not open\n";
        // Nothing registered: the opening's threads end with the object.
        db_.reset();
        return false;
    }
    DbLite = db_.get();
    db_->RegisterThread();
    published_ = true;
    platform::NoteTimeStep("database published");
    return true;
}

} // namespace qbtool
