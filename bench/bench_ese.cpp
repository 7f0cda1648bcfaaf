// Reading a Windows.edb of 100,000 items into the thumbnail id map with our own ESE reader,
// 32 KiB pages, texts 7-bit compressed as Windows keeps them (goal: under 1 s). The same
// file in dirty-shutdown state must read no slower: the state changes nothing in the walk.
#include "EseWriter.h"
#include "SearchIndex.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
namespace ese = orv::test::ese;

constexpr int kItems = 100000;

// Every tenth item without an id (indexed, never shown as a thumbnail).
const fs::path& largeIndex(bool dirty) {
    // Built on the first call and shared by both states. The random folder name keeps parallel
    // runs apart, while the fixed generator seed gives the same items in each run.
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("orv-bench-ese-" + std::to_string(std::random_device()()));
        fs::create_directories(d);
        std::vector<ese::TEdbItem> items;
        std::mt19937_64 rng(15);
        for (std::uint32_t i = 1; i <= kItems; ++i) {
            ese::TEdbItem it;
            it.workId = i;
            // Zero marks an item without an id, so the lowest bit is set on the random ones to
            // keep them from being zero by chance. Item 10 gets 0, item 11 an odd number.
            it.id = i % 10 ? rng() | 1 : 0;
            it.path = "C:\\Users\\Pruefer\\Bilder\\Urlaub " + std::to_string(i / 500) + "\\IMG_" +
                      std::to_string(100000 + i) + ".jpg";
            it.modified = 132900000000000000ull + i;
            it.size = rng() % 5000000;
            items.push_back(std::move(it));
        }
        auto bytes = ese::BuildEdb(items);
        // The order matters: the clean file is written from the buffer as built, then the same
        // buffer is switched to state 2 for the dirty one. Both files therefore hold the same
        // items.
        for (const char* name : {"clean", "dirty"}) {
            if (name[0] == 'd')
                ese::SetState(bytes, 2);
            fs::create_directories(d / name);
            std::ofstream(d / name / "Windows.edb", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        std::fprintf(stderr, "Windows.edb: %d items, %.1f MiB\n", kItems, bytes.size() / 1048576.0);
        return d;
    }();
    static const fs::path clean = dir / "clean" / "Windows.edb", dirtyFile = dir / "dirty" / "Windows.edb";
    return dirty ? dirtyFile : clean;
}

void BM_ReadWindowsEdb(benchmark::State& state) {
    const bool dirty = state.range(0) != 0;
    // Fetched before the loop, so generating the files on first use is not timed.
    const fs::path f = largeIndex(dirty);
    for (auto _ : state) {
        // Each iteration starts with a new reader and ends with the finished map, so opening,
        // reading and mapping are all in the measured time.
        const auto reader = orv::search::MakeWindowsEdbReader(f);
        std::vector<orv::search::TIndexItem> items;
        orv::search::TReadStats stats;
        std::string why;
        if (!reader->Read(items, stats, why))
            state.SkipWithError(why.c_str());
        // Makes sure the two runs really differ: the patched file must report 2, the untouched one
        // 3.
        if (reader->Health().state != (dirty ? 2u : 3u))
            state.SkipWithError("state not reported");
        const orv::search::TThumbnailIdMap map(std::move(items));
        benchmark::DoNotOptimize(map.Items().size());
        state.counters["items"] = static_cast<double>(map.Items().size());
    }
    state.SetLabel(dirty ? "dirty" : "clean");
}
BENCHMARK(BM_ReadWindowsEdb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // Two steps up from clean/Windows.edb is the folder holding both variants. With the error
    // code, a failed removal neither throws nor changes the exit status.
    fs::remove_all(largeIndex(false).parent_path().parent_path(), ec);
    return 0;
}
