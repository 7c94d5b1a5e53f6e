// Interface-text look-ups: every caption and message goes through them, so a look-up with and
// without arguments, from the loaded table and by fall-back to the built-in one, stays cheap.
#include "startup/Lang.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

TLangResources &English() {
    static TLangResources *lang = [] {
        auto *l =
            new TLangResources(QStringLiteral("/nonexistent"), QStringLiteral("<Quellbrook>"));
        l->SetSource(4);
        return l;
    }();
    return *lang;
}

void LookupPlain(benchmark::State &state) {
    TLangResources &lang = English();
    for (auto _ : state) benchmark::DoNotOptimize(lang.Lookup(11260));
}
BENCHMARK(LookupPlain);

void LookupWithArguments(benchmark::State &state) {
    TLangResources &lang = English();
    const QStringList args{QStringLiteral("Scan 1")};
    for (auto _ : state) benchmark::DoNotOptimize(lang.Lookup(10133, &args));
}
BENCHMARK(LookupWithArguments);

void LookupMissing(benchmark::State &state) {
    TLangResources &lang = English();
    for (auto _ : state) benchmark::DoNotOptimize(lang.Lookup(12345));
}
BENCHMARK(LookupMissing);

} // namespace

BENCHMARK_MAIN();
