// What the stored settings mean, as pure functions the rest of the program calls instead of
// deriving the rules again: the cache clean-up schedule, tip countdowns, thread-list bound, media
// size filters, sample gaps of the sampled content hash, video sampling windows, viewer cache and
// fit to screen, the cell-hint state machine, video-stripe admission and stretch, text
// normalisation, the internal player's limits, the network probe plan, and the Enable switches.
//
// Every function takes the setting values as arguments (callers pass GlobalSettings fields), and
// clamps a value outside its sound range where it is used: the stored value stays as it is.
// Arithmetic on sizes, durations and products is 64-bit.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// ---- DBLite: clean-up schedule of the signature cache ------------------------------------------

inline constexpr uint32_t kCacheCheckPeriod = 2592000; // 30 days in seconds

struct TCacheCleanup {
    bool Due = false;
    uint32_t NextCheck = 0;   // the new NextCheckDeleteCacheTooOld
    int32_t DaysHandedOn = 0; // to the database opening: the days when due, else 0
};
// stored 0 first becomes now + 30 days; then a clean-up is due when now is later (unsigned).
// A negative day count is taken as the default 180.
TCacheCleanup CacheCleanupSchedule(uint32_t storedNextCheck, uint32_t now,
                                   int32_t deleteCacheTooOldDays);

// ---- Tips ---------------------------------------------------------------------------------------

struct TTipStep {
    int32_t Value = 0; // the countdown after the event
    bool Show = false;
};
// One event of a tip: above 0 counts down; reaching 0 shows the tip and starts again at 10.
// 0 or below never counts; nothing counts while the show-hints box is unchecked.
TTipStep TipEvent(int32_t value, bool showHints);

// ---- Misc ---------------------------------------------------------------------------------------

// The entries of the thread-count list: "0" .. min(processors, bound); empty for a negative bound.
QStringList ThreadCountChoices(int processorCount, int32_t numMaxThreads);

// Media size filters of a scan's file identification (a size of -1, unknown, is never tested).
bool ImageFileSizeAccepted(int64_t size, int32_t imageFileSizeMin, int32_t imageFileSizeMax);
bool MinFileSizeAccepted(int64_t size, int32_t fileSizeMin); // videos and audio
// Portable-device files: min <= size <= max compared unsigned, max 0 meaning no upper bound.
bool PortableFileSizeAccepted(uint64_t size, int32_t fileSizeSlowMin, int32_t fileSizeSlowMax);
// The image scanner analyses an image whose sides reach 24 and pixelSizeMin and whose pixel count
// (64-bit product) does not exceed resolutionMax.
bool ImageDimensionsAnalysed(int64_t width, int64_t height, int32_t pixelSizeMin,
                             int32_t resolutionMax);

// The main window's start geometry: -1 keeps the designed coordinate; width + 14, height + 7.
struct TStartGeometry {
    int Left, Top, Width, Height;
};
TStartGeometry MainWindowStartGeometry(TStartGeometry designed, int32_t appliLeft, int32_t appliTop,
                                       int32_t appliWidth, int32_t appliHeight);

// The automatic new-version check runs when the box is ticked, from the third start on, and more
// than 5 days (unsigned difference) after the last one.
bool UpdateCheckDue(bool checkBoxTicked, int32_t numStarts, uint32_t now, uint32_t lastCheckUpdate);

// The character that replaces a forbidden one: the first of the stored value, '_' when empty.
QChar ReplacementChar(const QString &storedValue);

// Retries of a busy portable device: the deadline in ms after the first attempt (negative: 0).
int64_t PortableBusyRetryMs(int32_t wpdRetryDurationOnBusy);

// ---- CRC2 / CRC3: reuse limits and the sampled hash ---------------------------------------------

// A file gets its content hashes computed for reuse when the limit is not 0 and size < limit.
bool ReuseHashesForSize(int64_t size, int32_t recopyLimit);
// Window length of the sampled hash; 0 asks for the mapped file's default view (also for <= 0).
uint32_t SampleWindowLength(int32_t blockSize);
// The gap after each window of the sampled XXH3 hash for a file of size bytes: 0 up to p0x, then
// linear from p0y to p1y between p0x and p1x, p1y beyond; multiple of 1024. Negative gap points
// count as 0.
uint64_t SampleGap(uint64_t size, int32_t p0x, int32_t p0y, int32_t p1x, int32_t p1y);
// An item joining a group is compared by samples when its card enables sampling and it is larger
// than p0x.
bool ComparedBySamples(int64_t size, int crc3Flag, int32_t p0x);

// ---- Viewer -------------------------------------------------------------------------------------

// Entries to drop from the front of the viewer cache before a picture is added. count and
// totalPixels describe the cache; frontPixels the pixel counts of its entries in map order.
// Limits: count >= numFilesMax (unsigned) drops; then total >= bytesMax / 3 drops. A negative
// byte budget is taken as the default 50,000,000.
size_t ViewerCacheEvictions(const std::vector<uint64_t> &entryPixels, int32_t cacheNumFilesMax,
                            int32_t cacheBytesMax);
// The picture size the viewer shows: reduced to the screen keeping proportions when resize is
// not 0 and it exceeds the screen (single-precision ratios, truncated as the viewer draws).
QSize FitToScreen(QSize picture, QSize screen, int32_t resize);

// ---- Scan\Video ---------------------------------------------------------------------------------

struct TVideoWindow {
    int64_t Start = 0, End = 0; // milliseconds
    bool operator==(const TVideoWindow &) const = default;
};
struct TVideoWindowSettings {
    int32_t S0ND = 95000, S1ND = 95000, S0NE = 400000, S1NE = 800000, S0NME = 30000, S1NME = 30000;
};
// The one or two windows from which a video of durationMs is sampled. Negative settings count
// as 0; windows are kept inside [0, duration].
std::vector<TVideoWindow> VideoSamplingWindows(int64_t durationMs, const TVideoWindowSettings &s);
// Spacing of the first pass (SPKF <= 0: the default 950, so the walk always moves on).
int32_t FrameSpacing(int32_t spkf);
// Spacing of the gap-filling pass; 0 when it is off (SPRS -1, or any SPRS <= 0).
int32_t GapFillSpacing(int32_t sprs);
// Entries of the similar-video pool's table: 2 * max(S0ND, S1ND) / SPRS, with SPRS <= 0 taken as
// 1000 and negative lengths as 0.
int64_t VideoPoolTableEntries(int32_t s0nd, int32_t s1nd, int32_t sprs);

// ---- Scan\CellHint ------------------------------------------------------------------------------

// The results grid's hover hint: a state, one timer and the hint's visibility. Feed it the mouse
// events and the timer; read TimerActive / TimerInterval / HintVisible afterwards. A timer started
// with an interval of 0 or below never fires (it stays inactive).
class TCellHintState {
public:
    enum eState { Idle, Armed, Waiting, Shown, Expired };
    TCellHintState(int32_t timerOn, int32_t timerOff) : timerOn_(timerOn), timerOff_(timerOff) {}

    // The mouse moved onto another cell (call before the move's other event).
    void MouseToOtherCell();
    // The mouse moved over the picture of a cell that holds an item.
    void MouseOverPicture(bool showCellHintChecked);
    // The mouse moved elsewhere in the grid.
    void MouseElsewhere();
    // The timer fired; itemOpState is the item's operation state (2 or more: deleted, moved).
    void TimerFired(int itemOpState);

    eState State() const { return state_; }
    bool TimerActive() const { return timerActive_; }
    int32_t TimerInterval() const { return interval_; }
    bool HintVisible() const { return visible_; }

private:
    void StartTimer(int32_t interval);
    void StopTimer() { timerActive_ = false; }
    int32_t timerOn_, timerOff_;
    eState state_ = Idle;
    bool timerActive_ = false;
    int32_t interval_ = 0;
    bool visible_ = false;
};

// Whether a sampled frame joins the video's stripe. lastTakenMs is the time of the last frame
// taken (-1: none yet, measured from the stream's origin 0).
struct TStripeCandidate {
    int windowIndex = 0;
    bool hasWindow1 = false;
    int64_t frameMs = 0;
    int64_t lastTakenMs = -1;
    uint32_t subHash = 0;
};
// stripeHashes: the sub-hashes of the frames already in the stripe.
bool StripeAdmits(const TStripeCandidate &frame, const std::vector<uint32_t> &stripeHashes,
                  int32_t videoStripeNum, int32_t videoStripeHamDist);
// The stripe frame height (VideoStripeHeight <= 0: the default 60).
int StripeFrameHeight(int32_t videoStripeHeight);
// The width a stripe picture is shown at: stretched to trunc(f * width) when f = stretch / 100 is
// not 1 and f * width > height.
int StripeDisplayWidth(int width, int height, int32_t videoStripeHorizStretch);

// ---- Scan ---------------------------------------------------------------------------------------

// StrDistFilter bits: 1 CR LF -> space, 2 accented Latin letters -> base letters, 4 lower case.
QString NormaliseText(const QString &text, int32_t strDistFilter);
// The internal player stops decoding once the extract lasts ipcmd ms (64-bit arithmetic; a rate
// of 0 stops at once).
bool PlayerExtractComplete(uint64_t framesWritten, uint32_t sampleRate, int32_t ipcmd);
// Files of the player's cache larger than ipcs bytes are purged when the main window closes.
bool PlayerCacheFileTooLarge(int64_t size, int32_t ipcs);

// ---- Enable -------------------------------------------------------------------------------------

inline constexpr int32_t kDeveloperModeCode = 1638; // 0x666
bool DeveloperModeOn(int32_t value);
enum class eHashAlgo { Crc32 = 1, Crc64 = 2, Murmur3 = 3, Xxh3 = 4 };
eHashAlgo HashAlgoChoice(int32_t hashAlgo);
// Whether a freshly made thumbnail goes into the program's cache: 3 always, 2 on a cache drive.
bool ThumbCacheSaves(int32_t policy, bool onCacheDrive);
// Worker thread priority 0 (idle) .. 6 (time-critical); a value above 6 is taken as the default 1.
int WorkerPriority(uint8_t stp);

// ---- NetServ: discovery -------------------------------------------------------------------------

// Piecewise-linear interpolation through (x0, y0) and (x1, y1): y0 for x <= x0, y1 for x > x1.
double PiecewiseLinear(double x, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

struct TProbeSettings {
    int32_t NumThMin = 127, NumThMax = 500, TimeoutMin = 250, TimeoutMax = 400, CMin = 16,
            CMax = 30;
};
// 0 accepted, 1 no address, 2 already listed, 3 prefix outside [CMin, CMax].
int ProbeNetworkRejection(bool hasAddress, bool alreadyListed, int prefix, const TProbeSettings &s);
// Host addresses of a network with that prefix (network + 1 .. network + 2^(32-p) - 2).
int64_t ProbeHostCount(int prefix);
struct TProbeNetworkPlan {
    int Prefix = 0;
    int Threads = 0;   // threads actually made (no thread for an empty share)
    int TimeoutMs = 0; // at least 1
};
// The plan of one run over the accepted networks' prefixes. Thread counts below 1 count as 1.
std::vector<TProbeNetworkPlan> ProbePlan(const std::vector<int> &acceptedPrefixes,
                                         const TProbeSettings &s);
// A refresh starts a discovery when no scan is open, none is running and more than
// periodDiscov * 1000 ms passed since the last start (msSinceLast < 0: never started).
bool DiscoveryMayStart(bool scanListEmpty, bool discoveryRunning, int64_t msSinceLast,
                       int32_t periodDiscov);
// Period of the automatic rediscovery in ms; 0 (off) also for a negative value.
int64_t DiscoveryPeriodMs(int32_t periodDiscov);
// A manual host name as the list keeps it: "\\" in front.
QString ManualHostName(const QString &name);

// ---- Interface language -------------------------------------------------------------------------

// The table code of a Windows primary language id: 7 "LangDE", 10 "LangES", 12 "LangFR",
// 16 "LangIT", 17 "LangJP", 18 "LangKO", 19 "LangNL", 21 "LangPL", 22 "LangPT", 25 "LangRU",
// any other "LangEN".
QString GetLangCodeForLanguageId(int primaryLanguageId);
// The LangDll default, the one rule every caller uses: the code of the user's interface
// language (platform::UserUILanguageId).
QString DefaultLangDll();
