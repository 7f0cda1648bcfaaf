// The records page and the details pane on a 50,000-entry cache: sorting by a number and
// by a text, filtering (the first filter builds the search text; later ones reuse it),
// and the fields of one selected record.
#include "LargeCache.h"
#include "RecordsView.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace orv;

const std::shared_ptr<const report::TFileReport>& records() {
    static const std::shared_ptr<const report::TFileReport> r = [] {
        const bench::TLargeCache& c = bench::EnsureLargeCache(50000);
        std::string why;
        auto built = report::BuildFileReport(c.file, c.file.string(), {}, why);
        return std::make_shared<const report::TFileReport>(std::move(*built));
    }();
    return r;
}

std::size_t column(std::string_view name) {
    const auto& c = RecordColumns();
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].name == name)
            return i;
    return 0;
}

void BM_Records_SortByDataSize(benchmark::State& state) {
    TRecordsView view;
    view.Reset(records());
    bool up = false;
    for (auto _ : state) {
        view.Sort(column("data_size"), up = !up);
        benchmark::DoNotOptimize(view.RowCount());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records()->rows.size()));
}
BENCHMARK(BM_Records_SortByDataSize)->Unit(benchmark::kMillisecond);

void BM_Records_SortBySha256(benchmark::State& state) {
    TRecordsView view;
    view.Reset(records());
    bool up = false;
    for (auto _ : state) {
        view.Sort(column("sha256"), up = !up);
        benchmark::DoNotOptimize(view.RowCount());
    }
}
BENCHMARK(BM_Records_SortBySha256)->Unit(benchmark::kMillisecond);

// The first filter of a freshly opened cache: makes every row's search text.
void BM_Records_FirstFilter(benchmark::State& state) {
    for (auto _ : state) {
        TRecordsView view;
        view.Reset(records());
        view.SetFilter("stimmt");
        benchmark::DoNotOptimize(view.RowCount());
    }
}
BENCHMARK(BM_Records_FirstFilter)->Unit(benchmark::kMillisecond);

void BM_Records_NextFilter(benchmark::State& state) {
    TRecordsView view;
    view.Reset(records());
    view.SetFilter("x");
    int i = 0;
    for (auto _ : state) {
        view.SetFilter(++i % 2 ? "ffd8" : "jpg");
        benchmark::DoNotOptimize(view.RowCount());
    }
}
BENCHMARK(BM_Records_NextFilter)->Unit(benchmark::kMillisecond);

void BM_Records_DetailsOfOnePicture(benchmark::State& state) {
    TRecordsView view;
    view.Reset(records());
    std::int32_t entry = 0;
    for (auto _ : state) {
        entry = (entry + 7919) % 50000;
        const report::TReportRow* row = view.RowOfEntry(entry);
        benchmark::DoNotOptimize(RecordDetails(*view.Report(), *row));
    }
}
BENCHMARK(BM_Records_DetailsOfOnePicture)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the cache's encoders, on first generation
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
