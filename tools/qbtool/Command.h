// Sub-command registry of the developer command qbtool. Each qbtool/*.cpp file registers its
// sub-commands with QB_COMMAND; main() dispatches on the first argument.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace qbtool {

using CommandFn = int (*)(const QStringList &args);

struct Registrar {
    Registrar(const char *name, const char *usage, CommandFn fn);
};

QTextStream &out();
QTextStream &err();

// A file name or path as printed: bytes that are not UTF-8 as \xNN, control characters as \n,
// \t (unless keepTab), \r or \xNN, and the backslash as \\, so that every printed name stands
// for one name on disk and one line for one entry.
QString PathText(const QString &path, bool keepTab = false);
// The same for a path given as its bytes on disk, as UTF-8 ready to print (the group listings:
// printable ASCII names, the usual case, come back as they are).
QByteArray PathBytesText(const QByteArray &path);

// Runs the command argv[1] with the rest of argv as its arguments, once the application object
// exists: "help" (or no command) lists the commands this program holds.
int Dispatch(int argc, char **argv);

// Whether Dispatch ends the process as soon as a search command (scan, identical) returns,
// leaving what the search still holds in memory to the system. Not in the sanitizer builds,
// which end normally so that their leak check runs.
bool SearchEndsProcess();

} // namespace qbtool

#define QB_COMMAND_CAT2(a, b) a##b
#define QB_COMMAND_CAT(a, b) QB_COMMAND_CAT2(a, b)
// QB_COMMAND("reg", "reg dump|get KEY|set KEY TYPE VALUE|delete KEY [NAME]", RunReg);
#define QB_COMMAND(name, usage, fn)                                                                \
    static const ::qbtool::Registrar QB_COMMAND_CAT(qbRegistrar_, __LINE__)(name, usage, fn)
