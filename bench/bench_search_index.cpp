// Building the thumbnail id map from a Windows.db of 100,000 items on the real schema.
// Read() includes the private copy and its wipe; BM_CopyAndWipe times those alone, so
// the map's own cost is the difference (goal: under 1 s).
#include "IndexCopy.h"
#include "SearchIndex.h"
#include "WindowsDbFixture.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
using orv::test::TWindowsDbFixture;

constexpr int kItems = 100000;

// Each item as Windows 11 keeps it: id, path, URL, name, and two properties the map does
// not read; every tenth item without an id (indexed, never shown as a thumbnail).
fs::path largeIndex() {
    static const fs::path file = [] {
        const fs::path dir = fs::temp_directory_path() / ("orv-bench-search-" + std::to_string(std::random_device()()));
        fs::create_directories(dir);
        const fs::path f = dir / "Windows.db";
        TWindowsDbFixture db(f);
        db.StandardProperties();
        db.Property(77, "11-System_FileName", "System.FileName", 31, 0);
        db.Exec("BEGIN");
        std::mt19937_64 rng(15);
        for (int i = 1; i <= kItems; ++i) {
            const std::string path = "C:\\Users\\Pruefer\\Bilder\\Urlaub " + std::to_string(i / 500) + "\\IMG_" +
                                     std::to_string(100000 + i) + ".jpg";
            if (i % 10)
                db.Blob(i, TWindowsDbFixture::kId, TWindowsDbFixture::IdBytes(rng()));
            db.Text(i, TWindowsDbFixture::kPath, path);
            db.Text(i, TWindowsDbFixture::kUrl, "file:" + path);
            db.Text(i, TWindowsDbFixture::kName, "IMG_" + std::to_string(100000 + i) + ".jpg");
            db.Text(i, 77, "IMG_" + std::to_string(100000 + i) + ".jpg");
            db.Blob(i, TWindowsDbFixture::kSize, TWindowsDbFixture::IdBytes(rng() % 5000000));
        }
        db.Exec("COMMIT");
        db.Close();
        std::fprintf(stderr, "Windows.db: %d items, %.1f MiB\n", kItems, fs::file_size(f) / 1048576.0);
        return f;
    }();
    return file;
}

void BM_ReadWindowsDb(benchmark::State& state) {
    const fs::path f = largeIndex();
    for (auto _ : state) {
        std::vector<orv::search::TIndexItem> items;
        orv::search::TReadStats stats;
        std::string why;
        if (!orv::search::MakeWindowsDbReader(f)->Read(items, stats, why))
            state.SkipWithError(why.c_str());
        const orv::search::TThumbnailIdMap map(std::move(items));
        benchmark::DoNotOptimize(map.Items().size());
        state.counters["items"] = static_cast<double>(map.Items().size());
    }
}
BENCHMARK(BM_ReadWindowsDb)->Unit(benchmark::kMillisecond);

void BM_CopyAndWipe(benchmark::State& state) {
    const fs::path f = largeIndex();
    for (auto _ : state) {
        orv::search::detail::TIndexCopy copy;
        std::string why;
        if (!copy.Make(f, {"-wal", "-shm"}, "Windows.db", why))
            state.SkipWithError(why.c_str());
    }
}
BENCHMARK(BM_CopyAndWipe)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(largeIndex().parent_path(), ec);
    return 0;
}
