// What a search run from the developer command stands on: the file-type cards, and with a data
// folder the log and the signature database of that folder, open and registered for the calling
// thread. Everything is given back, in the reverse order, when the object goes.
#pragma once

#include <QString>

#include <memory>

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
    bool Open(const char *command, const QString &work, int logLevel = 3);

private:
    std::unique_ptr<TExtIdCards> cards_;
    std::unique_ptr<TLogs> logs_;
    std::unique_ptr<TDBLiteDatabase> db_;
};

} // namespace qbtool
