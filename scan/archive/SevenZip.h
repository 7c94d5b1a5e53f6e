// Archive access over the 7zz console program: the member list from its technical listing
// ("7zz l -slt") and the extraction of one member ("7zz e"). Runs of the program from all threads
// pass a program-wide semaphore. The listing is outside data: its parser bounds every count and
// length.
#pragma once

#include "scan/ScanSources.h"

#include <QByteArray>

// Parses the output of "7zz l -slt": the blocks after the "----------" line, one per member
// ("Path = ", "Size = ", "Modified = yyyy-mm-dd hh:mm:ss[.fraction]", "Folder = +|-",
// "Attributes = D..."). At most 1,000,000 members and 32,767 characters per path; false when the
// text holds no member section.
bool ParseSevenZipListing(const QByteArray &text, std::vector<TArchiveMember> &members);

class TSevenZipArchives : public IScanArchiveAccess {
public:
    explicit TSevenZipArchives(const QString &program = QStringLiteral("7zz"));
    bool List(const QString &archive, std::vector<TArchiveMember> &members) override;
    int32_t ExtractAndWait(const QString &archive, const QString &memberPath,
                           const QString &outFolder) override;
    // Runs of the program so far (tests use it to see that a cached copy was reused).
    int32_t Runs() const { return runs_.load(); }

private:
    QString program_;
    std::atomic<int32_t> runs_{0};
};

// The access the items use when their scan names none.
TSevenZipArchives &DefaultArchiveAccess();
