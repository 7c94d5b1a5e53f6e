// qbtool crashguard: the crash guard's lists in the settings store (report, scan start and end,
// marking a file being decoded, black-listing, clearing, asking whether a file is excluded).
// qbtool pairkey / forcesim: pair keys of two item keys and the stored forced pairs.
#include "Command.h"

#include "scan/Crashfiles.h"
#include "scan/ForceSimilarity.h"
#include "scan/ScanItem.h"

namespace {

using qbtool::err;
using qbtool::out;

constexpr const char *kUsage =
    "crashguard report [--short] | scan-start PARAMS | scan-end | mark FILE | unmark FILE |\n"
    "           crashfile FILE | blacklist FILE | excluded FILE | crashmode on|off | clear FLAGS";

// When a sub-command is given, its output always begins with the guard's CrashDetected and
// CrashMode flags as 0 or 1.
int RunCrashGuard(const QStringList &args) {
    if (args.isEmpty()) {
        err() << "usage: qbtool " << kUsage << "\n";
        return 2;
    }
    TCrashFiles guard;
    const QString cmd = args[0];
    const QString arg = args.value(1);
    out() << "CrashDetected " << (guard.CrashDetected() ? 1 : 0) << ", CrashMode "
          << (guard.CrashMode() ? 1 : 0) << "\n";
    if (cmd == "report") {
        // The last scan parameters are printed only when a crash was detected. The report is split
        // on CRLF with empty lines dropped, and each line goes through PathText keeping tabs, so
        // control characters and odd bytes in file names never break a line.
        if (guard.CrashDetected()) out() << "LastScanParams: " << guard.GetLastScanParams() << "\n";
        const QString text = guard.GetReport(false, args.contains("--short"));
        for (const QString &line : text.split("\r\n", Qt::SkipEmptyParts))
            out() << qbtool::PathText(line, true) << "\n";
        return 0;
    }
    // scan-start takes its parameters from the second argument, which may be absent and then
    // arrives empty.
    if (cmd == "scan-start") {
        guard.SetScanRunning(arg);
        return 0;
    }
    if (cmd == "scan-end") {
        guard.ClearScanRunning();
        return 0;
    }
    // Every remaining sub-command needs an argument, so an unknown sub-command reaches the final
    // usage only when an argument is given.
    if (arg.isEmpty()) {
        err() << "usage: qbtool " << kUsage << "\n";
        return 2;
    }
    // Only mark, unmark, crashfile and blacklist report whether they stored anything. excluded,
    // crashmode and clear keep ok true and exit 0. crashmode turns the mode off for any word but
    // "on", and clear reads FLAGS as a decimal number, 0 if it does not parse.
    bool ok = true;
    if (cmd == "mark")
        ok = guard.AddProcessingFile(arg, true);
    else if (cmd == "unmark")
        ok = guard.RemoveProcessingFile(arg, true);
    else if (cmd == "crashfile")
        ok = guard.AddCrashFile(arg);
    else if (cmd == "blacklist")
        ok = guard.AddToBlackList(arg);
    else if (cmd == "excluded")
        out() << (guard.IsExcluded(arg) ? "excluded" : "not excluded") << "\n";
    else if (cmd == "crashmode")
        guard.SetCrashMode(arg == "on");
    else if (cmd == "clear")
        guard.Clear(arg.toInt());
    else {
        err() << "usage: qbtool " << kUsage << "\n";
        return 2;
    }
    if (!ok) err() << "not stored\n";
    return ok ? 0 : 1;
}

// Both halves parse with base 0, so "0x1F" is read as hex, "017" as octal and "31" as decimal. The
// key counts only if both halves parse.
bool ParseKey(const QString &lo, const QString &hi, TDBLiteKey128 &key) {
    bool a = false, b = false;
    key.Lo = lo.toULongLong(&a, 0);
    key.Hi = hi.toULongLong(&b, 0);
    return a && b;
}

// Takes two keys as LO HI pairs, for example "1 0 2 0", and prints the pair key built from them.
int RunPairKey(const QStringList &args) {
    TDBLiteKey128 k1, k2;
    if (args.size() != 4 || !ParseKey(args[0], args[1], k1) || !ParseKey(args[2], args[3], k2)) {
        err() << "usage: qbtool pairkey LO1 HI1 LO2 HI2\n";
        return 2;
    }
    out() << MakePairKey(k1, k2) << "\n";
    return 0;
}

int RunForceSim(const QStringList &args) {
    const QString cmd = args.value(0);
    if (cmd == "list") {
        QStringList keys;
        TForceSimilarity(false).GetKeys(keys);
        for (const QString &k : keys) out() << k << "\n";
        return 0;
    }
    if (cmd == "clear") {
        TForceSimilarity(false).Clear();
        return 0;
    }
    err() << "usage: qbtool forcesim list|clear\n";
    return 2;
}

} // namespace

QB_COMMAND("crashguard", kUsage, RunCrashGuard);
QB_COMMAND("pairkey", "pairkey LO1 HI1 LO2 HI2", RunPairKey);
QB_COMMAND("forcesim", "forcesim list|clear", RunForceSim);
