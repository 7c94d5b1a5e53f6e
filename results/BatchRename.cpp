#include "results/BatchRename.h"

#include "core/FileUtils.h"
#include "core/Logs.h"
#include "platform/FileNames.h"
#include "platform/FileRead.h"
#include "platform/FileSystem.h"
#include "platform/TempJournal.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

namespace {

constexpr uint32_t kExists = 183;
constexpr uint32_t kNotSupported = 50;
const QLatin1String kJournalPrefix(".qbrename-");
const QLatin1String kJournalSuffix(".journal");
const QByteArray kJournalHeader("QBRENAME 2\n");
// Plans of older runs: steps without the identities of their files.
const QByteArray kJournalHeaderV1("QBRENAME 1\n");

QString JoinPath(const QString &folder, const QString &name) {
    return folder + u'/' + name;
}

bool Exists(const QString &path) {
    return platform::PathExistsNoFollow(path);
}

QString ItemLogText(const TRenameRow &row) {
    return row.Item ? row.Item->GetLogText(2) : JoinPath(row.Folder, row.FileName);
}

// The moves of one run. Each row has a current name (its file name, or a temporary name inside
// an open cycle) and a target; `holder` maps the current path of every row that still has to
// move away to that row.
class TRenameRun {
public:
    TRenameRun(std::vector<TRenameRow> &rows, const QString &pattern, const TBatchRenameOptions &o)
        : rows_(rows), options_(o), current_(rows.size()), target_(rows.size()),
          moving_(rows.size(), false), onStack_(rows.size(), false) {
        for (size_t i = 0; i < rows.size(); ++i) {
            TRenameRow &r = rows[i];
            current_[i] = r.FileName;
            if (r.State != rsPending) continue;
            target_[i] = MakeNewName(pattern, r);
            const bool system = r.Item && r.Item->IsSystemFile() && !o.RenameSystemFiles;
            const bool local = !r.Item || (!r.Item->DeviceObject() && !r.Item->Archive());
            moving_[i] = !system && local && IsValidRenameTarget(target_[i]) &&
                         target_[i] != r.FileName;
            if (moving_[i]) holder_.insert(JoinPath(r.Folder, r.FileName), int(i));
        }
    }

    TBatchRenameResult Run() {
        for (size_t i = 0; i < rows_.size() && !stopped_; ++i)
            if (rows_[i].State == rsPending && !done(i)) Visit(int(i));
        result_.Stopped = stopped_;
        return result_;
    }

private:
    bool done(size_t i) const { return finished_.contains(int(i)); }

    void Visit(int first) {
        std::vector<int> stack{first};
        onStack_[size_t(first)] = true;
        while (!stack.empty()) {
            const int k = stack.back();
            const size_t uk = size_t(k);
            if (!moving_[uk]) {
                FinishStill(k);
                PopAndCheck(stack);
                if (stopped_) break;
                continue;
            }
            const QString to = JoinPath(rows_[uk].Folder, target_[uk]);
            const int j = holder_.value(to, -1);
            if (j >= 0 && j != k) {
                if (!onStack_[size_t(j)]) {
                    stack.push_back(j);
                    onStack_[size_t(j)] = true;
                    continue;
                }
                // j waits (through the rows above it) for k, and k for j: a cycle.
                if (stack.size() >= 2 && stack[stack.size() - 2] == j && Exchange(j, k)) {
                    stack.pop_back();
                    stack.pop_back();
                    onStack_[uk] = onStack_[size_t(j)] = false;
                    Finished(j);
                    Finished(k);
                    CheckStop();
                    if (stopped_) break;
                    continue;
                }
                OpenCycle(stack, j);
                continue;
            }
            MoveRow(k);
            PopAndCheck(stack);
            if (stopped_) break;
        }
        for (int k : stack) onStack_[size_t(k)] = false;
    }

    void PopAndCheck(std::vector<int> &stack) {
        const int k = stack.back();
        stack.pop_back();
        onStack_[size_t(k)] = false;
        Finished(k);
        CheckStop();
    }

    // A row that does not move: skipped, a name that is not one, unchanged, or on a device.
    void FinishStill(int k) {
        TRenameRow &r = rows_[size_t(k)];
        const QString &name = target_[size_t(k)];
        if (r.Item && r.Item->IsSystemFile() && !options_.RenameSystemFiles) {
            r.State = rsSkipped;
        } else if (!IsValidRenameTarget(name)) {
            // Refused before any call: nothing on disk changes.
            r.ErrorCode = kInvalidRenameName;
            r.State = rsFailed;
        } else if (name == r.FileName) {
            r.NewName = name;
            r.State = rsRenamed;
        } else {
            r.ErrorCode = int32_t(r.Item ? r.Item->Rename(name) : kNotSupported);
            r.State = rsFailed;
        }
    }

    uint32_t RenameFile(int k, const QString &name) {
        TRenameRow &r = rows_[size_t(k)];
        const QString from = JoinPath(r.Folder, current_[size_t(k)]);
        uint32_t rc;
        if (r.Item)
            rc = r.Item->Rename(name);
        else
            rc = IsValidRenameTarget(name)
                     ? platform::RenameNoReplace(from, JoinPath(r.Folder, name))
                     : uint32_t(kInvalidRenameName);
        if (rc == 0) {
            holder_.remove(from);
            current_[size_t(k)] = name;
            Step();
        }
        return rc;
    }

    // Renames row k to its target, or to the first free " (n)" name when the target is taken.
    void MoveRow(int k) {
        TRenameRow &r = rows_[size_t(k)];
        const QString &name = target_[size_t(k)];
        uint32_t rc = RenameFile(k, name);
        if (rc == 0) {
            r.NewName = name;
            r.State = rsRenamed;
        } else if (rc == kExists) {
            // A name that appears between the look-up and the rename is simply looked up again.
            for (int attempt = 0; attempt < 100 && rc == kExists; ++attempt) {
                const QString unique = UniqueFileName(JoinPath(r.Folder, name), false);
                rc = RenameFile(k, unique);
                if (rc == 0) {
                    r.NewName = unique;
                    r.State = rsRenamedAdjusted;
                }
            }
            if (rc != 0) r.State = rsFailed;
        } else {
            r.State = rsFailed;
        }
        r.ErrorCode = int32_t(rc);
        if (rc != 0) holder_.remove(JoinPath(r.Folder, current_[size_t(k)]));
        if (k == cycleRow_) {
            // A temporary name that could take neither its target nor a numbered one goes back.
            if (rc != 0) ReturnFromTemp(k);
            CloseCycle();
        }
    }

    // Two rows that want each other's names swap them in one step.
    bool Exchange(int j, int k) {
        TRenameRow &a = rows_[size_t(j)], &b = rows_[size_t(k)];
        if (!options_.UseExchange || a.Folder != b.Folder) return false;
        const QString pa = JoinPath(a.Folder, current_[size_t(j)]);
        const QString pb = JoinPath(b.Folder, current_[size_t(k)]);
        if (platform::RenameExchange(pa, pb) != 0) return false;
        holder_.remove(pa);
        holder_.remove(pb);
        std::swap(current_[size_t(j)], current_[size_t(k)]);
        for (int x : {j, k}) {
            TRenameRow &r = rows_[size_t(x)];
            if (r.Item) r.Item->SetName(current_[size_t(x)]);
            r.NewName = current_[size_t(x)];
            r.State = rsRenamed;
            r.ErrorCode = 0;
        }
        Step();
        return true;
    }

    // Row j waits for the rows above it in the stack, the top one for j: j moves to a temporary
    // name, after its plan is on disk, and takes its target once the others have moved.
    void OpenCycle(const std::vector<int> &stack, int j) {
        TRenameRow &r = rows_[size_t(j)];
        TRenameJournal plan;
        QString journalPath;
        // The program's own journal names the folder first, so that the next start finishes
        // the cycle of a killed run without waiting for this dialog to be opened there again.
        cycleEntry_ = platform::TJournalEntry(platform::eJournalKind::RenameCycle,
                                              platform::NameToBytes(r.Folder));
        for (int attempt = 0; attempt < 100 && journalPath.isEmpty(); ++attempt) {
            const QString id = QString::number(QRandomGenerator::global()->generate64(), 16);
            plan.Temp = kJournalPrefix + id + QLatin1String(".tmp");
            const QString path = JoinPath(r.Folder, kJournalPrefix + id + kJournalSuffix);
            if (Exists(JoinPath(r.Folder, plan.Temp)) || Exists(path)) continue;
            plan.Steps.clear();
            plan.Identities.clear();
            // Each step with the file it moves, so that the next start moves no other one.
            auto identity = [&](const QString &name) {
                return platform::FileIdentityText(platform::NameToBytes(JoinPath(r.Folder, name)));
            };
            plan.Steps.emplace_back(current_[size_t(j)], plan.Temp);
            plan.Identities.push_back(identity(current_[size_t(j)]));
            for (size_t s = stack.size(); s-- > 0 && stack[s] != j;) {
                plan.Steps.emplace_back(current_[size_t(stack[s])], target_[size_t(stack[s])]);
                plan.Identities.push_back(identity(current_[size_t(stack[s])]));
            }
            plan.Steps.emplace_back(plan.Temp, target_[size_t(j)]);
            plan.Identities.push_back(plan.Identities.front());
            const uint32_t rc =
                platform::WriteNewFile(path, RenameJournalText(plan), /*durable=*/true);
            if (rc == 0) journalPath = path;
            else if (rc != kExists) break;
        }
        uint32_t rc = journalPath.isEmpty() ? uint32_t(kNotSupported) : 0;
        if (rc == 0) {
            Step();
            rc = RenameFile(j, plan.Temp);
        }
        if (rc != 0) {
            // j stays where it is and gives up; the rows waiting for its name take numbered ones.
            if (!journalPath.isEmpty()) platform::DeleteFileNoFollow(journalPath);
            cycleEntry_.Done();
            holder_.remove(JoinPath(r.Folder, current_[size_t(j)]));
            moving_[size_t(j)] = false;
            target_[size_t(j)] = r.FileName;
            failedOpen_.insert(j); // counted as failed when its turn comes
            r.ErrorCode = int32_t(rc);
            return;
        }
        cycleRow_ = j;
        cycleJournal_ = journalPath;
    }

    void ReturnFromTemp(int k) {
        TRenameRow &r = rows_[size_t(k)];
        QString back = r.FileName;
        if (Exists(JoinPath(r.Folder, back))) back = UniqueFileName(JoinPath(r.Folder, back), false);
        if (RenameFile(k, back) == 0 && back != r.FileName) r.NewName = back;
    }

    void CloseCycle() {
        if (!cycleJournal_.isEmpty()) platform::DeleteFileNoFollow(cycleJournal_);
        cycleJournal_.clear();
        cycleEntry_.Done();
        cycleRow_ = -1;
        Step();
    }

    void Step() {
        if (options_.AfterFileStep) options_.AfterFileStep();
    }

    // Counts a row that reached its outcome, reports it and flags a failed item.
    void Finished(int k) {
        TRenameRow &r = rows_[size_t(k)];
        if (failedOpen_.contains(k)) r.State = rsFailed;
        finished_.insert(k);
        TBatchRenameCounts &c = result_.Counts;
        switch (r.State) {
        case rsRenamed: ++c.Renamed; break;
        case rsSkipped: ++c.Skipped; break;
        case rsRenamedAdjusted: ++c.Adjusted; break;
        default:
            r.State = rsFailed;
            ++c.Failed;
            if (r.Item && r.Item->Link) {
                r.Item->Link->ResultCode = uint16_t(uint32_t(r.ErrorCode) & 0xFFFF);
                r.Item->Link->State = 1;
            }
            break;
        }
        result_.Report += BatchRenameReportLine(r);
        ++handled_;
        if (options_.Progress) options_.Progress(handled_);
        if ((handled_ - 1) % 10 == 0) checkpoint_ = true;
    }

    // A stop seen at a checkpoint ends the run there, or, while a cycle is open, as soon as it
    // is closed: no file is left under a temporary name.
    void CheckStop() {
        if (checkpoint_) {
            checkpoint_ = false;
            if (options_.Checkpoint) options_.Checkpoint();
            if (options_.StopRequested && options_.StopRequested->load()) stopPending_ = true;
        }
        if (stopPending_ && cycleRow_ < 0) stopped_ = true;
    }

    std::vector<TRenameRow> &rows_;
    const TBatchRenameOptions &options_;
    std::vector<QString> current_, target_;
    std::vector<bool> moving_, onStack_;
    QHash<QString, int> holder_;
    QSet<int> finished_, failedOpen_;
    TBatchRenameResult result_;
    int32_t handled_ = 0;
    bool checkpoint_ = false, stopped_ = false, stopPending_ = false;
    int cycleRow_ = -1;
    QString cycleJournal_;
    platform::TJournalEntry cycleEntry_;
};

} // namespace

QString BatchRenameReportLine(const TRenameRow &row) {
    switch (row.State) {
    case rsSkipped: return QStringLiteral("\r\nNot renamed:") + ItemLogText(row);
    case rsRenamedAdjusted: return QStringLiteral("\r\nRenamed with (x) !:") + ItemLogText(row);
    case rsFailed:
        return QStringLiteral("\r\nRename failed:") + ItemLogText(row) + QStringLiteral("\tError=0x") +
               QStringLiteral("%1").arg(uint32_t(row.ErrorCode), 8, 16, QLatin1Char('0')).toUpper();
    default: return QString();
    }
}

int32_t CountNameConflicts(const std::vector<TRenameRow> &rows, const QString &pattern,
                           bool renameSystemFiles) {
    // Current paths of the rows that move away: their names are free by the time they are needed.
    QSet<QString> leaving;
    std::vector<QString> names(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRenameRow &r = rows[i];
        names[i] = MakeNewName(pattern, r);
        const bool system = r.Item && r.Item->IsSystemFile() && !renameSystemFiles;
        if (!system && IsValidRenameTarget(names[i]) && names[i] != r.FileName)
            leaving.insert(JoinPath(r.Folder, r.FileName));
    }
    int32_t count = 0;
    QSet<QString> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRenameRow &r = rows[i];
        if (!IsValidRenameTarget(names[i])) continue; // fails on its own, no name is taken
        const QString path = JoinPath(r.Folder, names[i]);
        if (seen.contains(path))
            ++count;
        else
            seen.insert(path);
        if (names[i] != r.FileName && !leaving.contains(path) && Exists(path)) ++count;
    }
    return count;
}

TBatchRenameResult RunBatchRename(std::vector<TRenameRow> &rows, const QString &pattern,
                                  const TBatchRenameOptions &options) {
    if (gLogs)
        gLogs->Log(QStringLiteral("RenameNItems"), __LINE__, QStringLiteral("Rename"),
                   QStringLiteral("Begin batch renaming"), llInfo);
    TRenameRun run(rows, pattern, options);
    TBatchRenameResult result = run.Run();
    if (gLogs)
        gLogs->Log(QStringLiteral("RenameNItems"), __LINE__, QStringLiteral("Rename"),
                   QStringLiteral("End batch renaming"), llInfo, result.Report);
    return result;
}

QByteArray RenameJournalText(const TRenameJournal &journal) {
    const bool identities = journal.Identities.size() == journal.Steps.size();
    QByteArray text = identities ? kJournalHeader : kJournalHeaderV1;
    for (size_t s = 0; s < journal.Steps.size(); ++s) {
        const auto &[from, to] = journal.Steps[s];
        text += platform::NameToBytes(from).toHex() + '\t' + platform::NameToBytes(to).toHex();
        if (identities) text += '\t' + journal.Identities[s];
        text += '\n';
    }
    return text;
}

namespace {

// A file's identity as FileIdentityText writes it: digits, ':' and '.', or nothing.
bool IsIdentityText(const QByteArray &text) {
    if (text.size() > 96) return false;
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != ':' && c != '.') return false;
    return true;
}

} // namespace

bool ParseRenameJournal(const QByteArray &data, TRenameJournal &journal) {
    journal = TRenameJournal();
    const bool identities = data.startsWith(kJournalHeader);
    if ((!identities && !data.startsWith(kJournalHeaderV1)) || !data.endsWith('\n')) return false;
    qsizetype pos = kJournalHeader.size();
    while (pos < data.size()) {
        const qsizetype eol = data.indexOf('\n', pos);
        const QByteArray line = data.mid(pos, eol - pos);
        pos = eol + 1;
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != (identities ? 3 : 2) || f[0].isEmpty()) return false;
        const QByteArray from = QByteArray::fromHex(f[0]);
        const QByteArray to = QByteArray::fromHex(f[1]);
        // fromHex skips what is not a digit: only a clean round trip counts.
        if (from.toHex() != f[0] || to.toHex() != f[1]) return false;
        const QString fr = platform::NameFromBytes(from), t = platform::NameFromBytes(to);
        if (!IsValidRenameTarget(fr) || !IsValidRenameTarget(t)) return false;
        if (identities) {
            if (!IsIdentityText(f[2])) return false;
            journal.Identities.push_back(f[2]);
        }
        journal.Steps.emplace_back(fr, t);
    }
    // The temporary name is where the first step goes and where the last one starts.
    if (journal.Steps.size() < 2) return false;
    journal.Temp = journal.Steps.front().second;
    if (journal.Steps.back().first != journal.Temp || !journal.Temp.startsWith(kJournalPrefix))
        return false;
    return true;
}

namespace {

// The journal's bytes (at most 1 MB); false when it cannot be read.
bool ReadJournal(const QString &path, QByteArray &data) {
    platform::TReadFile file;
    if (!file.Open(path, false, false)) return false;
    const int64_t size = file.Size();
    if (size < 0 || size > (1 << 20)) return false;
    data = QByteArray(qsizetype(size), '\0');
    return size == 0 || file.ReadAt(0, data.data(), size_t(size)) == size;
}

} // namespace

int32_t RecoverInterruptedRenames(const QString &folder) {
    uint32_t error = 0;
    const platform::DirHandle dir = platform::DirHandle::Open(folder, false, &error);
    if (!dir.IsValid()) return 0;
    std::vector<platform::DirEntry> entries;
    dir.ReadAll(entries);
    int32_t found = 0;
    for (const platform::DirEntry &e : entries) {
        if (e.type != platform::EntryType::File || !e.name.startsWith(kJournalPrefix) ||
            !e.name.endsWith(kJournalSuffix))
            continue;
        const QString path = JoinPath(folder, e.name);
        QByteArray data;
        // Only a file that is one of ours (or the start of one) is acted on.
        auto ours = [&data](const QByteArray &header) {
            return data.startsWith(header) || header.startsWith(data);
        };
        if (!ReadJournal(path, data) || !(ours(kJournalHeader) || ours(kJournalHeaderV1)))
            continue;
        ++found;
        // The temporary name shares the journal's id. The journal is complete on disk before
        // anything moves to the temporary name, and removed once its file left it: without that
        // file nothing is left to do, whatever the journal holds (a run killed while writing it
        // included).
        const QString id = e.name.mid(kJournalPrefix.size(),
                                      e.name.size() - kJournalPrefix.size() - kJournalSuffix.size());
        const QString temp = JoinPath(folder, kJournalPrefix + id + QLatin1String(".tmp"));
        if (!Exists(temp)) {
            platform::DeleteFileNoFollow(path);
            continue;
        }
        TRenameJournal plan;
        if (!ParseRenameJournal(data, plan) || JoinPath(folder, plan.Temp) != temp) continue;
        auto isPlanned = [&](const QString &path, size_t step) {
            return platform::HasFileIdentity(platform::NameToBytes(path), plan.Identities[step]);
        };
        const bool identities = !plan.Identities.empty();
        // The file under the temporary name must be the one the plan put there.
        if (identities && !isPlanned(temp, 0)) {
            if (gLogs)
                gLogs->Log(QStringLiteral("RenameNItems"), __LINE__,
                           QStringLiteral("RecoverInterruptedRenames"),
                           QStringLiteral("Interrupted batch renaming left as it is: the file "
                                          "under its temporary name is another one"),
                           llWarning, path);
            continue;
        }
        // Roll the cycle forward: each step whose file is still at its start and whose name is
        // free is done now; a step already done finds its start empty or its name taken, and a
        // file that took a name of the plan since the kill is not the plan's.
        for (size_t s = 1; identities && s + 1 < plan.Steps.size(); ++s) {
            const QString from = JoinPath(folder, plan.Steps[s].first);
            const QString to = JoinPath(folder, plan.Steps[s].second);
            if (isPlanned(from, s) && !Exists(to)) platform::RenameNoReplace(from, to);
        }
        // An older plan names files only: its file comes back, and nothing else moves.
        QString to = JoinPath(folder, identities ? plan.Steps.back().second
                                                 : plan.Steps.front().first);
        if (Exists(to) && identities) to = JoinPath(folder, plan.Steps.front().first);
        if (Exists(to)) to = UniqueFileName(to, true);
        platform::RenameNoReplace(temp, to);
        if (!Exists(temp)) platform::DeleteFileNoFollow(path);
        if (gLogs)
            gLogs->Log(QStringLiteral("RenameNItems"), __LINE__,
                       QStringLiteral("RecoverInterruptedRenames"),
                       QStringLiteral("Interrupted batch renaming finished"), llWarning, path);
    }
    return found;
}
