// qbtool reg: reads and changes the settings store (the registry stand-in) from the shell.
// Key paths are below HKEY_CURRENT_USER ("HKEY_CURRENT_USER\" or "HKCU\" in front is accepted).
#include "Command.h"

#include "platform/Registry.h"

#include <QRegularExpression>

#include <climits>
#include <cstdint>
#include <cstring>

using platform::TRegistry;

namespace {

const char kUsage[] =
    "reg [--file PATH] dump [KEY] | path | get KEY [NAME] | set KEY [NAME] TYPE VALUE | delete KEY "
    "[NAME]\n"
    "      TYPE: dword|qword|string|multi (items split at newlines)|binary (hex bytes);\n"
    "      without NAME the last component of KEY is the value name (an empty NAME is the unnamed "
    "value)";

// Removes one accepted prefix, in any letter case, then all leading and trailing backslashes;
// "hkcu\Software\X\" becomes "Software\X".
QString KeyArg(QString key) {
    for (const char *prefix : {"HKEY_CURRENT_USER\\", "HKCU\\"})
        if (key.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            key.remove(0, int(std::strlen(prefix)));
    while (key.startsWith('\\')) key.remove(0, 1);
    while (key.endsWith('\\')) key.chop(1);
    return key;
}

// "a\b\c" -> key "a\b", name "c".
void SplitLast(const QString &path, QString &key, QString &name) {
    // With no backslash, key is empty and name is the whole path.
    const qsizetype slash = path.lastIndexOf('\\');
    key = slash < 0 ? QString() : path.left(slash);
    name = path.mid(slash + 1);
}

// Lowercase bytes separated by commas; {0x0A, 0xFF} gives "0a,ff".
QString Hex(const QByteArray &data) {
    QString out;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i) out += ',';
        out += QStringLiteral("%1").arg(uint(uchar(data[i])), 2, 16, QLatin1Char('0'));
    }
    return out;
}

void PrintValue(TRegistry &reg, const QString &name) {
    // Binary data and any type not listed here are printed as hex.
    switch (reg.GetDataType(name)) {
    case platform::rdInteger: qbtool::out() << reg.ReadInteger(name) << '\n'; break;
    case platform::rdInt64: qbtool::out() << qulonglong(reg.ReadUInt64(name)) << '\n'; break;
    case platform::rdString:
    case platform::rdExpandString: qbtool::out() << reg.ReadString(name) << '\n'; break;
    case platform::rdMultiString:
        for (const QString &item : reg.ReadMultiString(name)) qbtool::out() << item << '\n';
        break;
    default: qbtool::out() << Hex(reg.ReadBinaryData(name)) << '\n'; break;
    }
}

// A leading '-' is accepted only when allowNegative is set, and "0x" selects hex. The magnitude
// must not exceed -min: for a dword, "-1" gives v = 1, which is at most 2147483648, and out holds
// the 64-bit two's complement of 1.
bool ParseNumber(const QString &text, bool allowNegative, qint64 min, quint64 max, quint64 &out) {
    QString t = text.trimmed();
    const bool negative = t.startsWith('-');
    if (negative) {
        if (!allowNegative) return false;
        t.remove(0, 1);
    }
    bool ok = false;
    const quint64 v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                          ? t.mid(2).toULongLong(&ok, 16)
                          : t.toULongLong(&ok, 10);
    if (!ok) return false;
    if (negative) {
        if (v > quint64(-min)) return false;
        out = quint64(-qint64(v));
        return true;
    }
    if (v > max) return false;
    out = v;
    return true;
}

int Set(TRegistry &reg, const QStringList &args) {
    QString key, name;
    // With three arguments the last part of KEY is the value name; with four, NAME is given
    // explicitly.
    if (args.size() == 3) {
        SplitLast(KeyArg(args[0]), key, name);
    } else {
        key = KeyArg(args[0]);
        name = args[1];
    }
    // TYPE and VALUE are always the last two arguments.
    const QString type = args[args.size() - 2].toLower();
    const QString value = args.last();
    // The key is opened, and created if absent, before the value is parsed.
    if (!reg.OpenKey('\\' + key, true)) {
        qbtool::err() << "qbtool reg: cannot create key " << key << '\n';
        return 1;
    }
    quint64 number = 0;
    if (type == QLatin1String("dword")) {
        if (!ParseNumber(value, true, INT32_MIN, UINT32_MAX, number)) {
            qbtool::err() << "qbtool reg: not a 32-bit number: " << value << '\n';
            return 2;
        }
        // Only the low 32 bits are kept, so "0xFFFFFFFF" and "-1" store the same value.
        reg.WriteInteger(name, int32_t(uint32_t(number)));
    } else if (type == QLatin1String("qword")) {
        if (!ParseNumber(value, false, 0, UINT64_MAX, number)) {
            qbtool::err() << "qbtool reg: not a 64-bit number: " << value << '\n';
            return 2;
        }
        reg.WriteUInt64(name, number);
    } else if (type == QLatin1String("string")) {
        reg.WriteString(name, value);
    } else if (type == QLatin1String("multi")) {
        // An empty value gives an empty list rather than one empty item.
        reg.WriteMultiString(name, value.isEmpty() ? QStringList() : value.split('\n'));
    } else if (type == QLatin1String("binary")) {
        QString digits = value;
        // Whitespace, commas and colons are removed first, so "0a,ff" and "0a ff" both give the
        // bytes 0A FF.
        digits.remove(QRegularExpression(QStringLiteral("[\\s,:]")));
        const QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
        // Every two remaining characters must have produced exactly one byte.
        if (digits.size() % 2 != 0 || bytes.size() * 2 != digits.size()) {
            qbtool::err() << "qbtool reg: not hex bytes: " << value << '\n';
            return 2;
        }
        reg.WriteBinaryData(name, bytes);
    } else {
        qbtool::err() << "qbtool reg: unknown type " << type << '\n';
        return 2;
    }
    // The store is flushed only after a value has been written.
    reg.Flush();
    return 0;
}

int Get(TRegistry &reg, const QStringList &args) {
    QString key, name;
    if (args.size() == 2) {
        key = KeyArg(args[0]);
        name = args[1];
    } else {
        SplitLast(KeyArg(args[0]), key, name);
    }
    // The argument is tried as a value first; "get Software\X" reads value X under Software.
    if (reg.OpenKeyReadOnly('\\' + key) && reg.ValueExists(name)) {
        PrintValue(reg, name);
        return 0;
    }
    // Only with a single argument, when no such value exists, is the whole argument exported as a
    // key.
    if (args.size() == 1 && reg.KeyExists('\\' + KeyArg(args[0]))) {
        qbtool::out() << platform::TRegistryStore::Default().ExportText("HKEY_CURRENT_USER\\" +
                                                                        KeyArg(args[0]));
        return 0;
    }
    qbtool::err() << "qbtool reg: not found\n";
    return 1;
}

int Delete(TRegistry &reg, const QStringList &args) {
    // With one argument, a key of that path is deleted before a value of the same name is looked
    // for, which is the reverse of Get's order.
    if (args.size() == 1 && reg.KeyExists('\\' + KeyArg(args[0]))) {
        reg.DeleteKey('\\' + KeyArg(args[0]));
        reg.Flush();
        return 0;
    }
    QString key, name;
    if (args.size() == 2) {
        key = KeyArg(args[0]);
        name = args[1];
    } else {
        SplitLast(KeyArg(args[0]), key, name);
    }
    // OpenKey with false does not create the key, so a missing key ends in "not found".
    if (reg.OpenKey('\\' + key, false) && reg.DeleteValue(name)) {
        reg.Flush();
        return 0;
    }
    qbtool::err() << "qbtool reg: not found\n";
    return 1;
}

int RunReg(const QStringList &argsIn) {
    QStringList args = argsIn;
    // --file is recognized only before the verb, and it sets the store path before the TRegistry
    // below is created.
    if (args.size() >= 2 && args[0] == QLatin1String("--file")) {
        platform::TRegistryStore::SetDefaultFilePath(args[1]);
        args = args.mid(2);
    }
    // With no verb, value(0) is empty and the command falls through to the usage message.
    const QString verb = args.value(0);
    args = args.mid(1);
    try {
        TRegistry reg(platform::KEY_ALL_ACCESS);
        if (verb == QLatin1String("dump") && args.size() <= 1) {
            auto &store = platform::TRegistryStore::Default();
            // Load problems go to stderr, and the dump is still printed; with no KEY, the empty
            // string exports the whole store.
            for (const QString &problem : store.LoadProblems())
                qbtool::err() << "qbtool reg: " << store.FilePath() << ": " << problem << '\n';
            qbtool::out() << store.ExportText(
                args.isEmpty() ? QString() : "HKEY_CURRENT_USER\\" + KeyArg(args[0]));
            return 0;
        }
        if (verb == QLatin1String("path") && args.isEmpty()) {
            qbtool::out() << platform::TRegistryStore::Default().FilePath() << '\n';
            return 0;
        }
        if (verb == QLatin1String("get") && (args.size() == 1 || args.size() == 2))
            return Get(reg, args);
        if (verb == QLatin1String("set") && (args.size() == 3 || args.size() == 4))
            return Set(reg, args);
        if (verb == QLatin1String("delete") && (args.size() == 1 || args.size() == 2))
            return Delete(reg, args);
    } catch (const platform::ERegistryException &e) {
        qbtool::err() << "qbtool reg: " << e.Message() << '\n';
        return 1;
    }
    qbtool::err() << "usage: qbtool " << kUsage << '\n';
    return 2;
}

} // namespace

QB_COMMAND("reg", kUsage, RunReg);
