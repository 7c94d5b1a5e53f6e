#include "platform/Registry.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/TermSignal.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// The message is kept twice: converted to std::string as the runtime_error text, and as the
// QString that Message() callers get back with the code.
ERegistryException::ERegistryException(const QString &message, uint32_t code)
    : std::runtime_error(message.toStdString()), message_(message), code_(code) {}

namespace {

std::mutex gLockGivenUpMutex;
std::function<void(const QString &, int)> gLockGivenUpHandler;
// Set when a wait for the lock ran out. While it is set, later waits try only once and fail at
// once, so only the first give-up costs the full delay and calls the handler; a successful lock
// clears it.
std::atomic<bool> gLockGivenUp{false};

// Takes the exclusive lock of fd: waits while another process holds it, up to the limit.
int LockSettingsFile(int fd, const QString &path) {
    using Clock = std::chrono::steady_clock;
    // A single try when an earlier wait already gave up or the process is being asked to stop.
    const bool once = gLockGivenUp.load() || TerminationRequested();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSettingsLockWaitMs);
    for (;;) {
        // Non-blocking tries in a loop let the deadline and termination requests be checked
        // between tries, which a blocking flock could not do.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            gLockGivenUp.store(false); // free again: the next holder is waited for again
            return 0;
        }
        if (errno == EINTR) continue;
        // Any failure other than "held by someone else" is returned as it is, with no wait.
        if (errno != EWOULDBLOCK) return errno;
        // Leaving the loop means giving up because another holder kept the lock; the code below
        // reports that.
        if (once || TerminationRequested() || Clock::now() >= deadline) break;
        ::usleep(20000);
    }
    // A termination request ends the wait; it is not the other process's doing.
    if (TerminationRequested()) return EWOULDBLOCK;
    // exchange makes the handler run only on the change from "waiting" to "given up"; a concurrent
    // caller that also times out sees true and stays quiet.
    if (!gLockGivenUp.exchange(true)) {
        std::function<void(const QString &, int)> handler;
        {
            std::lock_guard<std::mutex> lock(gLockGivenUpMutex);
            // The handler is copied under the mutex and called outside it, so it may call
            // OnSettingsLockGivenUp itself without deadlocking.
            handler = gLockGivenUpHandler;
        }
        if (handler) handler(path, kSettingsLockWaitMs);
    }
    return EWOULDBLOCK;
}

} // namespace

// Replaces any earlier handler; an empty function turns the report off.
void OnSettingsLockGivenUp(std::function<void(const QString &path, int waitedMs)> handler) {
    std::lock_guard<std::mutex> lock(gLockGivenUpMutex);
    gLockGivenUpHandler = std::move(handler);
}

// Tells whether the settings file is free to use. It returns false only when another process still
// held the lock past the limit, and no termination was requested; every other outcome, including
// an open or lock error, counts as free.
bool WaitForSettingsLock(const QString &path) {
    const QByteArray lockPath = NameToBytes(path) + ".lock";
    // The file is opened but never created here. O_NOFOLLOW refuses a symbolic link, and
    // O_NONBLOCK keeps a FIFO in its place from blocking the open.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return true; // no lock file: nobody holds it (a save makes it)
    const int err = LockSettingsFile(fd, path);
    ::close(fd); // closing drops the lock
    return err != EWOULDBLOCK || TerminationRequested();
}

namespace {

// ---------------------------------------------------------------------------------------------
// The tree

struct RegValue {
    // Spelling as first written; the map key holds the case-folded form.
    QString name;
    uint32_t type = REG_NONE;
    QByteArray data;
    // Taken from Tree::nextOrder when the value is first made; later writes keep it.
    uint64_t order = 0; // creation order, for listing values as they were made
};

// Key and value names compare without regard to case, as the maps are keyed by Fold(name).
// Iterating a map therefore yields folded-name order, not the stored spelling or the order of
// creation.
struct RegKey {
    QString name;
    std::map<QString, RegValue> values;                 // by case-folded name
    std::map<QString, std::unique_ptr<RegKey>> subkeys; // by case-folded name
};

// Full Unicode case folding, so "Software" and "SOFTWARE" reach the same entry.
QString Fold(const QString &name) {
    return name.toCaseFolded();
}

// One change made by this process, kept until it is saved so that it can be applied again onto
// a file that another process wrote in the meantime.
struct RegOp {
    // The four kinds of change that Apply replays on a freshly read tree.
    enum Kind { kSetValue, kDeleteValue, kCreateKey, kDeleteKey };
    Kind kind = kSetValue;
    // For example {"HKEY_CURRENT_USER", "Software", "App"}; kDeleteKey needs at least two entries.
    QStringList path; // hive name first
    QString name;
    uint32_t type = REG_NONE;
    QByteArray data;
};

// root has no name; its subkeys are the hives. nextOrder only grows, so values made later list
// after earlier ones.
struct Tree {
    RegKey root;
    uint64_t nextOrder = 1;

    // Walks one folded name per level; an empty path gives the root, and any missing level gives
    // nullptr.
    RegKey *Find(const QStringList &path) {
        RegKey *key = &root;
        for (const QString &part : path) {
            const auto it = key->subkeys.find(Fold(part));
            if (it == key->subkeys.end()) return nullptr;
            key = it->second.get();
        }
        return key;
    }

    // Makes each missing level, keeping the spelling of whoever made it first. *created is only
    // ever set to true, so the caller must start it at false.
    RegKey *Create(const QStringList &path, bool *created) {
        RegKey *key = &root;
        for (const QString &part : path) {
            auto &slot = key->subkeys[Fold(part)];
            if (!slot) {
                slot = std::make_unique<RegKey>();
                slot->name = part;
                if (created) *created = true;
            }
            key = slot.get();
        }
        return key;
    }

    // A value that already exists keeps its name spelling and its order; only its type and data
    // are replaced. Setting "width" when "Width" exists leaves it listed as "Width", in its old
    // place.
    void SetValue(RegKey *key, const QString &name, uint32_t type, const QByteArray &data) {
        auto [it, inserted] = key->values.try_emplace(Fold(name));
        if (inserted) {
            it->second.name = name;
            it->second.order = nextOrder++;
        }
        it->second.type = type;
        it->second.data = data;
    }

    // Applies one change; true when the tree changed. A value set under a key that another process
    // removed brings the key back, so that the value is not lost.
    bool Apply(const RegOp &op) {
        switch (op.kind) {
        case RegOp::kSetValue:
            // Always counts as a change, even when the data was the same.
            SetValue(Create(op.path, nullptr), op.name, op.type, op.data);
            return true;
        case RegOp::kDeleteValue: {
            RegKey *key = Find(op.path);
            return key && key->values.erase(Fold(op.name)) > 0;
        }
        case RegOp::kCreateKey: {
            bool created = false;
            Create(op.path, &created);
            return created;
        }
        case RegOp::kDeleteKey: {
            // A hive or the root itself is never deleted.
            if (op.path.size() < 2) return false;
            RegKey *parent = Find(op.path.mid(0, op.path.size() - 1));
            return parent && parent->subkeys.erase(Fold(op.path.last())) > 0;
        }
        }
        // Reached only for a kind outside the enum.
        return false;
    }
};

// Bounds on what one settings file may hold: keys at most this deep below their hive (the
// registry's own limit), and files at most this large, read or written. Real stores are a few
// kilobytes; the bounds keep a damaged or hostile file from taking the memory, the stack or the
// time of every start.
constexpr qsizetype kMaxKeyDepth = 512;
// 16 << 20 bytes, that is 16 MiB.
constexpr qsizetype kMaxFileSize = 16 << 20;
// Damaged files kept beside the store: "<file>.bad" (the latest) and "<file>.bad.1" .. ".4".
constexpr int kKeptDamagedCopies = 5;

// The canonical spelling of each hive, used in the file and in paths.
const char *const kHives[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                              "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

// A handle that is not one of the five hives gives an empty name, which makes Resolve fail.
QString HiveName(HKEY root) {
    switch (root) {
    case HKEY_CLASSES_ROOT: return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER: return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case HKEY_USERS: return QStringLiteral("HKEY_USERS");
    case HKEY_CURRENT_CONFIG: return QStringLiteral("HKEY_CURRENT_CONFIG");
    default: return QString();
    }
}

// Case-insensitive match that returns the canonical spelling: "hkey_current_user" gives
// "HKEY_CURRENT_USER"; anything else gives an empty string.
QString CanonicalHive(const QString &name) {
    for (const char *hive : kHives)
        if (name.compare(QLatin1String(hive), Qt::CaseInsensitive) == 0) return QLatin1String(hive);
    return QString();
}

// Key names: no separator, no control characters, no unpaired surrogates (a section header is one
// line of valid UTF-8), at most 255 units as on Windows.
bool ValidKeyName(const QString &name) {
    // The limit counts UTF-16 units, so a character outside the BMP uses two of them.
    if (name.isEmpty() || name.size() > 255) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // The backslash separates path levels; control characters and DEL would break the one-line
        // section header.
        if (c == '\\' || c < 0x20 || c == 0x7F) return false;
        if (QChar::isHighSurrogate(c)) {
            // A high surrogate passes only with a low one right after it, and the pair is skipped
            // as one character.
            if (i + 1 >= name.size() || !QChar::isLowSurrogate(name[i + 1].unicode())) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Data in the registry's byte layout

QByteArray Utf16Bytes(const QString &text, bool withNul) {
    // Each unit is stored little-endian; withNul adds one zero unit. For example "ab" with withNul
    // gives 61 00 62 00 00 00.
    QByteArray out((text.size() + (withNul ? 1 : 0)) * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), out.data() + i * 2);
    return out;
}

// Reads pairs of bytes as little-endian units; an odd last byte is dropped.
QString Utf16Text(const QByteArray &data) {
    QString out(data.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = QChar(qFromLittleEndian<quint16>(data.constData() + i * 2));
    return out;
}

QByteArray DwordBytes(uint32_t v) {
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(v, out.data());
    return out;
}

QByteArray QwordBytes(uint64_t v) {
    QByteArray out(8, '\0');
    qToLittleEndian<quint64>(v, out.data());
    return out;
}

// Types with no matching enum value, such as REG_NONE, map to rdUnknown.
TRegDataType DataType(uint32_t type) {
    switch (type) {
    case REG_SZ: return rdString;
    case REG_EXPAND_SZ: return rdExpandString;
    case REG_DWORD: return rdInteger;
    case REG_BINARY: return rdBinary;
    case REG_MULTI_SZ: return rdMultiString;
    case REG_QWORD: return rdInt64;
    default: return rdUnknown;
    }
}

// A string value whose data is UTF-16 units without NUL followed by one NUL: written in quotes.
bool QuotableString(const RegValue &v) {
    // For example "hi" stored as 68 00 69 00 00 00 is three units with the NUL only at the end, so
    // it is quotable. Data with an inner NUL, no final NUL or an odd length is written as hex
    // instead, so it reloads byte for byte.
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
    const qsizetype units = v.data.size() / 2;
    for (qsizetype i = 0; i < units; ++i) {
        const bool nul = v.data[i * 2] == '\0' && v.data[i * 2 + 1] == '\0';
        if (nul != (i == units - 1)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Text form

void AppendEscaped(QString &out, const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case '\\': out += QLatin1String("\\\\"); continue;
        case '"': out += QLatin1String("\\\""); continue;
        case '\n': out += QLatin1String("\\n"); continue;
        case '\r': out += QLatin1String("\\r"); continue;
        case '\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        bool escape = c < 0x20 || c == 0x7F;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                out += text[i];
                out += text[++i];
                continue;
            }
            escape = true;
        } else if (QChar::isLowSurrogate(c)) {
            escape = true;
        }
        if (escape)
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += text[i];
    }
}

// The starting column is counted from the last newline in out, so the "name"=hex: prefix already
// on the line counts toward the wrap.
void AppendHex(QString &out, const QByteArray &data) {
    // Lines wrap as regedit's do: ",\" at the end, two blanks at the start of the next line.
    qsizetype column = out.size() - (out.lastIndexOf('\n') + 1);
    for (qsizetype i = 0; i < data.size(); ++i) {
        out += QStringLiteral("%1").arg(uint(uchar(data[i])), 2, 16, QLatin1Char('0'));
        column += 2;
        if (i + 1 < data.size()) {
            out += ',';
            ++column;
            // Each byte with its comma adds 3 columns. Continuation lines start at column 2, so
            // they wrap after 25 bytes (2 + 3 × 25 = 77 ≥ 76). The last byte has no comma and
            // never wraps.
            if (column >= 76) {
                out += QLatin1String("\\\n  ");
                column = 2;
            }
        }
    }
}

void AppendValue(QString &out, const RegValue &v) {
    // The default value, whose name is empty, is written as @.
    if (v.name.isEmpty()) {
        out += '@';
    } else {
        out += '"';
        AppendEscaped(out, v.name);
        out += '"';
    }
    out += '=';
    if (QuotableString(v)) {
        out += '"';
        AppendEscaped(out, Utf16Text(v.data.left(v.data.size() - 2)));
        out += '"';
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        out += QStringLiteral("dword:%1")
                   .arg(qFromLittleEndian<quint32>(v.data.constData()), 8, 16, QLatin1Char('0'));
    } else {
        // The type is written in lowercase hex with no padding, inside hex(...); ParseText reads
        // the same form back.
        out += v.type == REG_BINARY ? QStringLiteral("hex:")
                                    : QStringLiteral("hex(%1):").arg(v.type, 0, 16);
        AppendHex(out, v.data);
    }
    out += '\n';
}

// One section per key that holds values or has no subkeys (a key with subkeys exists through
// them), in depth-first order. No recursion: the depth of the tree comes from the file.
void AppendKey(QString &out, const RegKey &top, const QString &topPath, bool isHive) {
    // One frame per key on the walk: the next subkey to visit and the length of path up to this
    // key.
    struct Frame {
        const RegKey *key;
        std::map<QString, std::unique_ptr<RegKey>>::const_iterator next;
        qsizetype pathSize; // the path's length with this key's name
    };
    QString path = topPath;
    std::vector<Frame> stack;
    auto enter = [&](const RegKey &key, bool hive) {
        // A hive gets a section only when it holds values. Any other key gets one when it has
        // values or no subkeys, so an empty leaf key survives a reload, because its header alone
        // creates it.
        if (!key.values.empty() || (!hive && key.subkeys.empty())) {
            out += '[';
            out += path;
            out += QLatin1String("]\n");
            std::vector<const RegValue *> values;
            values.reserve(key.values.size());
            for (const auto &[folded, value] : key.values) values.push_back(&value);
            std::sort(values.begin(), values.end(),
                      [](const RegValue *a, const RegValue *b) { return a->order < b->order; });
            for (const RegValue *v : values) AppendValue(out, *v);
            out += '\n';
        }
        stack.push_back(Frame{&key, key.subkeys.begin(), path.size()});
    };
    enter(top, isHive);
    while (!stack.empty()) {
        // f is used only before enter is called below; enter's push_back may reallocate the stack
        // and leave f dangling.
        Frame &f = stack.back();
        if (f.next == f.key->subkeys.end()) {
            stack.pop_back();
            continue;
        }
        const RegKey &sub = *f.next->second;
        ++f.next;
        // Cuts path back to the parent's length before adding this sibling's name.
        path.truncate(f.pathSize);
        path += '\\';
        path += sub.name;
        enter(sub, false);
    }
}

// The header line comes first, then each hive in folded-name order.
QString FormatTree(const Tree &tree) {
    QString out = QStringLiteral("Windows Registry Editor Version 5.00\n\n");
    for (const auto &[folded, hive] : tree.root.subkeys) AppendKey(out, *hive, hive->name, true);
    return out;
}

// Value of one hex digit in either case, or -1.
int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at pos (on the opening quote). Returns the index after the closing
// quote, or -1.
qsizetype ParseQuoted(const QString &line, qsizetype pos, QString &out) {
    out.clear();
    if (pos >= line.size() || line[pos] != '"') return -1;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == '"') return i + 1;
        if (c != '\\' || i + 1 >= line.size()) {
            out += c;
            continue;
        }
        const QChar e = line[++i];
        switch (e.unicode()) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            uint v = 0;
            bool ok = i + 4 < line.size();
            for (int k = 1; ok && k <= 4; ++k) {
                const int d = HexDigit(line[i + k]);
                ok = d >= 0;
                v = v * 16 + uint(d);
            }
            if (ok) {
                out += QChar(char16_t(v));
                i += 4;
            } else {
                out += '\\';
                out += e;
            }
            break;
        }
        default: // not one of ours: kept as written
            out += '\\';
            out += e;
            break;
        }
    }
    return -1;
}

// Each item between commas is one or two hex digits. "hex:" with no bytes gives empty data, and a
// trailing comma is accepted, but an empty item in the middle such as "01,,02" fails.
bool ParseHexBytes(const QString &text, QByteArray &out) {
    out.clear();
    const QStringList parts = text.split(',');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        if (p.isEmpty()) {
            if (i == parts.size() - 1) continue; // "hex:" with no bytes, or a trailing comma
            return false;
        }
        if (p.size() > 2) return false;
        int v = 0;
        for (QChar c : p) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out += char(v);
    }
    return true;
}

// At most eight digits, so the value always fits in 32 bits; "dword:" with nothing after it fails.
bool ParseHexNumber(const QString &text, uint32_t &value) {
    if (text.isEmpty() || text.size() > 8) return false;
    value = 0;
    for (QChar c : text) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        value = value * 16 + uint32_t(d);
    }
    return true;
}

// FF FE starts UTF-16LE (an odd last byte is dropped), EF BB BF starts UTF-8 with a mark, and
// anything else is read as UTF-8, where bytes that are not valid become U+FFFD.
QString DecodeFileText(const QByteArray &bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        QString text((bytes.size() - 2) / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 + i * 2));
        return text;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

// Parses the file's text into tree. Lines that are not understood are skipped and listed in
// problems; everything else loads.
// Numbers of the lines (from 1) of an 8-bit file that are not valid UTF-8; their bad bytes load
// as U+FFFD, so the original must be kept before the file is rewritten.
QList<qsizetype> LinesNotUtf8(const QByteArray &bytes) {
    // A UTF-16 file is not checked.
    QList<qsizetype> bad;
    if (bytes.startsWith("\xFF\xFE")) return bad;
    qsizetype line = 1, start = 0;
    // i runs to size() inclusive, so a last line with no newline is checked too. Lines are split
    // at '\n' just as ParseText splits them, so the numbers agree.
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\n') continue;
        const QByteArray text = bytes.mid(start, i - start);
        bool ascii = true;
        for (const char c : text) ascii = ascii && uchar(c) < 0x80;
        const qsizetype from = line == 1 && text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        // A line that is not pure ASCII is bad when decoding and encoding it again does not give
        // back the same bytes; the UTF-8 mark on the first line is left out of the test.
        if (!ascii && QString::fromUtf8(text.mid(from)).toUtf8() != text.mid(from)) bad << line;
        ++line;
        start = i + 1;
    }
    return bad;
}

// Reads line by line, with current pointing at the key of the last good section header. Problems
// are gathered as text, and the tree takes every line that could be read.
void ParseText(const QByteArray &bytes, Tree &tree, QStringList &problems) {
    for (const qsizetype line : LinesNotUtf8(bytes))
        problems << QStringLiteral("line %1: bytes that are not UTF-8").arg(line);
    const QStringList lines = DecodeFileText(bytes).split('\n');
    RegKey *current = nullptr;
    bool sawHeader = false;
    auto problem = [&](qsizetype index, const QString &why) {
        problems << QStringLiteral("line %1: %2").arg(index + 1).arg(why);
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype lineIndex = i;
        QString line = lines[i].trimmed();
        // Blank lines and lines starting with ';' are comments.
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line == QLatin1String("Windows Registry Editor Version 5.00") ||
            line == QLatin1String("REGEDIT4")) {
            sawHeader = true;
            continue;
        }
        if (!sawHeader) {
            problem(lineIndex, QStringLiteral("missing header"));
            // Only reported; the rest of the file is still read.
            sawHeader = true; // reported once
        }
        if (line.startsWith('[')) {
            // Cleared first, so values after a rejected header are reported as "value outside a
            // key" instead of landing in the previous key.
            current = nullptr;
            const qsizetype close = line.lastIndexOf(']');
            // The last ']' closes the name. "[]" leaves an empty inner text, which has no hive,
            // and is rejected.
            QString inner = close > 0 ? line.mid(1, close - 1) : QString();
            // "[-path]" removes the key and everything under it.
            const bool remove = inner.startsWith('-');
            if (remove) inner.remove(0, 1);
            QStringList path = inner.split('\\');
            // value(0) gives an empty string for an empty list, so CanonicalHive just fails.
            const QString hive = CanonicalHive(path.value(0));
            bool ok = close > 0 && !hive.isEmpty();
            for (qsizetype k = 1; ok && k < path.size(); ++k) ok = ValidKeyName(path[k]);
            if (!ok) {
                problem(lineIndex, QStringLiteral("bad key ") + line.left(200));
                continue;
            }
            // Depth counts levels below the hive.
            if (path.size() - 1 > kMaxKeyDepth) {
                problem(lineIndex, QStringLiteral("key deeper than %1 levels").arg(kMaxKeyDepth));
                continue;
            }
            // The hive is stored under its canonical spelling, whatever case the file used.
            path[0] = hive;
            if (remove) {
                RegOp op;
                op.kind = RegOp::kDeleteKey;
                op.path = path;
                // Applied at once to the tree being built, so a later section in the same file may
                // create the key again.
                tree.Apply(op);
            } else {
                current = tree.Create(path, nullptr);
            }
            continue;
        }
        if (!line.startsWith('"') && !line.startsWith('@')) {
            problem(lineIndex, QStringLiteral("not understood"));
            continue;
        }
        if (!current) {
            problem(lineIndex, QStringLiteral("value outside a key"));
            continue;
        }
        QString name;
        qsizetype pos = 0;
        if (line.startsWith('@')) {
            pos = 1;
        } else if ((pos = ParseQuoted(line, 0, name)) < 0) {
            problem(lineIndex, QStringLiteral("bad value name"));
            continue;
        }
        while (pos < line.size() && line[pos].isSpace()) ++pos;
        if (pos >= line.size() || line[pos] != '=') {
            problem(lineIndex, QStringLiteral("no '=' after the value name"));
            continue;
        }
        QString data = line.mid(pos + 1).trimmed();
        if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            // Only hex data continues on the next line after a trailing backslash. Those lines are
            // consumed here, and any problem is still reported at the first line.
            while (data.endsWith('\\') && i + 1 < lines.size()) {
                data.chop(1);
                data += lines[++i].trimmed();
            }
        }
        bool ok = true;
        // "-" as the data removes the value.
        if (data == QLatin1String("-")) {
            current->values.erase(Fold(name));
        } else if (data.startsWith('"')) {
            QString text;
            const qsizetype end = ParseQuoted(data, 0, text);
            // Nothing may follow the closing quote.
            ok = end == data.size();
            // Quoted data always loads as REG_SZ with a final NUL, the same form QuotableString
            // expects on writing.
            if (ok) tree.SetValue(current, name, REG_SZ, Utf16Bytes(text, true));
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            uint32_t v = 0;
            ok = ParseHexNumber(data.mid(6), v);
            if (ok) tree.SetValue(current, name, REG_DWORD, DwordBytes(v));
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            uint32_t type = REG_BINARY;
            // "hex:" keeps REG_BINARY. "hex(b):01" takes the type from the parentheses, here 0xb.
            // A line starting "hex" with no colon fails.
            qsizetype colon = data.indexOf(':');
            if (colon < 0) {
                ok = false;
            } else if (colon > 3) {
                const QString typeText = data.mid(3, colon - 3);
                ok = typeText.startsWith('(') && typeText.endsWith(')') &&
                     ParseHexNumber(typeText.mid(1, typeText.size() - 2), type);
            }
            QByteArray bytes;
            ok = ok && ParseHexBytes(data.mid(colon + 1), bytes);
            if (ok) tree.SetValue(current, name, type, bytes);
        } else {
            ok = false;
        }
        if (!ok) problem(lineIndex, QStringLiteral("bad data for value \"%1\"").arg(name));
    }
}

// ---------------------------------------------------------------------------------------------
// Files

struct FileSig {
    // Identity and times of the file; two readings that compare equal are taken as the same file
    // with nothing written in between.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;

    static FileSig Of(const struct stat &st) {
        FileSig s;
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtimeSec = st.st_mtim.tv_sec;
        s.mtimeNsec = st.st_mtim.tv_nsec;
        s.ctimeSec = st.st_ctim.tv_sec;
        s.ctimeNsec = st.st_ctim.tv_nsec;
        return s;
    }
    bool operator==(const FileSig &o) const {
        // Two missing files are equal whatever the other fields hold.
        if (exists != o.exists) return false;
        return !exists ||
               (dev == o.dev && ino == o.ino && size == o.size && mtimeSec == o.mtimeSec &&
                mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec);
    }
};

// lstat, so a link in place of the file gives the link's own signature, not its target's. A failed
// lstat gives the "missing" signature.
FileSig StatPath(const QByteArray &path) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) return FileSig();
    return FileSig::Of(st);
}

// Reads the whole file; 0, or the errno of the failure (ENOENT for a missing file).
int ReadWholeFile(const QByteArray &path, QByteArray &out, FileSig &sig) {
    out.clear();
    sig = FileSig();
    // Never through a link, never waiting on a FIFO: anything but a regular file is refused.
    const int fd =
        ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    // Anything but a regular file is refused: a directory as EISDIR, everything else as EINVAL,
    // which ErrnoText reports as "not a regular file".
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // No settings file of ours comes near this; a larger one is refused (and never replaced).
    if (st.st_size > kMaxFileSize) {
        ::close(fd);
        return EFBIG;
    }
    sig = FileSig::Of(st);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0) break;
        // Stops as soon as the next chunk would pass the limit.
        if (out.size() + n > kMaxFileSize) {
            ::close(fd);
            return EFBIG;
        }
        out.append(buffer, n);
    }
    ::close(fd);
    return 0;
}

// Creates the folder and its missing parents, mode 0700 (the file may hold a proxy password).
int MakeFolders(const QByteArray &folder) {
    // Creates each prefix that ends before a '/', then the whole path, starting at index 1 so a
    // leading '/' is never a prefix. For example "/a/b" makes "/a", then "/a/b". An existing level
    // is accepted.
    for (qsizetype i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        const QByteArray part = folder.left(i);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

QString ErrnoText(int err) {
    // ReadWholeFile's refusals of a link, a FIFO or a device in place of the file.
    if (err == ELOOP || err == EINVAL) return QStringLiteral("not a regular file");
    return WinErrorText(WinErrorFromErrno(err));
}

std::mutex gHandlerMutex;
std::function<void(const QString &)> gSaveErrorHandler;

// The handler is copied under its mutex and called outside it. With no handler, the message goes
// to stderr in the local 8-bit encoding.
void ReportSaveError(const QString &message) {
    std::function<void(const QString &)> handler;
    {
        std::lock_guard<std::mutex> lock(gHandlerMutex);
        handler = gSaveErrorHandler;
    }
    if (handler)
        handler(message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

std::mutex gDefaultMutex;
// When not empty, DefaultFilePath returns this instead of the path it would work out.
QString gDefaultPath;

} // namespace

// ---------------------------------------------------------------------------------------------
// TRegistryStore

struct TRegistryStore::Impl {
    QString path;
    QByteArray pathBytes;
    mutable std::mutex mutex;
    bool loaded = false;
    bool readFailed =
        false; // the file exists but could not be read: it must never be replaced blind
    Tree tree;
    std::vector<RegOp> journal;
    // Compared with StatPath in EnsureCurrent; fileBytes is what Save compares the freshly read
    // bytes with.
    FileSig sig;          // the file as this process last read or wrote it: a cheap test for a
    QByteArray fileBytes; // newer file when a key is opened, and the exact test before a save
    // Whether the file existed when last read or written; a file that comes or goes also forces a
    // new parse in Save.
    bool fileExists = false;
    // Problems of the last parse, or the read error; Save keeps a damaged copy while any are
    // listed.
    QStringList problems;
    bool keepDamagedCopy = false; // a value was found damaged after the load

    // Reads the file into a fresh tree with the pending changes applied on top.
    void Load() {
        QByteArray bytes;
        FileSig newSig;
        const int err = ReadWholeFile(pathBytes, bytes, newSig);
        loaded = true;
        if (err != 0 && err != ENOENT) {
            readFailed = true;
            problems = QStringList{QStringLiteral("cannot read %1: %2").arg(path, ErrnoText(err))};
            return;
        }
        readFailed = false;
        Tree fresh;
        QStringList newProblems;
        if (err == 0) ParseText(bytes, fresh, newProblems);
        // Replaying the journal keeps this process's unsaved changes on top of whatever another
        // process wrote.
        for (const RegOp &op : journal) fresh.Apply(op);
        tree = std::move(fresh);
        sig = newSig;
        fileBytes = bytes;
        fileExists = err == 0;
        problems = newProblems;
    }

    void EnsureCurrent() {
        // Reloads when the file was never read, the last read failed, or its signature changed.
        // The calls that open, create or test keys use this; value reads and writes use
        // EnsureLoaded and work on the tree as last loaded.
        if (!loaded || readFailed || !(StatPath(pathBytes) == sig)) Load();
    }

    void EnsureLoaded() {
        if (!loaded) Load();
    }

    void Record(RegOp op) {
        // A delete or create that changed nothing is left out of the journal, so it is not
        // replayed later; a set-value is always kept.
        if (tree.Apply(op) || op.kind == RegOp::kSetValue) journal.push_back(std::move(op));
    }

    void Save() {
        // With no pending changes nothing is written, even when keepDamagedCopy is set.
        if (journal.empty()) return;
        const qsizetype slash = path.lastIndexOf('/');
        // A path with no folder part, or one directly under "/", needs no folders made.
        if (slash > 0) {
            const int err = MakeFolders(NameToBytes(path.left(slash)));
            if (err != 0)
                throw ERegistryException(
                    QStringLiteral("Cannot create the folder of %1: %2").arg(path, ErrnoText(err)),
                    WinErrorFromErrno(err));
        }
        const QByteArray lockPath = pathBytes + ".lock";
        // Created on demand with mode 0600. O_NONBLOCK keeps a FIFO in its place from blocking,
        // and O_NOFOLLOW refuses a link.
        const int lockFd = ::open(lockPath.constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (lockFd < 0) {
            const int err = errno;
            throw ERegistryException(
                QStringLiteral("Cannot open %1.lock: %2").arg(path, ErrnoText(err)),
                WinErrorFromErrno(err));
        }
        // Closing the lock file in a destructor releases the lock on every throw below as well as
        // on success.
        struct Unlock {
            int fd;
            ~Unlock() { ::close(fd); } // closing drops the flock
        } unlock{lockFd};
        // The "another process holds it" exception carries no code argument.
        if (const int err = LockSettingsFile(lockFd, path); err != 0)
            throw ERegistryException(
                err == EWOULDBLOCK
                    ? QStringLiteral("Cannot lock %1.lock: another process holds it").arg(path)
                    : QStringLiteral("Cannot lock %1.lock: %2").arg(path, ErrnoText(err)));

        // Start from the file as it is now. Its bytes are compared with what this process last
        // read or wrote (a file's inode, size and times may repeat after quick replacements, its
        // content does not lie); only another process's file is parsed again.
        QByteArray bytes;
        FileSig newSig;
        const int readErr = ReadWholeFile(pathBytes, bytes, newSig);
        if (readErr != 0 && readErr != ENOENT) {
            readFailed = true;
            throw ERegistryException(
                QStringLiteral("Cannot read %1: %2").arg(path, ErrnoText(readErr)));
        }
        const bool exists = readErr == 0;
        // The tree is built again when the last read failed, the file appeared or vanished, or its
        // bytes changed; otherwise the tree already matches the file plus the journal.
        if (readFailed || exists != fileExists || bytes != fileBytes) {
            readFailed = false;
            Tree fresh;
            QStringList newProblems;
            if (exists) ParseText(bytes, fresh, newProblems);
            for (const RegOp &op : journal) fresh.Apply(op);
            tree = std::move(fresh);
            problems = newProblems;
        }
        const QByteArray text = FormatTree(tree).toUtf8();
        // Never a file that the store itself would refuse to read back.
        if (text.size() > kMaxFileSize)
            throw ERegistryException(
                QStringLiteral("Cannot write %1: the settings would exceed %2 MB")
                    .arg(path)
                    .arg(kMaxFileSize >> 20));
        // Keep what was not understood (or was reset for its type): the rewrite drops it.
        if (exists && (!problems.isEmpty() || keepDamagedCopy)) KeepDamagedCopy(bytes);
        const QByteArray tmpPath = pathBytes + ".tmp";
        const int fd = ::open(tmpPath.constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const int err = errno;
            throw ERegistryException(QStringLiteral("Cannot write %1: %2").arg(path, ErrnoText(err)),
                                     WinErrorFromErrno(err));
        }
        bool ok = ::fchmod(fd, 0600) == 0 &&
                  WriteAllToFd(fd, text.constData(), size_t(text.size())) && ::fsync(fd) == 0;
        // errno is taken right after the first failing step; close and rename replace it only when
        // they fail.
        int err = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        // rename replaces the file in one step, so readers see either the old file or the new one
        // whole.
        if (ok && ::rename(tmpPath.constData(), pathBytes.constData()) != 0) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            ::unlink(tmpPath.constData());
            throw ERegistryException(
                QStringLiteral("Cannot write %1: %2").arg(path, ErrnoText(err)),
                WinErrorFromErrno(err));
        }
        const qsizetype dirEnd = pathBytes.lastIndexOf('/');
        const QByteArray dir =
            dirEnd > 0 ? pathBytes.left(dirEnd) : QByteArray(dirEnd == 0 ? "/" : ".");
        const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        // Records the file as just written, so the next EnsureCurrent finds no change and the next
        // Save compares against these exact bytes.
        sig = StatPath(pathBytes);
        fileBytes = text;
        fileExists = true;
        problems.clear();
        keepDamagedCopy = false;
        journal.clear();
    }

    // "<file>.bad" gets the damaged bytes; the copies before it move one number up
    // ("<file>.bad.1" .. ".4"), the oldest goes. The same damage is not kept twice in a row.
    void KeepDamagedCopy(const QByteArray &bytes) {
        // With kKeptDamagedCopies at 5, the loop moves .3 to .4, .2 to .3 and .1 to .2; .bad then
        // becomes .bad.1, and a new .bad is written. The old .4 is overwritten by the first
        // rename. All failures are ignored; O_EXCL leaves no copy when .bad could not be moved.
        const QByteArray bad = pathBytes + ".bad";
        QByteArray latest;
        FileSig ignored;
        // Same bytes as the latest copy: nothing is moved or written.
        if (ReadWholeFile(bad, latest, ignored) == 0 && latest == bytes) return;
        auto numbered = [&](int n) { return bad + '.' + QByteArray::number(n); };
        for (int n = kKeptDamagedCopies - 2; n >= 1; --n)
            ::rename(numbered(n).constData(), numbered(n + 1).constData());
        ::rename(bad.constData(), numbered(1).constData());
        const int fd =
            ::open(bad.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            WriteAllToFd(fd, bytes.constData(), size_t(bytes.size()));
            ::close(fd);
        }
    }
};

// Only the path is stored; the file is first read on first use.
TRegistryStore::TRegistryStore(const QString &filePath)
    : path_(filePath), d(std::make_unique<Impl>()) {
    d->path = filePath;
    d->pathBytes = NameToBytes(filePath);
}

TRegistryStore::~TRegistryStore() = default;

// Built on the first call from the default path at that moment, so a later SetDefaultFilePath does
// not move it. Never deleted, so it stays valid until the process ends.
TRegistryStore &TRegistryStore::Default() {
    static TRegistryStore *store = new TRegistryStore(DefaultFilePath());
    return *store;
}

QString TRegistryStore::DefaultFilePath() {
    {
        std::lock_guard<std::mutex> lock(gDefaultMutex);
        if (!gDefaultPath.isEmpty()) return gDefaultPath;
    }
    // XDG_CONFIG_HOME is used only when it holds an absolute path; otherwise ~/.config is used,
    // and a fixed relative name is added to either.
    QString config = EnvironmentPath("XDG_CONFIG_HOME");
    if (!config.startsWith('/')) config = HomeFolder() + QStringLiteral("/.config");
    return config + QStringLiteral("/Quellbrook/settings.reg");
}

void TRegistryStore::SetDefaultFilePath(const QString &filePath) {
    std::lock_guard<std::mutex> lock(gDefaultMutex);
    gDefaultPath = filePath;
}

void TRegistryStore::SetSaveErrorHandler(std::function<void(const QString &)> handler) {
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    gSaveErrorHandler = std::move(handler);
}

// Loads first, so Save replays the journal onto the current file; Save's ERegistryException
// reaches the caller.
void TRegistryStore::Flush() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->EnsureLoaded();
    d->Save();
}

bool TRegistryStore::HasPendingChanges() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return !d->journal.empty();
}

// Picks up another process's write at once, instead of on the next key lookup.
void TRegistryStore::Refresh() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->EnsureCurrent();
}

// An empty keyPath exports everything. Empty parts are skipped, so doubled or trailing backslashes
// are accepted. An unknown hive or missing key gives an empty string.
QString TRegistryStore::ExportText(const QString &keyPath) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->EnsureLoaded();
    if (keyPath.isEmpty()) return FormatTree(d->tree);
    QStringList path = keyPath.split('\\', Qt::SkipEmptyParts);
    const QString hive = CanonicalHive(path.value(0));
    if (hive.isEmpty()) return QString();
    path[0] = hive;
    RegKey *key = d->tree.Find(path);
    if (!key) return QString();
    QString out;
    QStringList names;
    RegKey *walk = &d->tree.root;
    for (const QString &part : path) { // the stored spelling of each name
        // This find always succeeds, since Find(path) has just found the whole path under the same
        // lock.
        walk = walk->subkeys.find(Fold(part))->second.get();
        names << walk->name;
    }
    // The section header uses the stored spelling rather than the caller's.
    AppendKey(out, *key, names.join('\\'), false);
    return out;
}

void TRegistryStore::KeepDamagedCopyAtNextSave() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->keepDamagedCopy = true;
}

QStringList TRegistryStore::LoadProblems() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->EnsureLoaded();
    return d->problems;
}

// ---------------------------------------------------------------------------------------------
// TRegistry

namespace {
QString GetDataFailed(const QString &name) {
    return QStringLiteral("Failed to get data for '%1'").arg(name);
}
QString InvalidType(const QString &name) {
    return QStringLiteral("Invalid data type for '%1'").arg(name);
}
QString SetDataFailed(const QString &name) {
    return QStringLiteral("Failed to set data for '%1'").arg(name);
}
} // namespace

TRegistry::TRegistry(uint32_t access) : TRegistry(access, TRegistryStore::Default()) {}

// Only a reference is kept, so the store must outlive this object.
TRegistry::TRegistry(uint32_t access, TRegistryStore &store) : store_(store), access_(access) {}

// Flushes only when this object changed something, though the flush writes every pending change of
// the store. Errors are reported, not thrown, since a destructor must not throw.
TRegistry::~TRegistry() {
    CloseKey();
    if (!changed_) return;
    try {
        store_.Flush();
    } catch (const ERegistryException &e) {
        ReportSaveError(e.Message());
    } catch (const std::exception &e) {
        ReportSaveError(QString::fromLocal8Bit(e.what()));
    }
}

// root_ is the hive for absolute paths, and for relative ones while no key is open.
void TRegistry::SetRootKey(HKEY root) {
    CloseKey();
    root_ = root;
}

// A leading backslash starts from the root hive; otherwise the path starts from the open key. With
// root HKEY_CURRENT_USER and {HKEY_CURRENT_USER, Software} open, "App\Sub" gives
// {HKEY_CURRENT_USER, Software, App, Sub} and "\App" gives {HKEY_CURRENT_USER, App}. An empty part
// such as in "a\\b", an invalid name or too deep a path fails.
QStringList TRegistry::Resolve(const QString &key, bool *ok) const {
    *ok = false;
    const bool absolute = key.startsWith('\\');
    QString rel = absolute ? key.mid(1) : key;
    while (rel.endsWith('\\')) rel.chop(1);
    QStringList path;
    if (!absolute && open_) {
        path = path_;
    } else {
        const QString hive = HiveName(root_);
        if (hive.isEmpty()) return {};
        path << hive;
    }
    if (!rel.isEmpty()) {
        for (const QString &part : rel.split('\\')) {
            if (!ValidKeyName(part) || path.size() > kMaxKeyDepth) return {};
            path << part;
        }
    }
    *ok = true;
    return path;
}

// Unless lazyWrite_ is set, every change is saved at once, and a save failure propagates as
// ERegistryException.
void TRegistry::Changed() {
    changed_ = true;
    if (!lazyWrite_) store_.Flush();
}

// On failure the previously open key stays open. Changed is called only after the mutex is
// released, because Flush takes the same std::mutex, which is not recursive.
bool TRegistry::OpenKey(const QString &key, bool canCreate) {
    bool ok = false;
    const QStringList path = Resolve(key, &ok);
    if (!ok) return false;
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(store_.d->mutex);
        store_.d->EnsureCurrent();
        if (canCreate) {
            if (!store_.d->tree.Find(path)) {
                RegOp op;
                op.kind = RegOp::kCreateKey;
                op.path = path;
                store_.d->Record(op);
                created = true;
            }
        } else if (!store_.d->tree.Find(path)) {
            return false;
        }
    }
    CloseKey();
    path_ = path;
    open_ = true;
    // Writable only when the access mask given at construction includes KEY_SET_VALUE.
    writable_ = (access_ & KEY_SET_VALUE) != 0;
    if (created) Changed();
    return true;
}

// Opens without creating, then drops write access whatever the access mask says.
bool TRegistry::OpenKeyReadOnly(const QString &key) {
    if (!OpenKey(key, false)) return false;
    writable_ = false;
    return true;
}

void TRegistry::CloseKey() {
    open_ = false;
    writable_ = false;
    path_.clear();
}

QString TRegistry::CurrentPath() const {
    // The path without its hive name, joined with backslashes.
    return open_ ? path_.mid(1).join('\\') : QString();
}

// Creates the key and any missing levels but does not open it. An invalid path throws, and
// otherwise the result is always true.
bool TRegistry::CreateKey(const QString &key) {
    bool ok = false;
    const QStringList path = Resolve(key, &ok);
    if (!ok) throw ERegistryException(QStringLiteral("Failed to create key %1").arg(key));
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(store_.d->mutex);
        store_.d->EnsureCurrent();
        if (!store_.d->tree.Find(path)) {
            RegOp op;
            op.kind = RegOp::kCreateKey;
            op.path = path;
            store_.d->Record(op);
            created = true;
        }
    }
    if (created) Changed();
    return true;
}

bool TRegistry::KeyExists(const QString &key) {
    bool ok = false;
    const QStringList path = Resolve(key, &ok);
    if (!ok) return false;
    std::lock_guard<std::mutex> lock(store_.d->mutex);
    store_.d->EnsureCurrent();
    return store_.d->tree.Find(path) != nullptr;
}

// Removes the key with all its subkeys and values; a hive alone cannot be removed.
bool TRegistry::DeleteKey(const QString &key) {
    bool ok = false;
    const QStringList path = Resolve(key, &ok);
    if (!ok || path.size() < 2) return false;
    {
        std::lock_guard<std::mutex> lock(store_.d->mutex);
        store_.d->EnsureCurrent();
        if (!store_.d->tree.Find(path)) return false;
        RegOp op;
        op.kind = RegOp::kDeleteKey;
        op.path = path;
        store_.d->Record(op);
    }
    Changed();
    return true;
}

// Runs fn on the value (nullptr when it or the key is missing) under the store's lock.
template <typename Fn>
auto TRegistry::WithValue(const QString &name, Fn fn) {
    TRegistryStore::Impl &d = *store_.d;
    std::lock_guard<std::mutex> lock(d.mutex);
    d.EnsureLoaded();
    const RegValue *value = nullptr;
    if (open_) {
        if (RegKey *key = d.tree.Find(path_)) {
            const auto it = key->values.find(Fold(name));
            if (it != key->values.end()) value = &it->second;
        }
    }
    return fn(value);
}

// A missing value throws GetDataFailed; another type, or a size other than four bytes, throws
// InvalidType.
int32_t TRegistry::ReadInteger(const QString &name) {
    return WithValue(name, [&](const RegValue *v) {
        if (!v) throw ERegistryException(GetDataFailed(name));
        if (v->type != REG_DWORD || v->data.size() != 4)
            throw ERegistryException(InvalidType(name));
        return qFromLittleEndian<qint32>(v->data.constData());
    });
}

uint64_t TRegistry::ReadUInt64(const QString &name) {
    return WithValue(name, [&](const RegValue *v) {
        if (!v) throw ERegistryException(GetDataFailed(name));
        if (v->type != REG_QWORD || v->data.size() != 8)
            throw ERegistryException(InvalidType(name));
        return uint64_t(qFromLittleEndian<quint64>(v->data.constData()));
    });
}

// A missing value or empty data gives an empty string rather than an exception. The text ends at
// the first NUL.
QString TRegistry::ReadString(const QString &name) {
    return WithValue(name, [&](const RegValue *v) {
        if (!v || v->data.isEmpty()) return QString();
        if (v->type != REG_SZ && v->type != REG_EXPAND_SZ)
            throw ERegistryException(InvalidType(name));
        QString text = Utf16Text(v->data);
        const qsizetype nul = text.indexOf(QChar(0));
        if (nul >= 0) text.truncate(nul);
        return text;
    });
}

// {"a","b"} is stored as a\0b\0\0: the first chop gives "a\0b\0", the second "a\0b", and the split
// gives both items. A list stored as a single NUL comes back empty.
QStringList TRegistry::ReadMultiString(const QString &name) {
    return WithValue(name, [&](const RegValue *v) {
        if (!v) return QStringList();
        if (v->type != REG_MULTI_SZ) throw ERegistryException(InvalidType(name));
        // Each item ends with a NUL, the list with one more.
        QString units = Utf16Text(v->data);
        if (units.endsWith(QChar(0))) units.chop(1);
        if (units.isEmpty()) return QStringList();
        if (units.endsWith(QChar(0))) units.chop(1);
        return units.split(QChar(0));
    });
}

QByteArray TRegistry::ReadBinaryData(const QString &name) {
    return WithValue(name, [&](const RegValue *v) {
        if (!v) return QByteArray();
        // REG_BINARY is read, and so is any type DataType does not know, such as REG_NONE; known
        // types other than binary throw.
        if (v->type != REG_BINARY && DataType(v->type) != rdUnknown)
            throw ERegistryException(InvalidType(name));
        return v->data;
    });
}

int TRegistry::ReadBinaryData(const QString &name, void *buffer, int size) {
    const QByteArray data = ReadBinaryData(name);
    // Data longer than the buffer throws; otherwise the byte count is returned and the buffer is
    // written only when data is not empty.
    if (data.size() > size) throw ERegistryException(InvalidType(name));
    if (!data.isEmpty()) std::memcpy(buffer, data.constData(), size_t(data.size()));
    return int(data.size());
}

void TRegistry::WriteValue(const QString &name, uint32_t type, const QByteArray &data) {
    // Needs an open, writable key that still exists in the tree; otherwise it throws
    // SetDataFailed.
    if (!open_ || !writable_) throw ERegistryException(SetDataFailed(name));
    {
        std::lock_guard<std::mutex> lock(store_.d->mutex);
        store_.d->EnsureLoaded();
        if (!store_.d->tree.Find(path_)) throw ERegistryException(SetDataFailed(name));
        RegOp op;
        op.kind = RegOp::kSetValue;
        op.path = path_;
        op.name = name;
        op.type = type;
        op.data = data;
        store_.d->Record(std::move(op));
    }
    Changed();
}

void TRegistry::WriteInteger(const QString &name, int32_t value) {
    WriteValue(name, REG_DWORD, DwordBytes(uint32_t(value)));
}

void TRegistry::WriteUInt64(const QString &name, uint64_t value) {
    WriteValue(name, REG_QWORD, QwordBytes(value));
}

void TRegistry::WriteString(const QString &name, const QString &value) {
    WriteValue(name, REG_SZ, Utf16Bytes(value, true));
}

void TRegistry::WriteExpandString(const QString &name, const QString &value) {
    WriteValue(name, REG_EXPAND_SZ, Utf16Bytes(value, true));
}

// An item that holds a NUL would split in two on reading, so it is refused. {"a","b"} becomes
// "a\0b\0" plus Utf16Bytes's final NUL, six units; an empty list becomes a single NUL.
void TRegistry::WriteMultiString(const QString &name, const QStringList &value) {
    QString units;
    for (const QString &item : value) {
        if (item.contains(QChar(0))) throw ERegistryException(SetDataFailed(name));
        units += item;
        units += QChar(0);
    }
    WriteValue(name, REG_MULTI_SZ, Utf16Bytes(units, true));
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &value) {
    WriteValue(name, REG_BINARY, value);
}

void TRegistry::WriteBinaryData(const QString &name, const void *buffer, int size) {
    // A negative size stores empty data.
    WriteValue(name, REG_BINARY, QByteArray(static_cast<const char *>(buffer), std::max(size, 0)));
}

bool TRegistry::ValueExists(const QString &name) {
    return WithValue(name, [](const RegValue *v) { return v != nullptr; });
}

// Returns false, recording nothing, when the key is not writable or the key or value is missing.
bool TRegistry::DeleteValue(const QString &name) {
    if (!open_ || !writable_) return false;
    {
        std::lock_guard<std::mutex> lock(store_.d->mutex);
        store_.d->EnsureLoaded();
        RegKey *key = store_.d->tree.Find(path_);
        if (!key || key->values.find(Fold(name)) == key->values.end()) return false;
        RegOp op;
        op.kind = RegOp::kDeleteValue;
        op.path = path_;
        op.name = name;
        store_.d->Record(std::move(op));
    }
    Changed();
    return true;
}

TRegDataType TRegistry::GetDataType(const QString &name) {
    return WithValue(name, [](const RegValue *v) { return v ? DataType(v->type) : rdUnknown; });
}

// -1 marks a missing value, so it differs from an empty one.
int TRegistry::GetDataSize(const QString &name) {
    return WithValue(name, [](const RegValue *v) { return v ? int(v->data.size()) : -1; });
}

bool TRegistry::GetDataInfo(const QString &name, TRegDataInfo &info) {
    return WithValue(name, [&](const RegValue *v) {
        info = TRegDataInfo();
        if (!v) return false;
        info.RegData = DataType(v->type);
        info.DataSize = int(v->data.size());
        return true;
    });
}

int64_t TRegistry::GetValueType(const QString &name) {
    return WithValue(name, [](const RegValue *v) { return v ? int64_t(v->type) : int64_t(-1); });
}

void TRegistry::GetKeyNames(QStringList &names) {
    names = GetKeyNames();
}

void TRegistry::GetValueNames(QStringList &names) {
    names = GetValueNames();
}

// Names are in folded-name order, in their stored spelling.
QStringList TRegistry::GetKeyNames() {
    QStringList names;
    if (!open_) return names;
    std::lock_guard<std::mutex> lock(store_.d->mutex);
    store_.d->EnsureLoaded();
    if (RegKey *key = store_.d->tree.Find(path_))
        for (const auto &[folded, sub] : key->subkeys) names << sub->name;
    return names;
}

// Names are in the order the values were created, as in the file.
QStringList TRegistry::GetValueNames() {
    QStringList names;
    if (!open_) return names;
    std::lock_guard<std::mutex> lock(store_.d->mutex);
    store_.d->EnsureLoaded();
    if (RegKey *key = store_.d->tree.Find(path_)) {
        std::vector<const RegValue *> values;
        for (const auto &[folded, value] : key->values) values.push_back(&value);
        std::sort(values.begin(), values.end(),
                  [](const RegValue *a, const RegValue *b) { return a->order < b->order; });
        for (const RegValue *v : values) names << v->name;
    }
    return names;
}

bool TRegistry::HasSubKeys() {
    if (!open_) return false;
    std::lock_guard<std::mutex> lock(store_.d->mutex);
    store_.d->EnsureLoaded();
    RegKey *key = store_.d->tree.Find(path_);
    return key && !key->subkeys.empty();
}

// Saves every pending change of the shared store, not only this object's.
void TRegistry::Flush() {
    store_.Flush();
}

} // namespace platform
