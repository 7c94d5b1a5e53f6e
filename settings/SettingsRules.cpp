/*
 * Turns raw stored setting values into the decisions the program acts on. Most of it is free
 * functions without shared state: schedules, size and dimension filters, sampling gaps and
 * windows, viewer cache eviction and scaling, stripe admission, text normalisation, network probe
 * planning and a language code. A setting outside its range is replaced by a default or clamped
 * only where it is used, and sums, products and differences are widened (to 128 bits for the
 * player's duration) before they are compared. TCellHintState is the one stateful type: mouse and
 * timer events move it through its states, and callers read its timer and visibility after each
 * event. ProbePlan builds on PiecewiseLinear and ProbeHostCount, and DefaultLangDll builds on
 * GetLangCodeForLanguageId.
 */
#include "settings/SettingsRules.h"

#include "platform/SystemFacts.h"

#include <QLocale>

#include <algorithm>
#include <bit>
#include <cmath>

TCacheCleanup CacheCleanupSchedule(uint32_t storedNextCheck, uint32_t now,
                                   int32_t deleteCacheTooOldDays) {
    TCacheCleanup out;
    uint32_t next = storedNextCheck;
    // A stored 0 is replaced before the comparison, so the first call only schedules and is never
    // due: with now 1000, next becomes 2593000 and now > next is false.
    if (next == 0) next = now + kCacheCheckPeriod;
    if (now > next) {
        out.Due = true;
        // The day count is handed on only when due; otherwise DaysHandedOn keeps its 0.
        out.DaysHandedOn = deleteCacheTooOldDays < 0 ? 180 : deleteCacheTooOldDays;
        next = now + kCacheCheckPeriod;
    }
    out.NextCheck = next;
    return out;
}

TTipStep TipEvent(int32_t value, bool showHints) {
    TTipStep out{value, false};
    // Out keeps the incoming value, so an unchecked box or a spent countdown leaves the stored
    // value as it is.
    if (!showHints || value <= 0) return out;
    out.Value = value - 1;
    // Value 1 becomes 0 here, which shows the tip and restarts at 10; value 3 just becomes 2.
    if (out.Value == 0) {
        out.Show = true;
        out.Value = 10;
    }
    return out;
}

QStringList ThreadCountChoices(int processorCount, int32_t numMaxThreads) {
    QStringList out;
    // Widened to 64 bits so the loop bound i <= n cannot overflow; a negative n skips the loop and
    // gives an empty list.
    const int64_t n = std::min<int64_t>(processorCount, numMaxThreads);
    for (int64_t i = 0; i <= n; ++i) out << QString::number(i);
    return out;
}

bool ImageFileSizeAccepted(int64_t size, int32_t imageFileSizeMin, int32_t imageFileSizeMax) {
    if (size == -1) return true;
    // Both bounds are inclusive; with min 100 and max 100, only a size of exactly 100 passes.
    return int64_t(imageFileSizeMin) <= size && size <= int64_t(imageFileSizeMax);
}

bool MinFileSizeAccepted(int64_t size, int32_t fileSizeMin) {
    return size == -1 || size >= int64_t(fileSizeMin);
}

bool PortableFileSizeAccepted(uint64_t size, int32_t fileSizeSlowMin, int32_t fileSizeSlowMax) {
    const uint64_t lo = uint64_t(int64_t(fileSizeSlowMin));
    const uint64_t hi =
        fileSizeSlowMax == 0 ? uint64_t(INT64_MAX) : uint64_t(int64_t(fileSizeSlowMax));
    return size >= lo && size <= hi;
}

bool ImageDimensionsAnalysed(int64_t width, int64_t height, int32_t pixelSizeMin,
                             int32_t resolutionMax) {
    if (width < 24 || height < 24 || width < pixelSizeMin || height < pixelSizeMin) return false;
    // The product is taken in 64 bits, so 100000 x 100000 does not overflow before the comparison.
    return width * height <= int64_t(resolutionMax);
}

TStartGeometry MainWindowStartGeometry(TStartGeometry designed, int32_t appliLeft, int32_t appliTop,
                                       int32_t appliWidth, int32_t appliHeight) {
    TStartGeometry g = designed;
    if (appliLeft != -1) g.Left = appliLeft;
    if (appliTop != -1) g.Top = appliTop;
    // The stored value is widened before the fixed margin is added, so the sum itself cannot
    // overflow 32 bits.
    if (appliWidth != -1) g.Width = int(int64_t(appliWidth) + 14);
    if (appliHeight != -1) g.Height = int(int64_t(appliHeight) + 7);
    return g;
}

bool UpdateCheckDue(bool checkBoxTicked, int32_t numStarts, uint32_t now,
                    uint32_t lastCheckUpdate) {
    // The unsigned subtraction wraps, so a last check stored later than now gives a huge
    // difference and counts as due: now 100, last 200 gives 4294967196.
    return checkBoxTicked && numStarts > 2 && uint32_t(now - lastCheckUpdate) > 432000u;
}

QChar ReplacementChar(const QString &storedValue) {
    // Only the first character of the stored value is used; any further characters are ignored.
    return storedValue.isEmpty() ? QLatin1Char('_') : storedValue.at(0);
}

int64_t PortableBusyRetryMs(int32_t wpdRetryDurationOnBusy) {
    return wpdRetryDurationOnBusy < 0 ? 0 : int64_t(wpdRetryDurationOnBusy) * 1000;
}

bool ReuseHashesForSize(int64_t size, int32_t recopyLimit) {
    // A limit of 0 turns reuse off for every size; otherwise the comparison is strict, so a size
    // equal to the limit is excluded.
    return recopyLimit != 0 && size < int64_t(recopyLimit);
}

uint32_t SampleWindowLength(int32_t blockSize) {
    return blockSize <= 0 ? 0u : uint32_t(blockSize);
}

uint64_t SampleGap(uint64_t size, int32_t p0x, int32_t p0y, int32_t p1x, int32_t p1y) {
    // The first point's size, signed and widened, compared unsigned (a negative one never gaps).
    if (size <= uint64_t(int64_t(p0x))) return 0;
    // The size goes through float first, so sizes above 2^24 are rounded to single precision
    // before the interpolation.
    const long double x = static_cast<long double>(static_cast<float>(size));
    const int64_t y0 = std::max<int32_t>(p0y, 0), y1 = std::max<int32_t>(p1y, 0);
    long double y;
    if (x <= p0x)
        y = y0;
    else if (x >= p1x)
        y = y1;
    else
        y = y0 + static_cast<long double>(y1 - y0) /
                     static_cast<long double>(int64_t(p1x) - int64_t(p0x)) * (x - p0x);
    if (y <= 0) return 0;
    // Clearing the low ten bits rounds the gap down to a multiple of 1024: 524800 becomes 524288.
    return uint64_t(y) & ~uint64_t(1023);
}

bool ComparedBySamples(int64_t size, int crc3Flag, int32_t p0x) {
    // Only a flag of exactly 1 enables sampling, and the size must be strictly above the first gap
    // point.
    return crc3Flag == 1 && size > int64_t(p0x);
}

size_t ViewerCacheEvictions(const std::vector<uint64_t> &entryPixels, int32_t cacheNumFilesMax,
                            int32_t cacheBytesMax) {
    // A negative maximum becomes a very large unsigned value, so the count limit then practically
    // never drops.
    const uint64_t countMax = uint32_t(cacheNumFilesMax);
    const int64_t pixelBudget = (cacheBytesMax < 0 ? 50000000 : cacheBytesMax) / 3;
    uint64_t total = 0;
    for (uint64_t p : entryPixels) total += p;
    size_t dropped = 0;
    // Dropping continues while the remaining count is at or above the maximum, leaving room for
    // the picture about to be added. With a maximum of 0, every entry is dropped.
    while (dropped < entryPixels.size() && uint64_t(entryPixels.size() - dropped) >= countMax)
        total -= entryPixels[dropped++];
    // With entries 10, 20, 30, a maximum of 3 and a byte budget of 90 (pixel budget 30): the first
    // loop drops 10, leaving 50 pixels; the second drops 20 and then 30, returning 3.
    while (dropped < entryPixels.size() && total >= uint64_t(pixelBudget))
        total -= entryPixels[dropped++];
    return dropped;
}

QSize FitToScreen(QSize picture, QSize screen, int32_t resize) {
    const int w = picture.width(), h = picture.height(), sw = screen.width(), sh = screen.height();
    // The picture is returned unchanged when resizing is off, the screen is empty or the picture
    // already fits on both sides.
    if (resize == 0 || sw <= 0 || sh <= 0 || (w <= sw && h <= sh)) return picture;
    const float rw = float(w) / float(sw);
    const float rh = float(h) / float(sh);
    // The ratios are single precision, the division that uses them is not: 2000 / 2.6041667f
    // is 767.99998, drawn 767 high.
    if (rw > rh) return QSize(sw, int(double(h) / double(rw)));
    return QSize(int(double(w) / double(rh)), sh);
}

std::vector<TVideoWindow> VideoSamplingWindows(int64_t d, const TVideoWindowSettings &in) {
    const auto nn = [](int32_t v) { return int64_t(std::max<int32_t>(v, 0)); };
    const int64_t s0nd = nn(in.S0ND), s1nd = nn(in.S1ND), s0ne = nn(in.S0NE), s1ne = nn(in.S1NE),
                  s0nme = nn(in.S0NME), s1nme = nn(in.S1NME);
    d = std::max<int64_t>(d, 0);
    const auto clampWindow = [d](int64_t start, int64_t end) {
        end = std::clamp<int64_t>(end, 0, d);
        start = std::clamp<int64_t>(start, 0, end);
        return TVideoWindow{start, end};
    };
    std::vector<TVideoWindow> out;
    TVideoWindow w0;
    // With the defaults and a 600000 ms video, the last branch gives e0 = min(570000, 400000) =
    // 400000, so window 0 is [305000, 400000].
    if (d <= s0nd)
        w0 = {0, d};
    else if (d <= s0nd + s0nme)
        w0 = clampWindow(d - s0nd, d);
    else if (d <= s0nd + 2 * s0nme)
        w0 = clampWindow(s0nme, s0nme + s0nd);
    else {
        const int64_t e0 = std::min(d - s0nme, s0ne);
        w0 = clampWindow(e0 - s0nd, e0);
    }
    // Videos up to 120 s have their first window's start rounded down to a whole second (5300
    // becomes 5000). The remainder never exceeds start, so start stays at or above 0.
    if (d <= 120000) w0.Start -= w0.Start % 1000;
    out.push_back(w0);
    // A second window exists only when the video reaches S1ND beyond S0NE. For 600000 ms it is
    // [475000, 570000], ending at min(600000 - 30000, 800000).
    if (d >= s1nd + s0ne) {
        if (d <= s1nd + s0ne + s1nme)
            out.push_back(clampWindow(s0ne, s0ne + s1nd));
        else {
            const int64_t e1 = std::min(d - s1nme, s1ne);
            out.push_back(clampWindow(e1 - s1nd, e1));
        }
    }
    return out;
}

int32_t FrameSpacing(int32_t spkf) {
    return spkf <= 0 ? 950 : spkf;
}

int32_t GapFillSpacing(int32_t sprs) {
    return sprs <= 0 ? 0 : sprs;
}

int64_t VideoPoolTableEntries(int32_t s0nd, int32_t s1nd, int32_t sprs) {
    const int64_t longest = std::max<int64_t>({int64_t(s0nd), int64_t(s1nd), 0});
    // With 95000, 95000 and 1000, this is 2 * 95 = 190 entries.
    return 2 * (longest / int64_t(sprs <= 0 ? 1000 : sprs));
}

void TCellHintState::StartTimer(int32_t interval) {
    interval_ = interval;
    // The interval is stored even when the timer stays inactive, so TimerInterval reports what was
    // asked.
    timerActive_ = interval > 0; // a timer of interval 0 never fires
}

void TCellHintState::MouseToOtherCell() {
    StopTimer();
    state_ = Armed;
    visible_ = false;
}

void TCellHintState::MouseOverPicture(bool showCellHintChecked) {
    if (!showCellHintChecked) return;
    switch (state_) {
    case Idle:
    case Armed:
        // Idle and Armed start the on-delay. Waiting is left alone, so further movement does not
        // postpone the hint. Expired stays silent until the mouse leaves the cell.
        StartTimer(timerOn_);
        state_ = Waiting;
        break;
    // Movement over a shown hint restarts the off-delay, keeping the hint up while the mouse
    // moves.
    case Shown: StartTimer(timerOff_); break;
    default: break;
    }
}

void TCellHintState::MouseElsewhere() {
    StopTimer();
    if (state_ != Armed) visible_ = false;
    state_ = Armed;
}

void TCellHintState::TimerFired(int itemOpState) {
    // A fire that arrives after StopTimer is ignored, so a stale event cannot change the state.
    if (!timerActive_) return;
    if (state_ == Waiting) {
        StartTimer(timerOff_);
        state_ = Shown;
        // The state advances to Shown even when the hint stays hidden because the item's operation
        // state is 2 or more.
        visible_ = itemOpState < 2;
    } else if (state_ == Shown) {
        StopTimer();
        state_ = Expired;
        visible_ = false;
    }
}

bool StripeAdmits(const TStripeCandidate &frame, const std::vector<uint32_t> &stripeHashes,
                  int32_t videoStripeNum, int32_t videoStripeHamDist) {
    const int64_t inStripe = int64_t(stripeHashes.size());
    int64_t limit = videoStripeNum;
    // With a second window, window 0 may fill only half the stripe, leaving room for window 1: 9
    // becomes 4.
    if (frame.hasWindow1 && frame.windowIndex == 0) limit = videoStripeNum / 2;
    if (inStripe >= limit) return false;
    // The 10 s spacing applies only with two windows. No frame taken yet (-1) counts as 0, so
    // frames before 10000 ms are refused.
    if (frame.hasWindow1 && frame.frameMs < std::max<int64_t>(frame.lastTakenMs, 0) + 10000)
        return false;
    for (uint32_t h : stripeHashes)
        if (std::popcount(h ^ frame.subHash) <= videoStripeHamDist) return false;
    return true;
}

int StripeFrameHeight(int32_t videoStripeHeight) {
    return videoStripeHeight <= 0 ? 60 : videoStripeHeight;
}

int StripeDisplayWidth(int width, int height, int32_t videoStripeHorizStretch) {
    const double f = videoStripeHorizStretch / 100.0;
    // With width 80, height 60 and stretch 150, f * width is 120 > 60, giving 120. With stretch 50
    // the result is 40, which is not above 60, so 80 stays.
    if (f != 1.0 && f * width > height) return int(f * width);
    return width;
}

namespace {

QChar BaseLetter(QChar c) {
    const char16_t u = c.unicode();
    // Only Latin-1 Supplement and Latin Extended-A are mapped; every other character passes
    // through unchanged.
    if (u < 0x00C0 || u > 0x017F) return c;
    switch (u) {
    // These letters have no canonical decomposition in Unicode, so their base letter is given by
    // hand.
    case 0x00D8: return QLatin1Char('O');
    case 0x00F8: return QLatin1Char('o');
    case 0x0110: return QLatin1Char('D');
    case 0x0111: return QLatin1Char('d');
    case 0x0126: return QLatin1Char('H');
    case 0x0127: return QLatin1Char('h');
    case 0x0131: return QLatin1Char('i');
    case 0x0141: return QLatin1Char('L');
    case 0x0142: return QLatin1Char('l');
    case 0x0166: return QLatin1Char('T');
    case 0x0167: return QLatin1Char('t');
    default: break;
    }
    if (c.decompositionTag() != QChar::Canonical) return c;
    const QString parts = c.decomposition();
    // The first decomposed character is used only when it is an ASCII letter, so é gives e, while
    // a letter such as Æ, which has no decomposition, stays.
    if (!parts.isEmpty() && parts.at(0).unicode() < 0x80 && parts.at(0).isLetter())
        return parts.at(0);
    return c;
}

} // namespace

QString NormaliseText(const QString &text, int32_t strDistFilter) {
    QString out = text;
    // Only the CR LF pair becomes one space; a lone CR or LF is kept. This step runs before the
    // case step, which uses the system locale, so the lower-casing can differ between locales.
    if (strDistFilter & 1) out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    if (strDistFilter & 2)
        for (qsizetype i = 0; i < out.size(); ++i) out[i] = BaseLetter(out.at(i));
    if (strDistFilter & 4) out = QLocale::system().toLower(out);
    return out;
}

bool PlayerExtractComplete(uint64_t framesWritten, uint32_t sampleRate, int32_t ipcmd) {
    if (sampleRate == 0) return true;
    // The 128-bit product cannot overflow: 88200 frames at 44100 Hz give 2000 ms, which completes
    // an ipcmd of 2000.
    const unsigned __int128 ms = (unsigned __int128)framesWritten * 1000u / sampleRate;
    return ms >= (unsigned __int128)(uint32_t(ipcmd));
}

bool PlayerCacheFileTooLarge(int64_t size, int32_t ipcs) {
    return size > int64_t(ipcs);
}

bool DeveloperModeOn(int32_t value) {
    return value == kDeveloperModeCode;
}

eHashAlgo HashAlgoChoice(int32_t hashAlgo) {
    switch (hashAlgo) {
    case 1: return eHashAlgo::Crc32;
    case 2: return eHashAlgo::Crc64;
    case 3: return eHashAlgo::Murmur3;
    // Every value outside 1 to 3, including 4, selects Xxh3.
    default: return eHashAlgo::Xxh3;
    }
}

bool ThumbCacheSaves(int32_t policy, bool onCacheDrive) {
    return policy == 3 || (policy == 2 && onCacheDrive);
}

int WorkerPriority(uint8_t stp) {
    // The parameter is unsigned, so only values above 6 need the default.
    return stp <= 6 ? int(stp) : 1;
}

double PiecewiseLinear(double x, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // When the points do not ascend, the function is a step: y0 up to x0, y1 after it.
    if (x0 >= x1) return x <= x0 ? y0 : y1;
    if (x <= x0) return y0;
    if (x > x1) return y1;
    // The differences are taken in 64 bits, so extreme int32 settings do not overflow before the
    // division.
    return y0 + double(int64_t(y1) - y0) / double(int64_t(x1) - x0) * (x - x0);
}

int ProbeNetworkRejection(bool hasAddress, bool alreadyListed, int prefix,
                          const TProbeSettings &s) {
    // The checks run in this order, and the first failing reason is returned.
    if (!hasAddress) return 1;
    if (alreadyListed) return 2;
    if (prefix < s.CMin || prefix > s.CMax) return 3;
    return 0;
}

int64_t ProbeHostCount(int prefix) {
    if (prefix < 0 || prefix > 32) return 0;
    // Prefix 24 gives 254 hosts; prefixes 31 and 32 give 0 after the clamp, and prefix 0 still
    // fits in int64.
    return std::max<int64_t>((int64_t(1) << (32 - prefix)) - 2, 0);
}

std::vector<TProbeNetworkPlan> ProbePlan(const std::vector<int> &acceptedPrefixes,
                                         const TProbeSettings &s) {
    std::vector<TProbeNetworkPlan> out;
    if (acceptedPrefixes.empty()) return out;
    int smallest = 32;
    // Starting at 32 means the largest network, the one with the smallest prefix, sets the total.
    for (int p : acceptedPrefixes) smallest = std::min(smallest, p);
    const int32_t thMax = std::max<int32_t>(s.NumThMax, 1),
                  thMin = std::max<int32_t>(s.NumThMin, 1);
    // With the defaults, a smallest prefix of 24 gives thMin 127; two networks then get a share of
    // 63 each.
    const int64_t total =
        std::max<int64_t>(int64_t(PiecewiseLinear(smallest, s.CMin, thMax, 24, thMin)), 1);
    const int64_t share = std::max<int64_t>(total / int64_t(acceptedPrefixes.size()), 1);
    for (int p : acceptedPrefixes) {
        TProbeNetworkPlan plan;
        plan.Prefix = p;
        // A network with no host addresses gets 0 threads, whatever its share.
        plan.Threads = int(std::min<int64_t>(share, ProbeHostCount(p)));
        plan.TimeoutMs =
            std::max(int(PiecewiseLinear(p, s.CMin, s.TimeoutMin, 24, s.TimeoutMax)), 1);
        out.push_back(plan);
    }
    return out;
}

bool DiscoveryMayStart(bool scanListEmpty, bool discoveryRunning, int64_t msSinceLast,
                       int32_t periodDiscov) {
    // An open scan or a running discovery blocks a start before any time is checked.
    if (!scanListEmpty || discoveryRunning) return false;
    if (msSinceLast < 0) return true;
    // With a period of 0, any elapsed time above 0 ms is enough.
    return msSinceLast > int64_t(periodDiscov) * 1000;
}

int64_t DiscoveryPeriodMs(int32_t periodDiscov) {
    return periodDiscov <= 0 ? 0 : int64_t(periodDiscov) * 1000;
}

QString ManualHostName(const QString &name) {
    // The prefix check keeps a name that already starts with two backslashes from getting them
    // twice.
    return name.startsWith(QLatin1String("\\\\")) ? name : QStringLiteral("\\\\") + name;
}

// ---- Interface language -------------------------------------------------------------------------

QString GetLangCodeForLanguageId(int primaryLanguageId) {
    switch (primaryLanguageId) {
    case 7: return QStringLiteral("LangDE");
    case 10: return QStringLiteral("LangES");
    case 12: return QStringLiteral("LangFR");
    case 16: return QStringLiteral("LangIT");
    case 17: return QStringLiteral("LangJP");
    case 18: return QStringLiteral("LangKO");
    case 19: return QStringLiteral("LangNL");
    case 21: return QStringLiteral("LangPL");
    case 22: return QStringLiteral("LangPT");
    case 25: return QStringLiteral("LangRU");
    default: return QStringLiteral("LangEN");
    }
}

QString DefaultLangDll() {
    // The platform's language id goes through the same table, so an unlisted language falls back
    // to LangEN.
    return GetLangCodeForLanguageId(platform::UserUILanguageId());
}
