/*
 * Turns "name=value" text settings into fields of a TScanCriteria. A table built once maps each
 * lower-case name to a setter, which is a closure that knows its field and, for criteria with
 * units, the record's base unit and whether a percent is allowed. ApplyCriteriaSetting splits one
 * setting, looks the name up and runs its setter. BuildCriteria clears the record, applies a list
 * in order and then calls CalculateConstants. The numeric setters share one parser for an optional
 * minus, digits and a case-sensitive unit suffix, and they refuse a value their field cannot hold.
 */
#include "scan/ScanCriteriaText.h"

#include "scan/ScanCriteria.h"

#include <QRegularExpression>

#include <climits>
#include <functional>
#include <limits>
#include <map>
#include <type_traits>

namespace {

// Result of ParseNumber: the integer and the unit its suffix names.
struct Parsed {
    int64_t Number = 0;
    int32_t Unit = cuNone; // of the suffix; cuNone without one
    QString Text;
};

// Suffixes match exactly, so "b" is bits and "B" bytes, and "m" metres and "min" minutes. An
// unknown suffix gives -1, which ParseNumber turns into a refusal.
int32_t UnitOfSuffix(const QString &s) {
    static const std::map<QString, int32_t> units = {
        {"%", cuPercent},
        {"px", cuPixels},
        {"mm", cuMillimetres},
        {"m", cuMetres},
        {"km", cuKilometres},
        {"ms", cuMilliseconds},
        {"s", cuSeconds},
        {"min", cuMinutes},
        {"h", cuHours},
        {"d", cuDays},
        {"y", cuYears},
        {"b", cuBits},
        {"B", cuBytes},
        {"KiB", cuKiB},
        {"MiB", cuMiB},
        {"GiB", cuGiB},
        {"bps", cuBitPerSecond},
        {"kbps", cuKbitPerSecond},
        {"Mbps", cuMbitPerSecond},
    };
    auto it = units.find(s);
    return it == units.end() ? -1 : it->second;
}

bool ParseNumber(const QString &value, Parsed &p) {
    // Only whole numbers match. "12 px" passes because a space before the suffix is allowed, while
    // "1.5s" and "+3" do not.
    static const QRegularExpression re(QStringLiteral("^(-?[0-9]+)\\s*([A-Za-z%]*)$"));
    const auto m = re.match(value.trimmed());
    if (!m.hasMatch()) return false;
    bool ok = false;
    // toLongLong fails on a digit string beyond the int64 range, so a huge number is refused
    // instead of wrapping.
    p.Number = m.captured(1).toLongLong(&ok);
    if (!ok) return false;
    p.Unit = m.captured(2).isEmpty() ? cuNone : UnitOfSuffix(m.captured(2));
    return p.Unit != -1;
}

bool ParseBool(const QString &value, bool &b) {
    const QString v = value.trimmed().toLower();
    // An empty value counts as true, so a setting written without "=" (such as "content") switches
    // the flag on.
    if (v == "1" || v == "true" || v == "on" || v.isEmpty()) {
        b = true;
        return true;
    }
    if (v == "0" || v == "false" || v == "off") {
        b = false;
        return true;
    }
    return false;
}

template <class T>
bool Fits(int64_t v) {
    // Floating-point fields take any int64. Integer fields must lie within the type's range, so
    // 3000000000 is refused for an int32_t field.
    if constexpr (std::is_floating_point_v<T>)
        return true;
    else
        return v >= int64_t(std::numeric_limits<T>::min()) &&
               uint64_t(v) <= uint64_t(std::numeric_limits<T>::max());
}

// A criterion value in base (its record unit); a percent suffix is kept as percent where
// allowed; "off" switches it off.
template <class T>
bool SetCrit(TCritValueOf<T> &c, const QString &value, int32_t base, bool percentAllowed) {
    if (value.trimmed().toLower() == "off") {
        c.Clear();
        return true;
    }
    Parsed p;
    // Tolerances and filter values are never negative; a percent above 100 means nothing.
    if (!ParseNumber(value, p) || p.Number < 0) return false;
    // For example, "10%" on size stores 10 with cuPercent. "10%" on datetime, where no percent is
    // allowed, fails, and so does "120%" anywhere.
    if (p.Unit == cuPercent) {
        if (!percentAllowed || p.Number > 100) return false;
        c.Set(T(p.Number), cuPercent, value.trimmed());
        return true;
    }
    // A bare number is already in the base unit. "2s" for datetime (base milliseconds) goes
    // through ConvertCritUnit from cuSeconds, while "2000" is stored as it is. Set also receives
    // the trimmed text and the unit it was written in.
    const int32_t from = p.Unit == cuNone ? base : p.Unit;
    bool converted = from == base;
    const int64_t v = from == base ? p.Number : ConvertCritUnit(p.Number, from, base, &converted);
    // A value the record's field cannot hold is refused rather than cut to another one.
    if (!converted || !Fits<T>(v)) return false;
    c.Set(T(v), base, value.trimmed(), from);
    return true;
}

// A percent is accepted, but only its number is stored, so "80%" and "80" set the same value.
bool SetInt(int32_t &field, const QString &value) {
    if (value.trimmed().toLower() == "off") {
        field = -1;
        return true;
    }
    Parsed p;
    if (!ParseNumber(value, p) || (p.Unit != cuNone && p.Unit != cuPercent)) return false;
    // Negative values are refused: "off" is the one way to switch a criterion off.
    if (p.Number < 0 || p.Number > INT32_MAX || (p.Unit == cuPercent && p.Number > 100))
        return false;
    field = int32_t(p.Number);
    return true;
}

// The text is stored untrimmed. Any '*' or '?' stores it with cuTextWildcards, so "*.jpg" is kept
// as a pattern and "photo" as plain text.
bool SetText(TCritValueS &c, const QString &value) {
    if (value.isEmpty()) {
        c.Clear();
        return true;
    }
    const bool wild = value.contains(u'*') || value.contains(u'?');
    c.Set(value, wild ? cuTextWildcards : cuText);
    return true;
}

using Setter = std::function<bool(TScanCriteria &, const QString &)>;

// Each maker wraps a field accessor (see FIELD) into a Setter. The accessor is called on the
// record passed at apply time, so one table serves every TScanCriteria.
template <class F>
Setter BoolOf(F field) {
    return [field](TScanCriteria &c, const QString &v) { return ParseBool(v, field(c)); };
}
template <class F>
Setter IntOf(F field) {
    return [field](TScanCriteria &c, const QString &v) { return SetInt(field(c), v); };
}
template <class F>
Setter CritOf(F field, int32_t base, bool percent) {
    return [field, base, percent](TScanCriteria &c, const QString &v) {
        return SetCrit(field(c), v, base, percent);
    };
}

// The "-> auto &" return type makes the lambda return a reference to the member, so the setters
// write into the record and not into a copy.
#define FIELD(expr)                                                                                \
    [](TScanCriteria & c) -> auto & {                                                              \
        return c.expr;                                                                             \
    }

// Image and video share most names; the block is picked by the prefix.
template <class B>
void AddVisualBlock(std::map<QString, Setter> &t, const QString &prefix,
                    B &(*block)(TScanCriteria &)) {
    auto bref = block;
    // The bare prefix ("image" or "video") switches the whole block on or off.
    t[prefix] = [bref](TScanCriteria &c, const QString &v) {
        return ParseBool(v, bref(c).bEnabled);
    };
    t[prefix + ".proportion"] = [bref](TScanCriteria &c, const QString &v) {
        return SetCrit(bref(c).SameProportion, v, cuPercent, true);
    };
    t[prefix + ".dimension"] = [bref](TScanCriteria &c, const QString &v) {
        return SetCrit(bref(c).SameDimension, v, cuPixels, true);
    };
    t[prefix + ".orientation"] = [bref](TScanCriteria &c, const QString &v) {
        return ParseBool(v, bref(c).bSameOrientation);
    };
    t[prefix + ".angle"] = [bref](TScanCriteria &c, const QString &v) {
        return ParseBool(v, bref(c).bSameAngle);
    };
    // The device tolerance is plain numbers with no percent, unlike proportion and dimension.
    t[prefix + ".device"] = [bref](TScanCriteria &c, const QString &v) {
        return SetCrit(bref(c).SameDeviceName, v, cuNumber, false);
    };
    t[prefix + ".day"] = [bref](TScanCriteria &c, const QString &v) {
        return SetInt(bref(c).iSameDay, v);
    };
    t[prefix + ".period"] = [bref](TScanCriteria &c, const QString &v) {
        return SetCrit(bref(c).SamePeriod, v, cuSeconds, false);
    };
    t[prefix + ".gps"] = [bref](TScanCriteria &c, const QString &v) {
        return SetCrit(bref(c).SamePositionGPS, v, cuMetres, false);
    };
    t[prefix + ".filter.width"] = [bref](TScanCriteria &c, const QString &v) {
        return SetCrit(bref(c).Width, v, cuPixels, false);
    };
    t[prefix + ".filter.height"] = [bref](TScanCriteria &c, const QString &v) {
        return SetCrit(bref(c).Height, v, cuPixels, false);
    };
    t[prefix + ".filter.device"] = [bref](TScanCriteria &c, const QString &v) {
        return SetText(bref(c).DeviceName, v);
    };
}

// These are plain functions rather than lambdas, so their addresses fit the function-pointer
// parameter of AddVisualBlock.
TImageCriteria &ImageBlock(TScanCriteria &c) {
    return c.Image;
}
TVideoCriteria &VideoBlock(TScanCriteria &c) {
    return c.Video;
}

const std::map<QString, Setter> &Table() {
    // Built on the first call only; a function-local static is initialised once, even with
    // concurrent callers.
    static const std::map<QString, Setter> table = [] {
        std::map<QString, Setter> t;
        t["mode"] = IntOf(FIELD(iMode));
        t["sensibility"] = IntOf(FIELD(iSensibility));
        t["single"] = BoolOf(FIELD(bDisplayGroupsWith1Item));
        t["content"] = BoolOf(FIELD(bSameContent));
        t["name"] = IntOf(FIELD(iSameFileName));
        t["ext"] = IntOf(FIELD(iSameExtension));
        t["path"] = IntOf(FIELD(iSamePath));
        t["day"] = IntOf(FIELD(iSameDay));
        t["datetime"] = CritOf(FIELD(SameDateTime), cuMilliseconds, false);
        t["size"] = CritOf(FIELD(SameSize), cuBytes, true);
        AddVisualBlock(t, "image", &ImageBlock);
        t["image.rot"] = BoolOf(FIELD(Image.bIncludeRot));
        t["image.sym"] = BoolOf(FIELD(Image.bIncludeSym));
        t["image.neg"] = BoolOf(FIELD(Image.bIncludeNegative));
        AddVisualBlock(t, "video", &VideoBlock);
        t["video.fps"] = IntOf(FIELD(Video.iSameFps));
        t["video.bitrate"] = IntOf(FIELD(Video.iSameBitrate));
        t["video.codec"] = BoolOf(FIELD(Video.bSameCodec));
        t["video.duration"] = CritOf(FIELD(Video.SameDuration), cuMilliseconds, true);
        t["video.filter.duration"] = CritOf(FIELD(Video.Duration), cuMilliseconds, false);
        t["audio"] = BoolOf(FIELD(Audio.bEnabled));
        t["audio.rate"] = IntOf(FIELD(Audio.iSameSamplingRate));
        t["audio.bitrate"] = IntOf(FIELD(Audio.iSameBitrate));
        t["audio.duration"] = CritOf(FIELD(Audio.SameDuration), cuMilliseconds, true);
        t["audio.codec"] = BoolOf(FIELD(Audio.bSameCodec));
        t["audio.year"] = IntOf(FIELD(Audio.iSameYear));
        t["audio.title"] = IntOf(FIELD(Audio.iSameTitle));
        t["audio.album"] = IntOf(FIELD(Audio.iSameAlbum));
        t["audio.artist"] = IntOf(FIELD(Audio.iSameArtist));
        t["audio.genre"] = IntOf(FIELD(Audio.iSameGenre));
        t["audio.comment"] = IntOf(FIELD(Audio.iSameComment));
        // This entry is written out by hand because no maker exists for text criteria.
        t["audio.filter.artist"] = [](TScanCriteria &c, const QString &v) {
            return SetText(c.Audio.Artist, v);
        };
        t["audio.filter.year"] = CritOf(FIELD(Audio.Year), cuNumber, false);
        t["audio.filter.duration"] = CritOf(FIELD(Audio.Duration), cuMilliseconds, false);
        return t;
    }();
    return table;
}

#undef FIELD

} // namespace

// For example, " Image.GPS =100m" gives name "image.gps" and value "100m". Only the first '='
// splits, so "audio.filter.artist=a=b" sets the text "a=b". The value is passed on as written;
// only the numeric parsers trim it.
bool ApplyCriteriaSetting(TScanCriteria &criteria, const QString &setting, QString *error) {
    const qsizetype eq = setting.indexOf(u'=');
    const QString name = (eq < 0 ? setting : setting.left(eq)).trimmed().toLower();
    const QString value = eq < 0 ? QString() : setting.mid(eq + 1);
    auto it = Table().find(name);
    if (it == Table().end()) {
        if (error) *error = QStringLiteral("unknown criterion '%1'").arg(name);
        return false;
    }
    // An empty value reaches the setter too: booleans read it as true and text criteria as
    // cleared, while numeric ones refuse it.
    if (!it->second(criteria, value)) {
        if (error) *error = QStringLiteral("bad value '%1' for '%2'").arg(value, name);
        return false;
    }
    return true;
}

bool BuildCriteria(TScanCriteria &criteria, const QStringList &settings, QString *error) {
    // Clearing first stops settings from an earlier build from lingering. On the first bad setting
    // the loop stops, and the record keeps whatever was applied before it.
    criteria.Clear();
    for (const QString &s : settings)
        if (!ApplyCriteriaSetting(criteria, s, error)) return false;
    criteria.CalculateConstants();
    return true;
}

QStringList CriteriaSettingNames() {
    QStringList names;
    // The names come out in the map's key order.
    for (const auto &[name, setter] : Table()) names << name;
    return names;
}
