// Reader benchmarks on a 50,000-entry cache: the walk, raw extraction and decoding.
#include "LargeCache.h"
#include "ThumbDecoders.h"
#include "ThumbGraphics.h"
#include "VLThumbsDB.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace orv;

// The static is filled by the first benchmark that asks for it, and the others share the same file
// and figures.
const bench::TLargeCache& cache() {
    static const bench::TLargeCache c = bench::EnsureLargeCache(50000);
    return c;
}

void BM_Walk_CreateBuffered(benchmark::State& state) {
    // Taken before the loop, so that making the cache is not timed.
    const auto& c = cache();
    (void)TVLThumbsDB::CreateBuffered(c.file); // warm the page cache
    for (auto _ : state) {
        auto db = TVLThumbsDB::CreateBuffered(c.file);
        if (db->NumThumbs() != c.entries)
            state.SkipWithError("wrong entry count");
        benchmark::DoNotOptimize(db);
    }
    // Each pass walks the entire cache, so 20 iterations over 50,000 entries count as 1,000,000
    // items.
    state.SetItemsProcessed(state.iterations() * c.entries);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.fileBytes));
    state.counters["file_MB"] = static_cast<double>(c.fileBytes) / 1e6;
}
BENCHMARK(BM_Walk_CreateBuffered)->Unit(benchmark::kMillisecond);

// Runs Create over the same file and counts items and bytes as the buffered walk does, so the two
// rates compare directly.
void BM_Walk_CreateWholeFile(benchmark::State& state) {
    const auto& c = cache();
    for (auto _ : state)
        benchmark::DoNotOptimize(TVLThumbsDB::Create(c.file));
    state.SetItemsProcessed(state.iterations() * c.entries);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.fileBytes));
}
BENCHMARK(BM_Walk_CreateWholeFile)->Unit(benchmark::kMillisecond);

void BM_GetThumbStream(benchmark::State& state) {
    const auto db = TVLThumbsDB::CreateBuffered(cache().file);
    // A fixed seed makes every run draw the same sequence of entries, which keeps two runs
    // comparable.
    std::mt19937 rng(1);
    // Both bounds are inclusive, hence the minus one: 50,000 entries give 0 to 49,999. An empty
    // cache would make the range invalid.
    std::uniform_int_distribution<std::int32_t> pick(0, db->NumThumbs() - 1);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto s = db->GetThumbStream(pick(rng));
        // The entries drawn differ in size, so the bytes are summed as read instead of derived
        // from the file size.
        bytes += static_cast<std::int64_t>(s->size());
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_GetThumbStream)->Unit(benchmark::kMicrosecond);

void BM_GetThumbGraphic(benchmark::State& state) {
    const auto db = TVLThumbsDB::CreateBuffered(cache().file);
    std::mt19937 rng(2);
    std::uniform_int_distribution<std::int32_t> pick(0, db->NumThumbs() - 1);
    for (auto _ : state) {
        // A fresh name for every call, so making and filling it is part of the time.
        std::u16string name;
        auto g = GetThumbGraphic(*db, pick(rng), name);
        if (!g)
            state.SkipWithError("not decodable");
        benchmark::DoNotOptimize(g);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetThumbGraphic)->Unit(benchmark::kMicrosecond);

// The structure check alone, the first step of the decodability answer.
void BM_ThumbDataWellFormed(benchmark::State& state) {
    const auto db = TVLThumbsDB::CreateBuffered(cache().file);
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::int32_t> pick(0, db->NumThumbs() - 1);
    for (auto _ : state) {
        // The read lies inside the timed loop, so the result is read plus check.
        const auto data = db->ReadThumbData(pick(rng));
        if (!ThumbDataWellFormed(*data))
            state.SkipWithError("not decodable");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThumbDataWellFormed)->Unit(benchmark::kMicrosecond);

// The decodability answer every export asks before it writes an entry's stored bytes.
void BM_Decodes(benchmark::State& state) {
    const auto db = TVLThumbsDB::CreateBuffered(cache().file);
    std::mt19937 rng(4);
    std::uniform_int_distribution<std::int32_t> pick(0, db->NumThumbs() - 1);
    for (auto _ : state) {
        const auto data = db->ReadThumbData(pick(rng));
        // The loop has the same shape as BM_ThumbDataWellFormed, so the difference between the two
        // is roughly what Decodes costs beyond the structure check.
        if (!QtThumbDecoder().Decodes(*data))
            state.SkipWithError("not decodable");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Decodes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before the QGuiApplication, which picks its platform plugin while being
    // constructed; without it the benchmark would need a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Qt has already taken its own options out of argc and argv; this takes out those of the
    // benchmark library.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
