// Small numeric helpers used all over the program: byte counts as text in binary and decimal
// units (always with '.' as the decimal point, whatever the locale), thousands separators,
// decimal-point shifts of number texts, rounding and printing of durations in milliseconds,
// piecewise-linear interpolation over small tables, and the sine/cosine tables of the transforms.
#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

// "1.50" + sep + "K": 1024-based units K, M, G, T, P; 1..1023 bytes give the digits and sep only,
// 0 gives "0" + sep + "K". The quotient is taken in single precision; at most 7 significant
// digits, then exactly `decimals` decimals.
QString SizeToStr(int64_t size, int decimals, const QString &separator);
// The same in 1000-based units k, M, G, T, P.
QString SizeToStrSI(int64_t size, int decimals, const QString &separator);
// v in fixed-point notation: rounded half away from zero to at most 7 significant digits and at
// most `decimals` decimals, then written with exactly `decimals` decimals and '.' as the point.
QString FixedText(double v, int decimals);

// Inserts sep before the last 3, 6, 9, 12 and 15 characters of a digit text (at most five; the
// text is not checked, so a sign counts as a digit).
QString InsertThousandsSeparator(const QString &digits, const QString &separator);
// exponent = whole part of ln(size) / 6.93147182 (slightly above ln 1024, so an exact power of
// 1024 gives the smaller unit), mantissa = size / 1024^exponent; 0 gives 0 and 0.
int SplitLog1024(int64_t size, int &mantissa, int &exponent);

// Divides or multiplies the number of a text by 10^places by moving its decimal separator
// ('.' when the text holds one, else ','), writing the separator as `separator`. Places <= 0
// only rewrite the separator.
QString ShiftDecimalLeft(const QString &text, int places, QChar separator);
QString ShiftDecimalRight(const QString &text, int places, QChar separator);

// Mode 1 to the nearest second, mode 2 to the nearest minute (halves up); 0 for other modes.
int64_t RoundMilliseconds(int64_t ms, int mode);
// format applied to hours, minutes, seconds (and milliseconds with exact); without exact the
// duration is first rounded to the nearest second. Example format "%d:%.2d:%.2d".
QString DurationToStr(int64_t ms, const QString &format, bool exact);
// The same without the hours: minutes within the hour, seconds (and milliseconds).
QString DurationToStrShort(int64_t ms, const QString &format, bool exact);
// The integer conversions of the platform's format function for 64-bit arguments: "%%" and
// "%[index:][-][width][.precision]d|u|x"; precision is the minimum digit count, width pads with
// blanks. A directive without an argument left, or of another type, is copied as it stands.
QString FormatInts(const QString &format, std::initializer_list<int64_t> args);

struct TFloatPair {
    float x, y;
};
struct TIntPair {
    int32_t x, y;
};
// y at x on the polyline of pairs sorted by increasing x: the first pair's y up to its x, the
// last pair's y beyond the last x, straight lines between. 0 for an empty table.
double InterpolateTable(float x, const TFloatPair *pairs, int count);
double InterpolateIntTable(float x, const TIntPair *pairs, int count);
// y0 up to x0, y1 from x1 on, the straight line between.
double InterpolateClamp(float x, int x0, int y0, int x1, int y1);

// Cosine and sine over n steps of a full turn, for the transforms: only the first quarter of the
// cosine is computed, every other entry is an exact copy or negation of it. Read-only after
// construction, so worker threads may share one.
class TFastTrigo {
public:
    // Throws ExceptionEx when n is not a multiple of 4 or is negative; 0 gives empty tables.
    explicit TFastTrigo(int n);

    int32_t Size = 0;
    std::vector<float> Cos;
    std::vector<float> Sin;
};
