/*
 * Turns numbers into text and moves the point inside number texts. FixedText rounds through an
 * exact decimal expansion of the double, which RoundDecimal rounds digit by digit; SizeToStr and
 * SizeToStrSI pick a unit and print the quotient through FixedText. FormatInts interprets the
 * integer directives of a format string, and DurationToStr and DurationToStrShort split a duration
 * (rounded by RoundMilliseconds unless exact) and print it through FormatInts. The interpolation
 * helpers share one template over the two pair types, and TFastTrigo fills its tables once in its
 * constructor; no function keeps state between calls.
 */
#include "core/NumText.h"

#include "core/DateWord.h"
#include "core/ExceptionEx.h"
#include "core/Logs.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Rounds the digits of a non-negative decimal "III.FFF" (ASCII, exact) half away from zero to
// `keep` decimals (keep may be negative: tens, hundreds...) and returns the integer and fraction
// digits of the result; the fraction has exactly max(keep, 0) digits.
void RoundDecimal(std::string digits, int pointPos, int keep, std::string &intPart,
                  std::string &fracPart) {
    // digits holds all digits without the point; pointPos digits belong to the integer part.
    const int cut = pointPos + keep; // digits kept
    // Reached when keep removes more places than the integer part has, as with keep = -3 for
    // "12.5" (cut = -1); the value then rounds to 0, followed by max(keep, 0) fraction zeros.
    if (cut < 0) {
        intPart = "0";
        fracPart.assign(size_t(std::max(keep, 0)), '0');
        return;
    }
    while (int(digits.size()) < cut) digits.push_back('0');
    // The first dropped digit decides alone: the expansion is exact, so a 5 there means at least
    // half, and halves go up, away from zero.
    bool up = cut < int(digits.size()) && digits[size_t(cut)] >= '5';
    digits.resize(size_t(cut));
    // Positions cut off below the integer part become zeros again.
    for (int i = cut; i < pointPos; ++i) digits.push_back('0');
    const int lastKept = cut - 1;
    // Carry: trailing 9s become 0 and the next digit up is raised; when every digit is a 9, a new
    // leading 1 moves the point right, so "9.96" kept to one decimal becomes "10.0".
    if (up) {
        int i = lastKept;
        while (i >= 0 && digits[size_t(i)] == '9') digits[size_t(i--)] = '0';
        if (i >= 0) {
            ++digits[size_t(i)];
        } else {
            digits.insert(digits.begin(), '1');
            ++pointPos;
        }
    }
    intPart = pointPos > 0 ? digits.substr(0, size_t(pointPos)) : std::string("0");
    const size_t start = size_t(std::max(pointPos, 0));
    fracPart = keep > 0 ? digits.substr(start, size_t(keep)) : std::string();
    while (int(fracPart.size()) < keep) fracPart.push_back('0');
    // Leading zeros of the integer part (from a value below 1) collapse to one.
    const size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? std::string("0") : intPart.substr(nz);
}

} // namespace

QString FixedText(double v, int decimals) {
    // A negative count is treated as 0, which gives no point and no fraction.
    if (decimals < 0) decimals = 0;
    // Infinities and NaN skip the decimal path and come out as QString::number writes them.
    if (!std::isfinite(v)) return QString::number(v);
    // The sign is decided here but written only when the rounded text is not all zeros, so -0.0001
    // with 2 decimals gives "0.00"; -0.0 gets no sign.
    const bool negative = std::signbit(v) && v != 0;
    // Exact decimal expansion: as many fraction digits as the value has fraction bits, so
    // to_chars never rounds (a float quotient of a size needs at most 23).
    const double a = std::fabs(v);
    int fractionDigits = 0;
    // Each doubling that still leaves a fraction means one more binary fraction digit, and each of
    // those needs one decimal digit: 0.375 doubles to 0.75, 1.5 and 3.0, so 3 digits give exactly
    // "0.375". The cap of 1100 is above the 1074 fraction bits of the smallest subnormal.
    for (double scaled = a; scaled != std::floor(scaled) && fractionDigits < 1100; scaled *= 2)
        ++fractionDigits;
    // Room for the 309 integer digits of the largest double, the point and up to 1100 fraction
    // digits.
    char buf[1500];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, fractionDigits);
    std::string text(buf, res.ptr);
    // digits is the text without its point; pointPos counts the integer digits in front of it.
    const size_t point = text.find('.');
    std::string digits =
        text.substr(0, point) + (point == std::string::npos ? "" : text.substr(point + 1));
    int pointPos = int(point == std::string::npos ? text.size() : point);
    // Exponent of the first significant digit, as the count of integer digits (negative for the
    // zeros after the point of a value below 1).
    const size_t firstSig = digits.find_first_not_of('0');
    // Example: 0.00123 expands to "0.00123..." with pointPos 1 and its first significant digit at
    // index 3, so the exponent is -2; 1234.5 gives 4. Zero counts as exponent 1.
    int exponent;
    if (firstSig == std::string::npos)
        exponent = 1;
    else
        exponent = pointPos - int(firstSig);
    // Decimals are capped so that at most 7 significant digits survive, and the loop below pads
    // the dropped places back with zeros: 1234.5678 with 4 decimals keeps min(4, 3) = 3 and prints
    // "1234.5680"; 123456789 with 2 keeps -2 and prints "123456800.00".
    const int keep = std::min(decimals, 7 - exponent);
    std::string intPart, fracPart;
    RoundDecimal(digits, pointPos, keep, intPart, fracPart);
    while (int(fracPart.size()) < decimals) fracPart.push_back('0');
    QString out;
    if (negative && (intPart != "0" || fracPart.find_first_not_of('0') != std::string::npos))
        out += QLatin1Char('-');
    out += QLatin1String(intPart.data(), qsizetype(intPart.size()));
    if (decimals > 0) {
        out += QLatin1Char('.');
        out += QLatin1String(fracPart.data(), qsizetype(fracPart.size()));
    }
    return out;
}

QString SizeToStr(int64_t size, int decimals, const QString &separator) {
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN does not overflow; the sign is
    // written back at the end.
    const uint64_t m = size < 0 ? 0 - uint64_t(size) : uint64_t(size);
    QString out;
    if (m == 0) {
        out = QLatin1Char('0') + separator + QLatin1Char('K');
    } else if (m < 1024) {
        out = QString::number(m) + separator;
    } else {
        static const char kUnits[] = "KMGTP";
        // k stops at the largest unit whose size is reached, up to P (k = 5): 1536 stays at k = 1
        // and gives 1.5 before formatting, 3 << 20 reaches k = 2 and gives 3; sizes of 1024 P and
        // above stay in P.
        int k = 1;
        while (k < 5 && m >= (uint64_t(1) << (10 * (k + 1)))) ++k;
        // Scaling by 2^-10k is exact in binary; only the narrowing to float rounds, and FixedText
        // then keeps at most 7 significant digits.
        const float q = float(m) * std::ldexp(1.0f, -10 * k);
        out = FixedText(q, decimals) + separator + QLatin1Char(kUnits[k - 1]);
    }
    if (size < 0) out.prepend(QLatin1Char('-'));
    return out;
}

QString SizeToStrSI(int64_t size, int decimals, const QString &separator) {
    const uint64_t m = size < 0 ? 0 - uint64_t(size) : uint64_t(size);
    QString out;
    if (m == 0) {
        out = QLatin1Char('0') + separator + QLatin1Char('k');
    } else if (m < 1000) {
        out = QString::number(m) + separator;
    } else {
        static const char kUnits[] = "kMGTP";
        static const double kPowers[] = {1e3, 1e6, 1e9, 1e12, 1e15};
        int k = 1;
        uint64_t limit = 1000000; // first size of the next unit
        // Example: 2,500,000 passes 1e6 once, so k = 2 and the quotient is 2.5 M; 999,999 stays at
        // k = 1 and gives 999.999 before rounding.
        while (k < 5 && m >= limit) {
            ++k;
            limit *= 1000;
        }
        // The quotient is taken in double and then narrowed to float, the same precision SizeToStr
        // prints.
        const float q = float(double(m) / kPowers[k - 1]);
        out = FixedText(q, decimals) + separator + QLatin1Char(kUnits[k - 1]);
    }
    if (size < 0) out.prepend(QLatin1Char('-'));
    return out;
}

QString InsertThousandsSeparator(const QString &digits, const QString &separator) {
    // Example: "1234567" gets the separator at 4, then at 1, giving "1,234,567"; a text of 3
    // characters or fewer comes back unchanged.
    QString out = digits;
    const qsizetype n = digits.size();
    // From the right, so the positions counted on the original text stay valid.
    for (int group = 3; group <= 15; group += 3)
        if (n > group) out.insert(n - group, separator);
    return out;
}

int SplitLog1024(int64_t size, int &mantissa, int &exponent) {
    if (size == 0) {
        mantissa = 0;
        exponent = 0;
        return 0;
    }
    const uint64_t s = uint64_t(size);
    // The mantissa is the size shifted down by whole 1024 steps: 1536 gives exponent 1 and
    // mantissa 1, 1023 gives 0 and 1023.
    exponent = int(std::log((long double)s) / 6.93147182L);
    mantissa = int(s >> (10 * exponent));
    return mantissa;
}

namespace {
qsizetype CurrentSeparator(const QString &text, QChar &sep) {
    qsizetype p = text.indexOf(QLatin1Char('.'));
    if (p >= 0) {
        sep = QLatin1Char('.');
        return p;
    }
    p = text.indexOf(QLatin1Char(','));
    if (p >= 0) sep = QLatin1Char(',');
    return p;
}

QString ReplaceSeparators(QString text, QChar from, QChar to) {
    if (!from.isNull()) text.replace(from, to);
    return text;
}
} // namespace

QString ShiftDecimalLeft(const QString &text, int places, QChar separator) {
    QChar current;
    // p is the position of the separator found, -1 when the text has none; current then stays
    // null, so the rewrite below changes nothing.
    qsizetype p = CurrentSeparator(text, current);
    if (places <= 0) return ReplaceSeparators(text, current, separator);
    QString t = text;
    // A text without a separator gets one at its end, so "5" is worked on as "5,".
    if (p < 0) {
        t += separator;
        p = t.size() - 1;
    }
    // 1-based position p + 1 must be at least places + 2 so that a digit stays before the point.
    if (p + 1 <= places + 1) {
        // Example: "5," with places 2 has p = 1, so 2 zeros go in front, giving "005," with p = 3,
        // and the result is "0,05".
        const qsizetype zeros = places - (p + 1) + 2;
        t.prepend(QString(zeros, QLatin1Char('0')));
        p += zeros;
    }
    // The old separator is taken out and the new one written places characters further left:
    // "1234.5" by 2 gives "12.345".
    t.remove(p, 1);
    t.insert(p - places, separator);
    return t;
}

QString ShiftDecimalRight(const QString &text, int places, QChar separator) {
    QChar current;
    qsizetype p = CurrentSeparator(text, current);
    // Without a separator, places zeros are appended: "12" by 2 gives "1200".
    if (p < 0) return places > 0 ? text + QString(places, QLatin1Char('0')) : text;
    if (places <= 0)
        return current == separator ? text : ReplaceSeparators(text, current, separator);
    QString t = text;
    const qsizetype following = t.size() - p - 1;
    // Missing fraction digits are padded with zeros so that the separator has room to move.
    if (following < places) t += QString(places - following, QLatin1Char('0'));
    t.remove(p, 1);
    const qsizetype at = p + places;
    // A separator that would land at the very end is left out: "1.5" by 3 gives "1500", "1.2345"
    // by 2 gives "123.45". Leading zeros stay, so "0.05" by 2 gives "005".
    if (at < t.size()) t.insert(at, separator);
    return t;
}

int64_t RoundMilliseconds(int64_t ms, int mode) {
    int64_t unit;
    if (mode == 1)
        unit = 1000;
    else if (mode == 2)
        unit = 60000;
    else
        return 0;
    // Wider arithmetic near the ends of the range; the result is kept in range.
    const __int128 v = __int128(ms) + unit / 2;
    // Adding half a unit and dropping the remainder rounds halves up: in mode 1, 1500 ms gives
    // 2000 and 1499 gives 1000.
    const __int128 r = v - v % unit;
    // Near INT64_MAX the rounded value can leave the range; one unit lower is returned then.
    if (r > std::numeric_limits<int64_t>::max()) return int64_t(r - unit);
    return int64_t(r);
}

QString FormatInts(const QString &format, std::initializer_list<int64_t> args) {
    const int64_t *argv = args.begin();
    const int argc = int(args.size());
    // next is the argument that an unnumbered directive takes; after an indexed directive it
    // continues from index + 1.
    int next = 0;
    QString out;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        // "%%" writes one percent sign and uses no argument.
        if (i + 1 < n && format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }
        // %[index:][-][width][.precision]type
        qsizetype j = i + 1;
        auto readNumber = [&](int &value) {
            bool any = false;
            value = 0;
            while (j < n && format[j].isDigit() && format[j].unicode() < 128) {
                // Numbers are capped at 100000 so a long digit run cannot overflow; only ASCII
                // digits count.
                value = std::min(value * 10 + (format[j].unicode() - '0'), 100000);
                ++j;
                any = true;
            }
            return any;
        };
        int index = -1, width = 0, precision = -1, number = 0;
        bool left = false;
        const qsizetype save = j;
        // A leading number is an index only when ':' follows it; otherwise parsing restarts so the
        // same digits are read as the width: "%5d" has width 5, while "%1:d" takes argument 1.
        if (readNumber(number) && j < n && format[j] == QLatin1Char(':'))
            index = number, ++j;
        else
            j = save;
        if (j < n && format[j] == QLatin1Char('-')) left = true, ++j;
        readNumber(width);
        if (j < n && format[j] == QLatin1Char('.')) {
            ++j;
            readNumber(precision);
        }
        // A format that ends inside a directive has the rest copied unchanged, and the loop stops.
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        // The type letter is matched without regard to case.
        const char16_t type = format[j].toLower().unicode();
        const int argIndex = index >= 0 ? index : next;
        // An unknown type or a missing argument copies the directive's text and leaves next where
        // it was, so the following directive still gets that argument.
        if ((type != u'd' && type != u'u' && type != u'x') || argIndex >= argc) {
            out += format.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        next = argIndex + 1;
        const int64_t v = argv[argIndex];
        QString digits;
        if (type == u'd') {
            // d is signed; an absent precision becomes 1.
            AppendPaddedInt(digits, v, std::max(precision, 1));
        } else {
            // u and x print the bits as unsigned, so -1 gives 18446744073709551615 with u and
            // FFFFFFFFFFFFFFFF with x; hex digits are upper case.
            digits = QString::number(uint64_t(v), type == u'x' ? 16 : 10).toUpper();
            if (digits.size() < precision)
                digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
        }
        // Width counts the digits after precision padding; '-' puts the blanks on the right.
        if (digits.size() < width) {
            const QString pad(width - digits.size(), QLatin1Char(' '));
            digits = left ? digits + pad : pad + digits;
        }
        out += digits;
        i = j + 1;
    }
    return out;
}

QString DurationToStr(int64_t ms, const QString &format, bool exact) {
    if (!exact) ms = RoundMilliseconds(ms, 1);
    // Example: 3723456 ms without exact rounds to 3723000 and splits into h 1, m 2, s 3, so
    // "%d:%.2d:%.2d" gives "1:02:03".
    const int64_t h = ms / 3600000;
    int64_t rest = ms % 3600000;
    const int64_t m = rest / 60000;
    rest %= 60000;
    const int64_t s = rest / 1000;
    const int64_t z = rest % 1000;
    // Only exact passes the fourth value; without it a fourth directive has no argument and is
    // copied as it stands.
    return exact ? FormatInts(format, {h, m, s, z}) : FormatInts(format, {h, m, s});
}

QString DurationToStrShort(int64_t ms, const QString &format, bool exact) {
    if (!exact) ms = RoundMilliseconds(ms, 1);
    // The remainder drops whole hours: 3723456 ms with exact gives m 2, s 3, z 456.
    int64_t rest = ms % 3600000;
    const int64_t m = rest / 60000;
    rest %= 60000;
    const int64_t s = rest / 1000;
    const int64_t z = rest % 1000;
    return exact ? FormatInts(format, {m, s, z}) : FormatInts(format, {m, s});
}

namespace {
template <typename Pair>
double Interpolate(float x, const Pair *pairs, int count) {
    if (count <= 0 || !pairs) return 0;
    for (int i = 0; i < count; ++i) {
        // The first pair at or beyond x ends the segment, and the pair before it lies below x, so
        // in a table of numbers the span x1 - x0 is not zero. Example: pairs (0, 0) and (10, 100)
        // at x = 2.5 give 25.
        if (double(pairs[i].x) >= double(x)) {
            if (i == 0) return double(pairs[0].y);
            const double x0 = pairs[i - 1].x, y0 = pairs[i - 1].y;
            const double x1 = pairs[i].x, y1 = pairs[i].y;
            return y0 + (y1 - y0) * (double(x) - x0) / (x1 - x0);
        }
    }
    // An x beyond the last pair keeps the last y.
    return double(pairs[count - 1].y);
}
} // namespace

double InterpolateTable(float x, const TFloatPair *pairs, int count) {
    return Interpolate(x, pairs, count);
}

double InterpolateIntTable(float x, const TIntPair *pairs, int count) {
    return Interpolate(x, pairs, count);
}

double InterpolateClamp(float x, int x0, int y0, int x1, int y1) {
    if (double(x) <= x0) return y0;
    if (double(x) >= x1) return y1;
    // The returns above rule out x0 == x1 before the division; the differences are taken in 64
    // bits so extreme int ends do not overflow.
    return y0 + double(int64_t(y1) - y0) / double(int64_t(x1) - x0) * (double(x) - x0);
}

TFastTrigo::TFastTrigo(int n) {
    // A multiple of 4 lets every quarter of the turn be copied from the first one.
    if (n % 4 != 0)
        throw ExceptionEx(QStringLiteral("LibGen"), __LINE__, QStringLiteral("TFastTrigo"),
                          QStringLiteral("FastTrigo conceptual error!!!"), llError,
                          QString::number(n) + QStringLiteral(" is not devided by 4"), -1);
    if (n < 0)
        throw ExceptionEx(QStringLiteral("LibGen"), __LINE__, QStringLiteral("TFastTrigo"),
                          QStringLiteral("FastTrigo conceptual error!!!"), llError,
                          QString::number(n) + QStringLiteral(" is negative"), -1);
    Size = n;
    Cos.assign(size_t(n), 0.0f);
    Sin.assign(size_t(n), 0.0f);
    if (n == 0) return;
    const int q = n / 4, h = n / 2;
    // Only indexes 0 to n/4 - 1 are computed; Cos[n/4] is set to exactly 0 instead of the rounded
    // cosine of a quarter turn.
    for (int i = 0; i < q; ++i) Cos[size_t(i)] = float(std::cos(6.283185307179586 * i / n));
    Cos[size_t(q)] = 0.0f;
    // The second quarter mirrors the first with its sign changed, cos(pi - t) = -cos t; its last
    // entry, Cos[n/2], is -Cos[0] = -1.
    for (int j = 1; j <= q; ++j) Cos[size_t(q + j)] = -Cos[size_t(q - j)];
    // The second half mirrors the first, cos(2pi - t) = cos t.
    for (int j = 1; j <= h - 1; ++j) Cos[size_t(h + j)] = Cos[size_t(h - j)];
    // sin t = cos(t - pi/2) is read from the cosine's last quarter, sin(t + pi/2) = cos t from its
    // first, and sin(t + pi) = -sin t fills the second half.
    for (int k = 0; k < q; ++k) Sin[size_t(k)] = Cos[size_t(n - q + k)];
    for (int k = 0; k < q; ++k) Sin[size_t(q + k)] = Cos[size_t(k)];
    for (int k = 0; k < h; ++k) Sin[size_t(h + k)] = -Sin[size_t(k)];
}
