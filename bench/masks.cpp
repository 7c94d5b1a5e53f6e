// Wildcard mask speed: 1,000,000 file names against the list "*.jpg|*.png|*.heic" (names and masks
// lower-cased, as the name filter runs them; fnmatch(3) on the same names as a peer), and masks of
// 20 stars against 200-character names that almost match, the case that takes exponential time
// in a matcher that backtracks at every star. items_per_second is names per second.
#include "core/Masks.h"

#include <benchmark/benchmark.h>

#include <fnmatch.h>

#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<QString> &Names() {
    static const std::vector<QString> names = [] {
        static const char *const kExt[] = {".jpg", ".png",  ".heic", ".gif",  ".mp4",
                                           ".txt", ".jpeg", ".nef",  ".webp", ""};
        std::mt19937 rng(42);
        std::vector<QString> out;
        out.reserve(1000000);
        for (int i = 0; i < 1000000; ++i) {
            QString stem;
            const int len = 4 + int(rng() % 24);
            for (int k = 0; k < len; ++k)
                stem += QLatin1Char("abcdefghijklmnopqrstuvwxyz0123456789_- ."[rng() % 40]);
            out.push_back(stem + QLatin1String(kExt[rng() % 10]));
        }
        return out;
    }();
    return names;
}

void BM_MaskListThreeExtensions(benchmark::State &state) {
    const auto &names = Names();
    TMaskList list{QChar(kNameMaskEscape)};
    list.SetMasks(QStringLiteral("*.jpg|*.png|*.heic"), QStringLiteral("|"));
    int64_t hits = 0;
    for (auto _ : state) {
        for (const QString &n : names) hits += list.Matches(n, false);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}
BENCHMARK(BM_MaskListThreeExtensions)->Unit(benchmark::kMillisecond);

void BM_FnmatchThreeExtensions(benchmark::State &state) {
    std::vector<std::string> names;
    for (const QString &n : Names()) names.push_back(n.toStdString());
    const char *const masks[] = {"*.jpg", "*.png", "*.heic"};
    int64_t hits = 0;
    for (auto _ : state) {
        for (const std::string &n : names)
            for (const char *m : masks)
                if (::fnmatch(m, n.c_str(), 0) == 0) {
                    ++hits;
                    break;
                }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}
BENCHMARK(BM_FnmatchThreeExtensions)->Unit(benchmark::kMillisecond);

// 20 stars, each followed by an 'a', ending in 'b', against 200-character names of 'a's with one
// 'c' somewhere: half end in 'b' (a match), half do not (every star could take every split).
// Path mode runs the table matcher, name mode the single-backtrack walk.
void TwentyStars(benchmark::State &state, bool pathMode) {
    const QString mask = QString(QStringLiteral("*a")).repeated(19) + QStringLiteral("*b");
    std::vector<QString> names;
    std::mt19937 rng(7);
    for (int i = 0; i < 64; ++i) {
        QString n(200, QLatin1Char('a'));
        n[int(rng() % 150)] = QLatin1Char('c');
        if (i % 2) n[199] = QLatin1Char('b');
        names.push_back(n);
    }
    const QChar escape(pathMode ? kPathMaskEscape : kNameMaskEscape);
    int64_t hits = 0;
    for (auto _ : state) {
        for (const QString &n : names) hits += MatchWildcard(n, mask, pathMode, escape);
    }
    if (hits != int64_t(state.iterations()) * 32) state.SkipWithError("wrong answers");
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}
void BM_TwentyStarsName(benchmark::State &state) {
    TwentyStars(state, false);
}
void BM_TwentyStarsPath(benchmark::State &state) {
    TwentyStars(state, true);
}
BENCHMARK(BM_TwentyStarsName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwentyStarsPath)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
