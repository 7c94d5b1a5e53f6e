// What a scan compares: the criteria record that the main window fills from its criteria and
// filter pages when a scan starts. The scan owns it; every thread of the scan reads it without a
// lock once CalculateConstants has run. The comparison rules that use each criterion live in
// ItemCompare.h; the group pools sort and bucket their items by GetExactCriterion.
#pragma once

#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

// Unit ids of criterion values (shared with the criteria pages, which convert the user's unit
// before the record is used).
enum eCritUnit : int32_t {
    cuNone = 0,
    cuPercent = 2,
    cuNumber = 3,
    cuPixels = 4,
    cuMillimetres = 7,
    cuMetres = 8,
    cuKilometres = 9,
    cuMilliseconds = 10,
    cuSeconds = 11,
    cuMinutes = 12,
    cuHours = 13,
    cuDays = 14,
    cuYears = 15,
    cuBits = 16,
    cuBytes = 17,
    cuKiB = 18,
    cuMiB = 19,
    cuGiB = 20,
    cuBitPerSecond = 21,
    cuKbitPerSecond = 22,
    cuMbitPerSecond = 23,
    cuGbitPerSecond = 24,
    cuText = 25,
    cuTextWildcards = 26,
};

// value in unit `from` expressed in unit `to`, rounded to the nearest integer. Units of one
// family (7-9 lengths, 10-15 durations, 16-20 sizes, 21-24 bit rates) convert; a percent value,
// equal units or units of two families give the value unchanged and *converted false.
int64_t ConvertCritUnit(int64_t value, int32_t from, int32_t to, bool *converted = nullptr);

// One criterion or filter value with its unit. Integer criteria hold the tolerance (0: equality).
template <class T>
struct TCritValueOf {
    bool bOn = false;
    QString sText;          // as the user typed or chose it; the formatted value when none given
    int32_t iTextUnit = 0;  // unit of sText
    T Value{};              // the tolerance or the filter value
    int32_t iUnit = cuNone; // unit of Value

    void Clear() { *this = TCritValueOf(); }
    // The setter of the criteria pages: switches the value on with its unit; an empty text
    // becomes the value as text, a negative text unit the value's unit.
    void Set(const T &value, int32_t unit, const QString &text = QString(), int32_t textUnit = -1);
    // Converts an integer value to another unit of its family (ConvertCritUnit); the text keeps
    // its own unit.
    void ConvertTo(int32_t unit);
};

using TCritValue = TCritValueOf<int32_t>;
using TCritValue64 = TCritValueOf<int64_t>;
using TCritValueIdx = TCritValueOf<uint8_t>; // orientation, angle and codec filters
using TCritValueF = TCritValueOf<float>;     // proportions, latitude, longitude
using TCritValueS = TCritValueOf<QString>;   // text filters (unit 25 plain, 26 wildcards)
using TCritValueT = TCritValueOf<uint32_t>;  // date filters: seconds since 1970

// Derived flags of one media block (CalculateConstants).
struct TCritDerived {
    bool bInfoCrit = false;
    bool bInfoCritModeNotSimilar = false;
    bool bMetadataCrit = false;
    bool bMetadataCritModeMedia = false;
    bool bInfoFilt = false;
    bool bInfoFiltModeMedia = false;
    bool bMetadataFilt = false;
    bool bMetadataFiltModeMedia = false;
    bool bAnyCrit = false;
};

struct TImageCriteria : TCritDerived {
    bool bEnabled = false;
    bool bIncludeRot = false, bIncludeSym = false, bIncludeNegative = false;
    TCritValue SameProportion; // percent
    TCritValue SameDimension;  // percent or pixels
    bool bSameOrientation = false, bSameAngle = false;
    TCritValue SameDeviceName;  // differing characters
    int32_t iSameDay = -1;      // metadata day, days
    TCritValue SamePeriod;      // metadata date and time, seconds
    TCritValue SamePositionGPS; // metres
    // Filters.
    TCritValueF Proportion;
    TCritValue ProportionDelta;
    TCritValue Width, Height; // pixels; wider than the 16 bits a row stores
    TCritValue DimensionDelta;
    TCritValueIdx Orientation, Angle;
    TCritValueS DeviceName;
    int32_t iDeviceNameDelta = 0;
    TCritValueT Day;
    TCritValue DayDelta;
    TCritValueT DateTime;
    TCritValue DateTimeDelta;
    TCritValueF Latitude, Longitude;
    TCritValue GPSDelta;
};

struct TVideoCriteria : TCritDerived {
    bool bEnabled = false;
    TCritValue SameProportion, SameDimension;
    bool bSameOrientation = false, bSameAngle = false;
    int32_t iSameFps = -1, iSameBitrate = -1; // percent
    bool bSameCodec = false;
    TCritValue SameDuration; // milliseconds or percent
    TCritValue SameDeviceName;
    int32_t iSameDay = -1;
    TCritValue SamePeriod, SamePositionGPS;
    // Filters.
    TCritValueF Proportion;
    TCritValue ProportionDelta;
    TCritValue Width, Height; // pixels; wider than the 16 bits a row stores
    TCritValue DimensionDelta;
    TCritValueIdx Orientation, Angle;
    TCritValue Fps; // frames per second times 1000
    TCritValue FpsDelta;
    TCritValue Bitrate, BitrateDelta;   // bit/s
    TCritValue Duration, DurationDelta; // milliseconds
    TCritValueIdx Codec;
    TCritValueS DeviceName;
    int32_t iDeviceNameDelta = 0;
    TCritValueT Day;
    TCritValue DayDelta;
    TCritValueT DateTime;
    TCritValue DateTimeDelta;
    TCritValueF Latitude, Longitude;
    TCritValue GPSDelta;
};

struct TAudioCriteria : TCritDerived {
    bool bEnabled = false;
    int32_t iSameSamplingRate = -1, iSameBitrate = -1; // percent
    TCritValue SameDuration;
    bool bSameCodec = false;
    int32_t iSameYear = -1; // years
    int32_t iSameTitle = -1, iSameAlbum = -1, iSameArtist = -1, iSameGenre = -1,
            iSameComment = -1; // differing characters
    // Filters.
    TCritValueS Title, Album, Artist, Genre, Comment;
    int32_t iTitleDelta = 0, iAlbumDelta = 0, iArtistDelta = 0, iGenreDelta = 0, iCommentDelta = 0;
    TCritValue Year, YearDelta;
    TCritValueIdx Codec;
    TCritValue SampleRate, SampleRateDelta;
    TCritValue Bitrate, BitrateDelta;
    TCritValue Duration, DurationDelta;
};

// Exact-criterion codes (GetExactCriterion).
enum eExactCriterion : int32_t {
    ecNone = 0,
    ecSize = 1,
    ecDay = 2,
    ecDateTime = 3,
    ecName = 4,
    ecNameAndExtension = 5,
    ecExtension = 6,
    ecPath = 7,
    ecProportion = 8,
    ecRate = 9, // video frame rate, audio sampling rate
    ecBitrate = 10,
    ecDuration = 11,
    ecCodec = 12,
    ecDeviceName = 13,
    ecMetadataDay = 14,
    ecMetadataDate = 15, // never returned; the comparators still know it
    ecLongitude = 16,    // never returned; the comparators still know it
    ecAngle = 17,
    ecOrientation = 18,
    ecTitle = 19,
    ecAlbum = 20,
    ecArtist = 21,
    ecGenre = 22,
    ecComment = 23,
    ecYear = 24,
};

class TScanCriteria {
public:
    TScanCriteria() { Clear(); }

    // Every criterion off (-1 or off), every criterion switch false, the blocks disabled. The
    // mode, the one-item switch, the sensitivity and the derived fields are left as they are.
    void Clear();
    // Derives every derived field; called once after the record is filled.
    void CalculateConstants();
    // The report the scan start logs (with the constants) and the crash guard stores (without).
    QString GetReportText(bool bWithoutConstants) const;
    // Kind 0 identical content, 1 image, 2 video, 3 audio.
    bool IsMediaEnabled(int32_t kind) const;
    int32_t GetExactCriterion(int32_t kind) const;
    bool HasToleranceCriteria(int32_t kind) const;

    const TCritDerived *Block(int32_t kind) const;

    int32_t iMode = 0; // 0 Identical, 1 Media Similar Content, 2 Media Not Similar Content
    bool bDisplayGroupsWith1Item = false;
    bool bCompareContent = false;
    bool bCompareContentWithSameCRC2 = false;
    bool bAreInfoCritCalc = false;
    bool bAreInfoFiltCalc = false;
    bool bAreInfoCalc = false;
    bool bAreMetadataCritCalc = false;
    bool bAreMetadataFiltCalc = false;
    bool bAreMetadataCalc = false;
    bool bInfoCritModeNotSimilar = false;
    bool bInfoFiltModeMedia = false;
    bool bMetadataCritModeMedia = false;
    bool bMetadataFiltModeMedia = false;
    bool bModeMediaNoMetadataCrit = false;
    bool bModeNotSimilarNoInfo = false;
    bool bInfoToRead = false;
    bool bMetadataToRead = false;
    bool bInfoOrMetadataToRead = false;
    bool bAnyCriterion = false;
    bool bModeMediaInModeFileX = false; // media files go to the identical-content pool
    bool bModeIdentical = false;
    bool bAlwaysSet = false;
    bool bModeSimilar = false;
    int32_t iGridRowKind = 0;
    int32_t iGridColumnKind = 0;
    bool bArePropertyCrit = false;
    bool bAreTextCrit = false;
    int32_t iSensibility = 0; // 0..6; 6: the similar mode looks for identical contents only
    int32_t iSameFileName = -1, iSameExtension = -1, iSamePath = -1; // differing characters
    int32_t iSameDay = -1;                                           // days
    TCritValue SameDateTime;                                         // milliseconds
    TCritValue64 SameSize;                                           // bytes or percent
    bool bAnyPropertyCrit = false;
    bool bSameContent = false;
    TImageCriteria Image;
    TVideoCriteria Video;
    TAudioCriteria Audio;
};

template <class T>
void TCritValueOf<T>::Set(const T &value, int32_t unit, const QString &text, int32_t textUnit) {
    bOn = true;
    Value = value;
    iUnit = unit;
    iTextUnit = textUnit < 0 ? unit : textUnit;
    if (!text.isEmpty()) {
        sText = text;
    } else if constexpr (std::is_same_v<T, QString>) {
        sText = value;
    } else {
        sText = QString::number(value);
    }
}

template <class T>
void TCritValueOf<T>::ConvertTo(int32_t unit) {
    if constexpr (std::is_integral_v<T>) {
        bool converted = false;
        const int64_t v = ConvertCritUnit(int64_t(Value), iUnit, unit, &converted);
        if (converted) {
            // A tolerance beyond the field's range (25 days in milliseconds) becomes the
            // largest value it holds, never a wrapped-around negative one.
            Value = T(std::clamp<int64_t>(v, int64_t(std::numeric_limits<T>::min()),
                                          int64_t(std::numeric_limits<T>::max())));
            iUnit = unit;
        }
    }
}
