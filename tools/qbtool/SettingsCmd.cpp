// qbtool settings and qbtool explain: the settings record as stored, a start-and-exit cycle, and
// the settings' rules (video windows, sample gap, probe plan, normalisation, fit to screen) with
// the default values.
#include "Command.h"

#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "settings/RegistryRoot.h"
#include "settings/SettingsRules.h"

#include <QRegularExpression>

namespace {

// Shared by both usage messages in RunSettings and by the registration at the end of the file, so
// the help text and the error text cannot drift apart.
const char kSettingsUsage[] =
    "settings [--file PATH] dump | start\n"
    "      dump: every setting as KEY\\NAME, type, value and \"default\" or \"changed\" (nothing "
    "is written;\n"
    "            without stored settings, or with another version stamp, the defaults are shown);\n"
    "      start: one program start and normal exit (load, one more start counted, save)";

// The escapes named here are the ones Unescape turns into control characters for the normalise
// case; any other backslash pair is kept as its second character.
const char kExplainUsage[] =
    "explain video-windows DURATION_MS | gap SIZE | probe /P [/P ...] | normalise FILTER TEXT | "
    "fit WxH SWxSH\n"
    "      with the default settings; TEXT may hold \\r, \\n, \\t and \\\\";

// Only a leading "--file" followed by a value is taken, and the store's path is changed before
// anything reads it, so dump and start both work on that file. A lone "--file" stays in args and
// ends as a usage error. The result is always true and is not checked.
bool TakeFileOption(QStringList &args) {
    if (args.size() >= 2 && args[0] == QLatin1String("--file")) {
        platform::TRegistryStore::SetDefaultFilePath(args[1]);
        args = args.mid(2);
    }
    return true;
}

// True only when the root key opens and its Version string equals kSettingsVersion. A registry
// exception while reading the stamp counts as "not loadable", so dump falls back to defaults
// instead of failing.
bool StoredSettingsLoadable() {
    platform::TRegistry reg(platform::KEY_READ);
    if (!reg.OpenKeyReadOnly(RegistryAbsoluteKey(QString()))) return false;
    try {
        return reg.ReadString(QStringLiteral("Version")) == QString::fromUtf16(kSettingsVersion);
    } catch (const platform::ERegistryException &) {
        return false;
    }
}

int RunSettings(const QStringList &argsIn) {
    // Copied because TakeFileOption removes the option from the list it is given.
    QStringList args = argsIn;
    TakeFileOption(args);
    if (args.isEmpty()) {
        qbtool::err() << "usage: qbtool " << kSettingsUsage << '\n';
        return 2;
    }
    if (args[0] == QLatin1String("dump")) {
        // What the store could not read is said first: an unreadable file is not an empty one.
        for (const QString &problem : platform::TRegistryStore::Default().LoadProblems())
            qbtool::out() << "# " << problem << '\n';
        if (StoredSettingsLoadable()) {
            // Step 1 is called only when the stamp matches, so a store from another version is
            // never loaded into GlobalSettings; that case shows the defaults instead.
            RegistryLoadStep1(); // reads only: the stamp matches
        } else {
            RegistryDefaults(true);
            qbtool::out() << "# no settings stored under " << GetRegistryRoot()
                          << " (or another version): defaults\n";
        }
        for (const TSettingDef &def : SettingsCatalogue()) {
            // A definition with an empty Key prints only its Name; otherwise the path is Key, a
            // backslash, then Name, for example key K and name N give "K\N".
            const QString path = def.Key[0]
                                     ? QString::fromLatin1(def.Key) + '\\' + QLatin1String(def.Name)
                                     : QString::fromLatin1(def.Name);
            QString value = SettingValueText(def, GlobalSettings);
            // A CR LF pair is written as the four characters \r\n so that a multi-line value keeps
            // its setting on one tab-separated output line.
            value.replace(QStringLiteral("\r\n"), QStringLiteral("\\r\\n"));
            qbtool::out() << path << '\t' << SettingTypeName(def.Type) << '\t' << value << '\t'
                          << (SettingIsDefault(def, GlobalSettings) ? "default" : "changed")
                          << '\n';
        }
        return 0;
    }
    if (args[0] == QLatin1String("start")) {
        // Load, count one start, then save. The new count is printed only after the save succeeds,
        // and a failed save exits with 1, apart from the usage code 2.
        RegistryLoadStep1();
        ++GlobalSettings.NumStarts;
        if (!RegistrySaveStep1()) {
            qbtool::err() << "the settings could not be saved\n";
            return 1;
        }
        qbtool::out() << "NumStarts=" << GlobalSettings.NumStarts.load() << '\n';
        return 0;
    }
    qbtool::err() << "usage: qbtool " << kSettingsUsage << '\n';
    return 2;
}

// A backslash followed by r, n or t becomes CR, LF or tab; before any other character it yields
// that character, so "\\" gives one backslash. A backslash at the very end is kept. For example,
// a\tb becomes a, tab, b.
QString Unescape(const QString &text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == 'r'   ? QChar('\r')
                   : next == 'n' ? QChar('\n')
                   : next == 't' ? QChar('\t')
                                 : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool ParseSize(const QString &text, QSize *size) {
    // Only the exact form digits, lowercase x, digits matches, for example "640x480" gives
    // QSize(640, 480). On no match, *size is left untouched and false is returned.
    static const QRegularExpression form(QStringLiteral("^(\\d+)x(\\d+)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return false;
    *size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    return true;
}

int RunExplain(const QStringList &args) {
    // Every case is worked from this default-filled object, not from GlobalSettings, so stored
    // settings never change what explain prints.
    static TGlobalSettings defaults;
    RegistryDefaults(defaults, true);
    const QString what = args.value(0);
    bool ok = false;
    // Each case needs its exact argument count and a parsable number. Otherwise control falls past
    // the if-chain to the usage message and exit code 2.
    if (what == QLatin1String("video-windows") && args.size() == 2) {
        const qlonglong duration = args[1].toLongLong(&ok);
        if (ok) {
            TVideoWindowSettings s{defaults.S0ND, defaults.S1ND,  defaults.S0NE,
                                   defaults.S1NE, defaults.S0NME, defaults.S1NME};
            QStringList parts;
            // The windows are printed as [Start,End] pairs joined by spaces, in the order
            // VideoSamplingWindows returns them.
            for (const TVideoWindow &w : VideoSamplingWindows(duration, s))
                parts << QStringLiteral("[%1,%2]").arg(w.Start).arg(w.End);
            qbtool::out() << parts.join(' ') << '\n';
            return 0;
        }
    } else if (what == QLatin1String("gap") && args.size() == 2) {
        const qulonglong size = args[1].toULongLong(&ok);
        if (ok) {
            qbtool::out() << qulonglong(SampleGap(size, defaults.BlockGapP0x, defaults.BlockGapP0y,
                                                  defaults.BlockGapP1x, defaults.BlockGapP1y))
                          << '\n';
            return 0;
        }
    } else if (what == QLatin1String("probe") && args.size() >= 2) {
        std::vector<int> prefixes;
        ok = true;
        for (const QString &arg : args.mid(1)) {
            if (arg == QLatin1String("+")) continue;
            bool one = false;
            // Slashes are removed, so "/24" and "24" are read alike. A "+" separator is skipped.
            // Any value that is not a number, or is outside 0..32, makes the whole call a usage
            // error, although it is still pushed.
            const int p = QString(arg).remove('/').toInt(&one);
            ok = ok && one && p >= 0 && p <= 32;
            prefixes.push_back(p);
        }
        if (ok) {
            TProbeSettings s{defaults.NumThMin,   defaults.NumThMax, defaults.TimeoutMin,
                             defaults.TimeoutMax, defaults.CMin,     defaults.CMax};
            std::vector<int> accepted;
            for (int p : prefixes) {
                // Each prefix is checked on its own with the fixed first two arguments. A nonzero
                // result is printed as its rejection code and the prefix is left out, so only
                // accepted prefixes reach ProbePlan.
                const int rejection = ProbeNetworkRejection(true, false, p, s);
                if (rejection)
                    qbtool::out() << '/' << p << " rejected=" << rejection << '\n';
                else
                    accepted.push_back(p);
            }
            for (const TProbeNetworkPlan &plan : ProbePlan(accepted, s))
                qbtool::out() << '/' << plan.Prefix << " threads=" << plan.Threads
                              << " timeout=" << plan.TimeoutMs << '\n';
            return 0;
        }
    } else if (what == QLatin1String("normalise") && args.size() == 3) {
        const int filter = args[1].toInt(&ok);
        if (ok) {
            // The filter is an integer. The text is unescaped first, so a TEXT argument can carry
            // line breaks and tabs that a shell argument cannot easily hold.
            qbtool::out() << NormaliseText(Unescape(args[2]), filter) << '\n';
            return 0;
        }
    } else if (what == QLatin1String("fit") && args.size() == 3) {
        QSize picture, screen;
        if (ParseSize(args[1], &picture) && ParseSize(args[2], &screen)) {
            // The screen size and the defaults' Resize setting decide the result, printed in the
            // same WxH form as the input.
            const QSize fit = FitToScreen(picture, screen, defaults.Resize);
            qbtool::out() << fit.width() << 'x' << fit.height() << '\n';
            return 0;
        }
    }
    qbtool::err() << "usage: qbtool " << kExplainUsage << '\n';
    return 2;
}

} // namespace

QB_COMMAND("settings", kSettingsUsage, RunSettings);
QB_COMMAND("explain", kExplainUsage, RunExplain);
