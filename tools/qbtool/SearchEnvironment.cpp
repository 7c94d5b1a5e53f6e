#include "SearchEnvironment.h"

#include "Command.h"

#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "startup/Folders.h"

#include <QDir>

namespace qbtool {

SearchEnvironment::SearchEnvironment() = default;

SearchEnvironment::~SearchEnvironment() {
    if (db_) {
        db_->UnregisterThread();
        DbLite = nullptr;
        db_.reset();
    }
    if (logs_) {
        gLogs = nullptr;
        logs_.reset();
    }
    if (cards_) {
        gExtIdCards = nullptr;
        cards_.reset();
    }
}

bool SearchEnvironment::Open(const char *command, const QString &work, int logLevel) {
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
    if (work.isEmpty()) return true;
    QDir().mkpath(work + "/DB");
    QDir().mkpath(work + "/DB_BCK");
    logs_ = std::make_unique<TLogs>(logLevel, false, work);
    gLogs = logs_.get();
    auto db = std::make_unique<TDBLiteDatabase>(work + "/DB");
    if (db->Open(0, false) != oeSuccess || db->WaitOpened() != 0) {
        err() << "qbtool " << command << ": the database in " << work << " did not open\n";
        return false;
    }
    db_ = std::move(db);
    DbLite = db_.get();
    db_->RegisterThread();
    return true;
}

} // namespace qbtool
