/*
 * Settles two early start-up facts: whether this is a fresh install, by comparing the install
 * stamp's write time with InstallTS under the settings' "Misc" key, and what the maintenance start
 * file asks for. The start file is read with a size cap and decoded by DecodeIniText.
 * ForEachIniLine then scans it for IniHasSection and IniReadValue, and its numbered keys fill a
 * TStartFile. Deletes run only when the caller passes applyDeletes. Results land in the globals
 * IsFreshInstall and StartFile.
 */
#include "startup/StartFile.h"

#include "core/DeleteUtils.h"
#include "platform/FileRead.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "settings/RegistryRoot.h"
#include "settings/Sregistry.h"
#include "startup/Folders.h"

#include <QRegularExpression>
#include <QStringDecoder>

bool IsFreshInstall = false;
TStartFile StartFile;

uint64_t GetUninstallerTimestamp() {
    platform::FileFacts facts;
    // A failed lookup, or a stamp that is not a regular file (a folder, say), gives 0, which
    // DetectFreshInstall reads as no stamp at all.
    if (platform::GetFileFacts(GetInstallStampPath(), facts, true) != 0 || !facts.isRegular)
        return 0;
    return facts.lastWriteTime;
}

void DetectFreshInstall() {
    const uint64_t stamp = GetUninstallerTimestamp();
    if (stamp == 0) {
        IsFreshInstall = false;
        return;
    }
    platform::TRegistry reg(platform::KEY_READ);
    reg.SetRootKey(platform::HKEY_CURRENT_USER);
    // Without a "Misc" key the settings never stored a stamp, so an existing stamp counts as new.
    if (!reg.OpenKeyReadOnly(RegistryAbsoluteKey(QStringLiteral("Misc")))) {
        IsFreshInstall = true;
        return;
    }
    bool fresh = true;
    // A missing InstallTS leaves fresh true; only an equal stamp makes it false.
    if (reg.ValueExists(QStringLiteral("InstallTS"))) {
        try {
            fresh = reg.ReadUInt64(QStringLiteral("InstallTS")) != stamp;
        } catch (const platform::ERegistryException &) {
            // A value that cannot be read as a stamp (another type, damaged) proves nothing: a
            // fresh install wipes the user's data, so only a readable stamp that differs counts.
            fresh = false;
        }
    }
    reg.CloseKey();
    IsFreshInstall = fresh;
}

QString DecodeIniText(const QByteArray &bytes) {
    // UTF-16LE is recognised only by its FF FE mark, which is cut before decoding.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder.decode(bytes.mid(2));
    }
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    // On any UTF-8 error the same bytes are read as Latin-1, which accepts every byte, so decoding
    // never fails.
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(body);
}

namespace {

// Calls fn(section, key, value) for each key line in order; fn returns false to stop.
template <typename Fn>
void ForEachIniLine(const QString &text, Fn fn) {
    QString section;
    bool inSection = false;
    // CRLF comes first in the pattern so a Windows line end is one break, not a break with an
    // empty line after it.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // "[Main]" gives "Main"; a header missing its ']', such as "[Main", also gives "Main".
            section = (close > 0 ? line.mid(1, close - 1) : line.mid(1)).trimmed();
            inSection = true;
            // Headers are passed with header true and empty key and value, so a caller can stop at
            // a section.
            if (!fn(section, QString(), QString(), true)) return;
            continue;
        }
        // Key lines before the first header belong to no section and are skipped.
        if (!inSection) continue;
        const qsizetype eq = line.indexOf(u'=');
        // A line without '=' or with nothing before it is not a key.
        if (eq <= 0) continue;
        QString value = line.mid(eq + 1).trimmed();
        // One matching pair of quotes is stripped: 'abc' gives abc, while a lone quote stays.
        if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                                  (value.startsWith(u'\'') && value.endsWith(u'\''))))
            value = value.mid(1, value.size() - 2);
        if (!fn(section, line.left(eq).trimmed(), value, false)) return;
    }
}

// The text as a signed 64-bit decimal number; def when it is not one.
int64_t ToInt64(const QString &text, int64_t def) {
    bool ok = false;
    // Base 10 only: "12abc" or "0x10" fail and give def.
    const int64_t v = text.trimmed().toLongLong(&ok, 10);
    return ok ? v : def;
}

} // namespace

bool IniHasSection(const QString &text, const QString &section) {
    bool found = false;
    ForEachIniLine(text, [&](const QString &s, const QString &, const QString &, bool header) {
        if (header && s.compare(section, Qt::CaseInsensitive) == 0) found = true;
        return !found;
    });
    return found;
}

QString IniReadValue(const QString &text, const QString &section, const QString &key) {
    QString result;
    ForEachIniLine(text, [&](const QString &s, const QString &k, const QString &v, bool header) {
        // Returning false at the first match makes the first occurrence win, even over a later
        // section of the same name.
        if (header || s.compare(section, Qt::CaseInsensitive) != 0 ||
            k.compare(key, Qt::CaseInsensitive) != 0)
            return true;
        // An empty value comes back empty but not null, so a present key differs from a missing
        // one.
        result = v.isNull() ? QStringLiteral("") : v;
        return false;
    });
    return result;
}

void ReadStartFile(TStartFile &r, bool applyDeletes) {
    const QString path = GetStartFilePath();
    platform::FileFacts facts;
    // With no path, no file, or a folder in its place, the record is left untouched.
    if (path.isEmpty() || platform::GetFileFacts(path, facts, true) != 0 || facts.isDir) return;
    r.StartFileFound = true;
    // Read without waiting: a FIFO or a device in its place is no start file of ours.
    platform::TReadFile file;
    QByteArray bytes;
    // The buffer is one byte larger than the cap, so a file that grew past the cap after
    // GetFileFacts is still caught as too large below.
    if (facts.size <= kMaxStartFileBytes && file.Open(path)) {
        bytes.resize(kMaxStartFileBytes + 1);
        const int64_t n = file.ReadAt(0, bytes.data(), size_t(bytes.size()));
        bytes.resize(n > 0 ? qsizetype(n) : 0);
    }
    if (bytes.size() > kMaxStartFileBytes)
        bytes.clear(); // not a start file of ours: present, never valid
    const QString text = DecodeIniText(bytes);
    r.FileContent = text;
    const QString section = GetStartFileSectionName();
    // Empty text, including an oversized or unreadable file, never has a valid section.
    r.ValidSection = !text.isEmpty() && IniHasSection(text, section);
    if (r.ValidSection) {
        auto flag = [&](const char *key) {
            // Any non-zero integer sets a flag; a missing or non-numeric value reads 0, while
            // LogLevel falls back to -1.
            return ToInt64(IniReadValue(text, section, QLatin1String(key)), 0) != 0;
        };
        r.RegistryDelete = flag("7196");
        r.PgmDataDelete = flag("7263");
        r.AppDataDelete = flag("7319");
        r.LogNoCrypt = flag("3960");
        r.LogLevel = int32_t(ToInt64(IniReadValue(text, section, QStringLiteral("3483")), -1));
        r.DebugMode = flag("5397");
        r.CrashMode = flag("9620");
    }
    // Deletes follow the filled record, and folders are deleted only when they exist.
    if (!applyDeletes) return;
    if (r.RegistryDelete) DeleteRegistryRoot();
    if (r.PgmDataDelete && platform::IsExistingDir(GetWorkingFolder()))
        DeleteDir(GetWorkingFolder(), false);
    if (r.AppDataDelete && platform::IsExistingDir(GetExtraLibFolder()))
        DeleteDir(GetExtraLibFolder(), false);
}

void ReadStartFile() {
    ReadStartFile(StartFile, true);
}

QString GetStartFileText(const TStartFile &r) {
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    QString text = QStringLiteral("StartFileFound=") + b(r.StartFileFound) + u'\t';
    // Without a start file the text ends after its first field, with a tab.
    if (!r.StartFileFound) return text;
    const QString crlf = QStringLiteral("\r\n");
    text += QStringLiteral("ValidSection=") + b(r.ValidSection) + crlf;
    text += QStringLiteral("RegistryDelete (7196)=") + b(r.RegistryDelete) + crlf;
    text += QStringLiteral("PgmDataDelete (7263)=") + b(r.PgmDataDelete) + crlf;
    text += QStringLiteral("AppDataDelete (7319)=") + b(r.AppDataDelete) + crlf;
    text += QStringLiteral("LogNoCrypt (3960)=") + b(r.LogNoCrypt) + crlf;
    text += QStringLiteral("LogLevel (3483)=") + QString::number(r.LogLevel) + crlf;
    text += QStringLiteral("DebugMode (5397)=") + b(r.DebugMode) + crlf;
    text += QStringLiteral("CrashMode (9620)=") + b(r.CrashMode) + crlf;
    text += QStringLiteral("\r\nFile Content:\r\n=============\r\n") + r.FileContent;
    return text;
}
