// What tells the file a job compared from a file put under its name later, or rewritten in place
// since: the facts of the physical file at the moment the comparison read it. A job that removes
// or replaces a user's file records them from the descriptor it read, checks them against the
// name just before its step, and against the entry where the step put it just after.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace platform {

struct TFileStamp {
    uint64_t Device = 0, Inode = 0; // st_dev as the system gives it, st_ino
    int64_t Size = -1;              // -1: nothing was read
    int64_t MTimeSec = 0, MTimeNsec = 0;
    int64_t CTimeSec = 0, CTimeNsec = 0;

    bool Known() const { return Size >= 0; }
    // Device, inode, size and modification time equal: the same file with the same content as
    // far as its facts tell. A rename changes the change time, so it is left out.
    bool SameFile(const TFileStamp &o) const;
    // The same file, and nothing was written into it or changed in its record since: the change
    // time too, which no tool can put back.
    bool Unchanged(const TFileStamp &o) const;
    // "device:inode:size:seconds.nanoseconds", the form of FileIdentityText (TempJournal.h).
    QByteArray IdentityText() const;
};

// The facts of an open descriptor, of a path itself (a link is not followed), and of an entry
// of an open folder; false when they cannot be read.
bool StampOfDescriptor(int fd, TFileStamp &stamp);
bool StampOfPath(const QByteArray &path, TFileStamp &stamp);
bool StampAt(int dirFd, const QByteArray &name, TFileStamp &stamp);
// The facts of the file a path leads to (links followed).
bool StampOfTarget(const QByteArray &path, TFileStamp &stamp);

// Whether text is an identity of the form IdentityText writes.
bool IsIdentityText(const QByteArray &text);

// The result code of a file that is not the file the job compared: it stays where it was.
constexpr uint32_t kChangedSinceCompared = 0x7F0B;

// The moments between the steps of a job that removes, moves or replaces a file: its comparison
// read the file (Compared), the step is about to move it (BeforeStep), the step moved it and
// nothing has checked it yet (AfterStep). Only the test build of the program sets a hook; it
// stands there for another program that changes the file at that very moment.
enum class eStepMoment : int { Compared = 1, BeforeStep = 2, AfterStep = 3 };
using TStepHook = void (*)(eStepMoment moment, const QByteArray &path);
void SetStepHookForTests(TStepHook hook);
// Calls the hook, when one is set, with the path the file had before the step.
void StepMoment(eStepMoment moment, const QByteArray &path);

} // namespace platform
