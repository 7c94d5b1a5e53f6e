/*
 * Serves the program's interface strings by numeric id, taken from a language table file chosen
 * among the *.lang files of a folder or from a table compiled into the program. TLangResources
 * lists the valid files once, when it is built; LoadDll reads one file and swaps it in under
 * Mutex_, while readers take their own shared reference. Source_ decides where Lookup looks: 1
 * shows ids, 2 only the file, 3 only the built-in table, 4 the file then the built-in table.
 * PrepareLang makes the single global instance; the free Get* functions go through it and answer
 * empty while it is absent.
 */
#include "startup/Lang.h"

#include "core/Logs.h"
#include "platform/ErrorCodes.h"
#include "platform/FileRead.h"
#include "platform/FileSystem.h"
#include "platform/SystemFacts.h"
#include "settings/GlobalSettings.h"
#include "startup/LangTable.h"

#include <QRandomGenerator>

#include <algorithm>

// The compiled-in image of the built-in table and its length in bytes, parsed by OwnTable.
extern const unsigned char kOwnLangTable[];
extern const std::size_t kOwnLangTableSize;

// Set by PrepareLang, deleted by FreeLang; while it is null every Get* function below returns an
// empty text.
std::atomic<TLangResources *> gLangResources{nullptr};

namespace {

// The text the language-tag entry must hold for a table to count as a language table.
constexpr char16_t kLanguageTag[] = u"<LANGUAGE>";
constexpr int kDefaultCodePage = 1252; // stands for the system's ANSI code page
constexpr uint16_t kIdLanguageTag = 1, kIdAppTag = 2, kIdName = 4, kIdVersion = 5, kIdRevision = 6,
                   kIdDate = 7, kIdCodePage = 8, kIdPrimaryLanguage = 10;

// Used to decode entries of a loaded file that names no code page, and the names of files without
// one. LoadDll replaces it with a file's nonzero code page, and nothing puts the default back.
std::atomic<int> gConversionCodePage{kDefaultCodePage};

void LogWarning(int line, const char *method, const char *text, const QString &dump) {
    if (gLogs) gLogs->Log("Lang", line, method, QString::fromLatin1(text), llWarning, dump);
}

// The built-in table, read once from the compiled-in image.
const TLangTable &OwnTable() {
    // Built on first use; C++ runs this initialiser only once, even with concurrent callers.
    static const TLangTable table = [] {
        TLangTable t;
        t.Parse(QByteArray::fromRawData(reinterpret_cast<const char *>(kOwnLangTable),
                                        qsizetype(kOwnLangTableSize)));
        return t;
    }();
    return table;
}

int OwnCodePage() {
    static const int codePage = [] {
        QString s;
        bool ok = false;
        // Example: an entry "65001" gives 65001; a missing entry, "abc", "0" or "-5" give 1252.
        const int cp = OwnTable().Read(kIdCodePage, s) ? s.toInt(&ok) : 0;
        return ok && cp > 0 ? cp : kDefaultCodePage;
    }();
    return codePage;
}

// Reads a whole table file into memory and parses it; on failure, reason gets a short text for the
// log.
bool ReadTableFile(const QString &path, TLangTable &table, QString &reason) {
    platform::TReadFile file;
    if (!file.Open(path, false, false)) {
        reason = QStringLiteral("cannot be opened");
        return false;
    }
    const int64_t size = file.Size();
    // The size is checked before the buffer is allocated, so an oversized file never causes a
    // large allocation.
    if (size < 0 || size > TLangTable::kMaxFileBytes) {
        reason = QStringLiteral("unreadable or too large");
        return false;
    }
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    // A short read counts as a failure, so a partly read file is never parsed.
    if (file.ReadAt(0, data.data(), size_t(size)) != size) {
        reason = QStringLiteral("read failed");
        return false;
    }
    return table.Parse(data, &reason);
}

// A decimal integer text; false for anything else (an empty text included).
bool ReadInt(const QString &text, int &value) {
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok && !text.trimmed().isEmpty();
}

} // namespace

// A loaded file's table, held through shared_ptr so a reader keeps its table alive while LoadDll
// swaps in another.
struct TLangResources::TLoaded {
    TLangTable table;
    int codePage = 0; // 0: the process's conversion code page
};

TLangResources::TLangResources(const QString &langFolder, const QString &appTag)
    : LangFolder_(langFolder), AppTag_(appTag) {
    ScanFolder();
}

TLangResources::~TLangResources() = default;

// Copies the pointer under the lock; the caller then reads the table without holding it.
std::shared_ptr<const TLangResources::TLoaded> TLangResources::CurrentLibrary() const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return Library_;
}

bool TLangResources::LoadText(int id, QString &text) const {
    // Modes 0 and 1 never load text; ids outside 0..65535 cannot be stored in a table keyed by
    // uint16_t.
    const int mode = Source_.load();
    if (mode == 0 || id < 0 || id > 65535) return false;
    QString stored;
    if (mode == 2 || mode == 4) {
        if (const auto library = CurrentLibrary();
            library && library->table.Read(uint16_t(id), stored)) {
            // The file's own code page if it named one, else the process conversion page as it
            // stands now.
            const int cp = library->codePage ? library->codePage : gConversionCodePage.load();
            text = TLangTable::DecodeStored(stored, cp);
            return true;
        }
    }
    // In mode 4 an id missing from the file falls back to the built-in table.
    if ((mode == 3 || mode == 4) && OwnTable().Read(uint16_t(id), stored)) {
        text = TLangTable::DecodeStored(stored, OwnCodePage());
        return true;
    }
    return false;
}

QString TLangResources::Lookup(int id, const QStringList *args) const {
    // Example: id 123 gives "<123>", and the arguments are not applied.
    if (Source_.load() == 1) return u'<' + QString::number(id) + u'>';
    QString text;
    if (LoadText(id, text)) {
        if (args) SubstituteArgs(text, *args);
        return text;
    }
    // Example: a missing id 123 gives "?123?" when ShowMissingIds is set, else an empty text.
    return ShowMissingIds.load() ? u'?' + QString::number(id) + u'?' : QString();
}

// Placeholders are "%0%", "%1%" and so on. Example: "File %0% in %1%" with {"a.jpg","x"} gives
// "File a.jpg in x".
void TLangResources::SubstituteArgs(QString &text, const QStringList &args) {
    for (qsizetype i = 0; i < args.size(); ++i)
        text.replace(u'%' + QString::number(i) + u'%', args[i]);
}

// A mode is taken only if its source exists: 2 needs a loaded file, 3 a valid built-in table, 4
// either. Refused modes, 0 among them, leave Source_ as it was and return false.
bool TLangResources::SetSource(int mode) {
    const bool loaded = CurrentLibrary() != nullptr;
    bool take = false;
    switch (mode) {
    case 1: take = true; break;
    case 2: take = loaded; break;
    case 3: take = IsOwnTableValid(); break;
    case 4: take = loaded || IsOwnTableValid(); break;
    default: break;
    }
    if (take) Source_.store(mode);
    return take;
}

// The built-in table is valid when its language tag and application tag match those a file must
// carry.
bool TLangResources::IsOwnTableValid() const {
    QString tag, app;
    return OwnTable().Read(kIdLanguageTag, tag) && tag == QStringView(kLanguageTag) &&
           OwnTable().Read(kIdAppTag, app) && app == AppTag_;
}

// Checks the loaded file if there is one, else the built-in table, whatever Source_ says; an empty
// entry counts as missing.
bool TLangResources::HasText(int id) const {
    if (id < 0 || id > 65535) return false;
    QString stored;
    if (const auto library = CurrentLibrary())
        return library->table.Read(uint16_t(id), stored) && !stored.isEmpty();
    return OwnTable().Read(uint16_t(id), stored) && !stored.isEmpty();
}

// Lists the folder's *.lang entries that are not directories and keeps those whose language name
// can be read. A folder that cannot be opened gives an empty list.
void TLangResources::ScanFolder() {
    std::vector<TEntry> found;
    uint32_t error = 0;
    const platform::DirHandle dir = platform::DirHandle::Open(LangFolder_, true, &error);
    std::vector<platform::DirEntry> entries;
    if (dir.IsValid()) dir.ReadAll(entries);
    for (const platform::DirEntry &e : entries) {
        if (e.type == platform::EntryType::Dir ||
            !platform::MatchFindMask(e.name, QStringLiteral("*.lang")))
            continue;
        const QString name = RetriveLangName(LangFolder_ + u'/' + e.name);
        if (!name.isEmpty()) found.push_back({name, e.name});
    }
    // Stable sort by language name, case-insensitive, so files with equal names keep their
    // directory order.
    std::stable_sort(found.begin(), found.end(), [](const TEntry &a, const TEntry &b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    std::lock_guard<std::mutex> lock(Mutex_);
    Languages_ = std::move(found);
}

// Checks run in order: readable table, language tag, application tag, code page, primary language,
// name. The first failure logs a warning and returns empty, which keeps the file out of the list.
QString TLangResources::RetriveLangName(const QString &path) const {
    TLangTable table;
    QString reason;
    if (!ReadTableFile(path, table, reason)) {
        // A file of the table name that is no table at all is reported, never fatal.
        if (platform::PathExists(path))
            LogWarning(__LINE__, "RetriveLangName", "Not dll langue file.",
                       path + " (" + reason + ")");
        return QString();
    }
    QString tag, app, cpText, name, primary;
    if (!table.Read(kIdLanguageTag, tag) || tag != QStringView(kLanguageTag)) {
        LogWarning(__LINE__, "RetriveLangName", "Not dll langue file.", path);
        return QString();
    }
    if (!table.Read(kIdAppTag, app) || app != AppTag_) {
        LogWarning(__LINE__, "RetriveLangName", "Dll langue file not for this application.", path);
        return QString();
    }
    int codePage = 0;
    // A missing code page only warns; a code page that is not a number rejects the file.
    if (!table.Read(kIdCodePage, cpText)) {
        LogWarning(__LINE__, "RetriveLangName", "CodePage not found in Dll langue.", path);
    } else if (!ReadInt(cpText, codePage)) {
        LogWarning(__LINE__, "RetriveLangName", "CodePage is not a number in Dll langue.", path);
        return QString();
    }
    int primaryLanguage = 0;
    // A missing primary language is accepted; one that is present but not a number rejects the
    // file.
    if (table.Read(kIdPrimaryLanguage, primary) && !ReadInt(primary, primaryLanguage)) {
        LogWarning(__LINE__, "RetriveLangName", "PrimaryLanguage is not a number in Dll langue.",
                   path);
        return QString();
    }
    if (!table.Read(kIdName, name)) {
        LogWarning(__LINE__, "RetriveLangName", "Dll langue error: language missing.", path);
        return QString();
    }
    return TLangTable::DecodeStored(name, codePage > 0 ? codePage : gConversionCodePage.load());
}

// The file is read again from disk, and only its code page and primary language are checked here.
// Any failure leaves the current table and index as they were.
bool TLangResources::LoadDll(int index) {
    QString fileName;
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        if (index < 0 || index >= int(Languages_.size())) return false;
        fileName = Languages_[size_t(index)].fileName;
    }
    auto loaded = std::make_shared<TLoaded>();
    QString reason;
    if (!ReadTableFile(LangFolder_ + u'/' + fileName, loaded->table, reason)) return false;
    QString text;
    int codePage = 0, primaryLanguage = 0;
    const bool hasCodePage = loaded->table.Read(kIdCodePage, text);
    if (hasCodePage && !ReadInt(text, codePage)) {
        LogWarning(__LINE__, "LoadDll", "CodePage is not a number in Dll langue!",
                   LangFolder_ + u'/' + fileName);
        return false;
    }
    const bool hasPrimary = loaded->table.Read(kIdPrimaryLanguage, text);
    if (hasPrimary && !ReadInt(text, primaryLanguage)) {
        LogWarning(__LINE__, "LoadDll", "PrimaryLanguage is not a number in Dll langue!",
                   LangFolder_ + u'/' + fileName);
        return false;
    }
    // Zero or a negative code page is kept as 0, which means the process conversion page.
    loaded->codePage = codePage > 0 ? codePage : 0;
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        Library_ = std::move(loaded);
        CurrentIndex_ = index;
    }
    // The warnings and the global updates come after the swap, once the file is in use.
    if (!hasCodePage)
        LogWarning(__LINE__, "LoadDll", "CodePage not found in Dll langue!", QString());
    else if (codePage != 0)
        gConversionCodePage.store(codePage);
    if (!hasPrimary)
        LogWarning(__LINE__, "LoadDll", "PrimaryLanguage not found in Dll langue!", QString());
    else
        PrimaryLanguage_.store(primaryLanguage);
    return true;
}

// The match is exact and case-sensitive; with no match, index stays -1, LoadDll refuses it, and -1
// is returned.
int TLangResources::SelectByFileName(const QString &fileName) {
    int index = -1;
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        for (size_t i = 0; i < Languages_.size(); ++i)
            if (Languages_[i].fileName == fileName) {
                index = int(i);
                break;
            }
    }
    return LoadDll(index) ? index : -1;
}

int TLangResources::GetCount() const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return int(Languages_.size());
}

QString TLangResources::GetName(int index) const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return index >= 0 && index < int(Languages_.size()) ? Languages_[size_t(index)].name
                                                        : QString();
}

int TLangResources::GetCurrentIndex() const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return CurrentIndex_;
}

// Returns the file name of the current entry, not the language name; empty when the index is
// outside the list.
QString TLangResources::GetCurrentName() const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return CurrentIndex_ >= 0 && CurrentIndex_ < int(Languages_.size())
               ? Languages_[size_t(CurrentIndex_)].fileName
               : QString();
}

int GetLangConversionCodePage() {
    return gConversionCodePage.load();
}

QString GetLangStringArgList(int id, const QStringList &args) {
    const TLangResources *lang = gLangResources.load();
    return lang ? lang->Lookup(id, &args) : QString();
}

QString GetLangString(int id) {
    const TLangResources *lang = gLangResources.load();
    return lang ? lang->Lookup(id) : QString();
}

QString GetLangStringArg(int id, const QString &a) {
    return GetLangStringArgList(id, {a});
}

QString GetLangStringArgs(int id, const QString &a, const QString &b) {
    return GetLangStringArgList(id, {a, b});
}

// Example: an entry " 30 " gives 30; a missing entry or "x" gives defaultValue.
int32_t GetLangInt(int id, int32_t defaultValue) {
    int value = 0;
    return ReadInt(GetLangString(id), value) ? value : defaultValue;
}

// Known codes get the table's text, or the English text when the table has none; any other code
// gets the platform's text.
QString SystemErrorReason(uint32_t code) {
    struct Reason {
        uint32_t code;
        int id;
        const char *english; // where no table answers
    };
    static constexpr Reason kReasons[] = {
        {platform::ERROR_FILE_NOT_FOUND_CODE, 19729, "The system cannot find the file specified."},
        {platform::ERROR_PATH_NOT_FOUND_CODE, 19730, "The system cannot find the path specified."},
        {platform::ERROR_TOO_MANY_OPEN_FILES_CODE, 19731, "Too many open files."}, // EMFILE, ENFILE
        {platform::ERROR_ACCESS_DENIED_CODE, 19732, "Access is denied."},
        {platform::ERROR_WRITE_PROTECT_CODE, 19733, "Read-only file system."}, // EROFS
        {platform::ERROR_SHARING_VIOLATION_CODE, 19734,
         "The file is being used by another process."},
        {platform::ERROR_DISK_FULL_CODE, 19735, "No space left on device."}, // ENOSPC, EDQUOT
        {platform::ERROR_IO_DEVICE_CODE, 19736, "Input/output error."}, // EIO
    };
    for (const Reason &r : kReasons) {
        if (r.code != code) continue;
        const QString text = GetLangString(r.id);
        return text.isEmpty() ? QString::fromLatin1(r.english) : text;
    }
    return platform::WinErrorText(code);
}

QString GetOrientationText(int code) {
    // Only the low byte counts: 0x101 gives the text of 10654.
    switch (code & 0xFF) {
    case 0: return GetLangString(10653);
    case 1: return GetLangString(10654);
    case 2: return GetLangString(10655);
    default: return QString();
    }
}

// Only checks that the text exists; nothing is loaded.
bool LoadLangText(int id) {
    const TLangResources *lang = gLangResources.load();
    return lang && lang->HasText(id);
}

// Fixed texts chosen by the user's interface language id. They need no table, because the
// single-instance check in InitExe runs before the language step.
QString GetAlreadyRunningTextFor(int primaryLanguageId) {
    switch (primaryLanguageId) {
    case 7:
        return QStringLiteral("QBK wird bereits ausgeführt.\r\n\r\nEs kann jeweils nur eine "
                              "Instanz ausgeführt werden.");
    case 10:
        return QStringLiteral(
            "QBK ya se inició.\r\n\r\nSolo una instancia se puede ejecutar a la vez.");
    case 12:
        return QStringLiteral(
            "QBK est déjà démarré.\r\n\r\nUne seule instance peut être exécutée à la fois.");
    case 16:
        return QStringLiteral(
            "QBK si è appena avviato,\r\n\r\nÈ possibile eseguire una sola istanza per volta.");
    case 17:
        return QStringLiteral(
            "QBK はすでに起動しています。\r\n\r\n一度に実行できるインスタンスは 1 つだけです。");
    case 18:
        return QStringLiteral(
            "QBK이(가) 이미 시작되었습니다.\r\n\r\n한 번에 하나의 인스턴스만 실행할 수 있습니다.");
    case 19:
        return QStringLiteral(
            "QBK is al gestart.\r\n\r\nEen exemplaar kan tegelijkertijd worden uitgevoerd.");
    case 21:
        return QStringLiteral(
            "QBK jest już uruchomiony.\r\n\r\nJednocześnie może działać tylko jedna instancja.");
    case 22:
        return QStringLiteral("O QBK já está em execução.\r\n\r\nApenas uma instância pode ser "
                              "executada de cada vez.");
    case 25:
        return QStringLiteral(
            "QBK уже запущен.\r\n\r\nОдновременно может работать только один экземпляр.");
    default:
        return QStringLiteral(
            "QBK has already started.\r\n\r\nOnly one instance at a time can be executed.");
    }
}

QString GetAlreadyRunningText() {
    return GetAlreadyRunningTextFor(platform::UserUILanguageId());
}

QString GetLangFolder(const QString &workingFolder) {
    return workingFolder + QStringLiteral("/Exe/13.003/Lang/x32");
}

QString GetLangLibPath(const QString &installFolder) {
    return installFolder + QStringLiteral("/Lang_x32.lib");
}

// Runs once per process: a later call returns at once and leaves settings untouched.
void PrepareLang(TLangSettings &settings, const QString &langFolder,
                 const TShowMessage &showMessage) {
    if (gLangResources.load()) return;
    auto *lang = new TLangResources(langFolder, QStringLiteral("<Quellbrook>"));
    gLangResources.store(lang);
    // Example: LangDll "English" looks for "Englishx32.lang". If it is missing, the first listed
    // file is loaded instead: for "Deutschx32.lang", LangDll becomes "Deutsch".
    if (lang->SelectByFileName(settings.LangDll + QStringLiteral("x32.lang")) == -1) {
        if (lang->GetCount() > 0 && lang->LoadDll(0))
            settings.LangDll = lang->GetCurrentName().chopped(int(qstrlen("x32.lang")));
        // The warning is logged and shown even when the fallback file loaded.
        const QString text =
            QStringLiteral("Cannot load language dll. Default language ressource will be used!");
        if (gLogs)
            gLogs->Log("InitExe", __LINE__, "PrepareLang", text, llWarning, settings.LangDll);
        if (showMessage) showMessage(0, text);
    }
    // A refused mode leaves the previous one in force, so GetLangString may answer empty texts.
    lang->SetSource(settings.LangSource_F);
    // Debug code 1638 turns missing texts into "?id?" markers.
    if (settings.DbgCode == 1638) lang->ShowMissingIds.store(true);
    // These values go through Lookup, so in mode 1 they read "<4>", "<5>" and so on.
    if (gLogs)
        gLogs->Log(
            "InitExe", __LINE__, "PrepareLang", "Lang", llInit,
            QStringLiteral("\r\nLanguage:%1 (%2) Version:%3")
                    .arg(settings.LangDll, GetLangString(kIdName), GetLangString(kIdVersion)) +
                QStringLiteral("     Rev:%1    Date last rev.:%2")
                    .arg(GetLangString(kIdRevision), GetLangString(kIdDate)));
}

// Reads the settings from GlobalSettings and writes back LangDll only when PrepareLang changed it.
void PrepareLang(const QString &langFolder, const TShowMessage &showMessage) {
    TLangSettings settings{GlobalSettings.Misc.LangDll.Get(),
                           GlobalSettings.Misc.LangSource_F.load(), GlobalSettings.DbgCode.load()};
    const QString before = settings.LangDll;
    PrepareLang(settings, langFolder, showMessage);
    if (settings.LangDll != before) GlobalSettings.Misc.LangDll = settings.LangDll;
}

void FreeLang() {
    // Clears the global before deleting it, so later Get* calls answer empty.
    delete gLangResources.exchange(nullptr);
}
