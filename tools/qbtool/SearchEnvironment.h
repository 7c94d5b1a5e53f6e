// What a search run from the developer command stands on: the file-type cards, and with a data
// folder the log and the signature database of that folder, open and registered for the calling
// thread. Everything is given back, in the reverse order, when the object goes.
#pragma once

#include <QString>

#include <memory>
#include <thread>

class TDBLiteDatabase;
class TExtIdCards;
class TLogs;

namespace qbtool {

class SearchEnvironment {
public:
    SearchEnvironment();
    ~SearchEnvironment();
    SearchEnvironment(const SearchEnvironment &) = delete;
    SearchEnvironment &operator=(const SearchEnvironment &) = delete;

    // Applies the settings' defaults and reads the cards; with a data folder (work not empty)
    // also opens its log at logLevel and its database. False, with the reason written to err(),
    // when the cards cannot be read or the database does not open.
    // waitDatabase false: the database's cache tables go on opening in the background, and
    // DbLite stays unset until PublishDatabase finds the opening ended.
    bool Open(const char *command, const QString &work, int logLevel = 3,
              bool waitDatabase = true);
    // The database of an Open that did not wait, once its opening has ended: set as DbLite with
    // the calling thread registered (true), or false with the reason written to err() when it
    // did not open. wait false: true without a change while the opening still runs. True when
    // there is no database or it is set already.
    bool PublishDatabase(const char *command, bool wait);
    // Whether the database is still to be published.
    bool DatabasePending() const { return db_ && !published_; }
    // Closes the database before the object goes, for a search that reads and writes nothing
    // more in it: its memory (the key index above all) goes back before the search's last steps.
    void CloseDatabase();
    // Closes the database, then the log on a thread of its own, for a search that logs nothing
    // more: the log's archive is packed while the search writes its output, and the object
    // waits for it when it goes.
    void CloseLogBeside();

private:
    QString work_;
    const char *command_ = "";
    bool published_ = false;

    std::unique_ptr<TExtIdCards> cards_;
    std::unique_ptr<TLogs> logs_;
    std::unique_ptr<TDBLiteDatabase> db_;
    std::thread logCloser_;
};

} // namespace qbtool
