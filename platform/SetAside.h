// A user's file kept whole under a private name in its own folder (".NAME.qbaside") for the
// moment a job removes it or moves it to another file system: the job compares the file, renames
// it aside, and checks that what now stands under the private name is the file it compared
// before the file goes for good. A file that is not (replaced or rewritten in between) is put
// back under its name. The journal lists the private name meanwhile, so the next start after a
// killed run puts the file back.
#pragma once

#include "platform/FileStamp.h"
#include "platform/TempJournal.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace platform {

// The private name for the file name, made anew with attempt; always a name the program's own
// pattern tells (IsAsideName).
QByteArray AsideName(const QByteArray &name, int attempt);
bool IsAsideName(const QByteArray &name);

class TSetAside {
public:
    TSetAside() = default;
    ~TSetAside();
    TSetAside(const TSetAside &) = delete;
    TSetAside &operator=(const TSetAside &) = delete;

    // Renames path aside when it is still the file of compared (every fact of it, the change
    // time too), then checks the entry under the private name (device, inode, size and
    // modification time) and keptUnchanged, when given (the copy the file was compared with is
    // still the one read). 0: the file is aside; kChangedSinceCompared: it is not the compared
    // file and stands under its name again (or, when its name was taken meanwhile, stays aside
    // and listed for the next start); else the system code of the failure, nothing moved.
    uint32_t Take(const QString &path, const TFileStamp &compared,
                  const std::function<bool()> &keptUnchanged = {});
    // The file aside goes for good: 0 or the system code (it stays aside then, listed).
    uint32_t Remove();
    // The file aside goes back under its name, never over another file: 0, or the system code
    // when it cannot (it stays aside, listed for the next start).
    uint32_t PutBack();

    bool IsAside() const { return aside_; }
    const QString &AsidePath() const { return asidePath_; }

private:
    QString path_, asidePath_;
    TJournalEntry journal_;
    bool aside_ = false;
};

// The next start's part (TempJournal.cpp). A file a killed run left under its private name goes
// back under its name when nothing stands there; a file put there since stays, and the one aside
// takes the next free name "NAME (n).ext" beside it. True when settled, false when its folder is
// out of reach for now.
bool SettleSetAside(const QByteArray &aside, const QByteArray &name);
// A Trash entry of a compared file whose check a kill cut short: when the file that arrived in
// the Trash is not the recorded one, and the .trashinfo names the recorded place, it goes back
// there (never over another file) and its .trashinfo goes. info and file are checked to be a
// pair of one Trash by the caller. True when settled.
bool SettleTrashedFile(const QByteArray &info, const QByteArray &file,
                       const QList<QByteArray> &more, int32_t &removed);

} // namespace platform
