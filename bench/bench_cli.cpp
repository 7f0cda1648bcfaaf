// Whole-process timings of the reading commands on the generated 50,000-entry cache,
// each beside its yardstick in the same round, the file in the page cache:
//   orvanta-cli index FILE --format csv    against  cat FILE > /dev/null
//   orvanta-cli report FILE --format csv   against  openssl dgst -sha256 FILE
//   orvanta-cli --help                     (process start alone)
//   orvanta-cli report COPY --format csv [--search-index Windows.db]
//       on a copy of the cache whose records carry distinct hashes, with a generated
//       Windows.db of 100,000 items that holds every second one of them; the index's load
//       alone (private copy, read, map, wipe) and the lookup alone (every row against the
//       map), both in this process (goal: the lookup adds at most 5 % to report)
//   orvanta-cli index FILE --format csv    on the 2,000-entry cache of 768-px thumbnails,
//                                          against cat of that file
// Rounds alternate the programs so that load from elsewhere hits both alike; medians.
//   orv_bench_cli [ROUNDS] [ENTRIES]   (default 9 and 50000; the cache is made on first use)
#include "LargeCache.h"
// Before Qt, whose "slots" keyword would clash with the format's field of that name.
#ifdef ORVANTA_BENCH_SEARCH
#include "CacheWriter.h"
#include "ReportPaths.h"
#include "WindowsDbFixture.h"

#include <cstring>
#include <random>
#endif

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

#ifdef ORVANTA_BENCH_SEARCH
namespace fs = std::filesystem;

struct TSearchCase {
    fs::path dir, cache, index;
    int records = 0, inIndex = 0;
};

std::uint64_t mix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
    x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
    return x ^ (x >> 31);
}

// The generator gives every record one hash; the copy gives each its own (the header
// checksums then fail, which costs the report nothing extra). The index: 100,000 items
// as Windows 11 keeps them, every second record's hash among them, the rest random.
TSearchCase makeSearchCase(const fs::path& cache, int items) {
    TSearchCase c;
    c.dir = fs::temp_directory_path() / ("orvanta-bench-search-" + std::to_string(std::random_device()()));
    fs::create_directories(c.dir);
    c.cache = c.dir / "thumbcache_256.db";
    c.index = c.dir / "Windows.db";
    orv::test::Bytes bytes = orv::test::ReadFile(cache);
    std::vector<std::uint64_t> hashes;
    for (std::size_t pos = 24; pos + 16 <= bytes.size() && std::memcmp(&bytes[pos], "CMMM", 4) == 0;) {
        std::uint32_t size;
        std::memcpy(&size, &bytes[pos + 4], 4);
        const std::uint64_t h = mix64(hashes.size() + 1);
        std::memcpy(&bytes[pos + 8], &h, 8);
        hashes.push_back(h);
        if (size == 0)
            break;
        pos += size;
    }
    orv::test::WriteFile(c.cache, bytes);
    c.records = static_cast<int>(hashes.size());
    using orv::test::TWindowsDbFixture;
    TWindowsDbFixture db(c.index);
    db.StandardProperties();
    db.Exec("BEGIN");
    std::mt19937_64 rng(15);
    for (int i = 1; i <= items; ++i) {
        const std::size_t k = 2 * static_cast<std::size_t>(i - 1);
        const std::uint64_t id = k < hashes.size() ? hashes[k] : rng();
        c.inIndex += k < hashes.size();
        db.Item(i, id,
                "C:\\Users\\Pruefer\\Bilder\\Urlaub " + std::to_string(i / 500) + "\\IMG_" +
                    std::to_string(100000 + i) + ".jpg");
    }
    db.Exec("COMMIT");
    return c;
}
#endif

double timed(const QString& program, const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(args.join(' ')));
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 50000;
    const orv::bench::TLargeCache cache = orv::bench::EnsureLargeCache(entries);
    const QString file = QString::fromStdString(cache.file.string());
    {
        std::ifstream warm(cache.file, std::ios::binary);
        std::vector<char> buf(1 << 20);
        while (warm.read(buf.data(), static_cast<std::streamsize>(buf.size())) || warm.gcount() > 0) {
        }
    }
    const QString cli = QStringLiteral(ORVANTA_CLI_EXE);
    std::vector<double> cat, index, openssl, report, help;
    for (int r = 0; r < rounds; ++r) {
        cat.push_back(timed(QStringLiteral("cat"), {file}));
        index.push_back(timed(cli, {QStringLiteral("index"), file, QStringLiteral("--format"), QStringLiteral("csv")}));
        openssl.push_back(timed(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), file}));
        report.push_back(
            timed(cli, {QStringLiteral("report"), file, QStringLiteral("--format"), QStringLiteral("csv")}));
        help.push_back(timed(cli, {QStringLiteral("--help")}));
    }
    // A cache of large thumbnails: the index needs only each record's head, not its image.
    const orv::bench::TLargeCache large = orv::bench::EnsureLargeCache(2000, 768, orv::bench::TLargeCacheMix::JpegPng);
    const QString largeFile = QString::fromStdString(large.file.string());
    std::vector<double> largeCat, largeIndex;
    for (int r = 0; r < rounds; ++r) {
        largeCat.push_back(timed(QStringLiteral("cat"), {largeFile}));
        largeIndex.push_back(
            timed(cli, {QStringLiteral("index"), largeFile, QStringLiteral("--format"), QStringLiteral("csv")}));
    }
    std::printf("cache                   %d entries, %.1f MiB, %d rounds, medians\n", cache.entries,
                static_cast<double>(cache.fileBytes) / (1024.0 * 1024.0), rounds);
    std::printf("orvanta-cli --help      %7.1f ms\n", median(help));
    std::printf("cat FILE                %7.1f ms\n", median(cat));
    std::printf("index --format csv      %7.1f ms   %.2fx cat     (goal <= 2x)\n", median(index),
                median(index) / median(cat));
    std::printf("768-px cache            %d entries, %.1f MiB\n", large.entries,
                static_cast<double>(large.fileBytes) / (1024.0 * 1024.0));
    std::printf("  cat FILE              %7.1f ms\n", median(largeCat));
    std::printf("  index --format csv    %7.1f ms   %.2fx cat     (reads the record heads only)\n", median(largeIndex),
                median(largeIndex) / median(largeCat));
    std::printf("openssl dgst -sha256    %7.1f ms\n", median(openssl));
    std::printf("report --format csv     %7.1f ms   %.2fx openssl (goal <= 1.2x)\n", median(report),
                median(report) / median(openssl));
#ifdef ORVANTA_BENCH_SEARCH
    const TSearchCase sc = makeSearchCase(cache.file, 100000);
    const QString copy = QString::fromStdString(sc.cache.string());
    const QString indexFile = QString::fromStdString(sc.index.string());
    std::vector<double> plain, joined, load;
    for (int r = 0; r < rounds; ++r) {
        plain.push_back(
            timed(cli, {QStringLiteral("report"), copy, QStringLiteral("--format"), QStringLiteral("csv")}));
        joined.push_back(timed(cli, {QStringLiteral("report"), copy, QStringLiteral("--format"), QStringLiteral("csv"),
                                     QStringLiteral("--search-index"), indexFile}));
        QElapsedTimer t;
        t.start();
        std::string why;
        const auto map = orv::search::LoadSearchIndex(sc.index, why);
        load.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (!map)
            std::fprintf(stderr, "Windows.db: %s\n", why.c_str());
    }
    // The lookup alone: every row of the cache against the map, as report does it.
    std::vector<double> lookup;
    {
        std::string why;
        const auto map = orv::search::LoadSearchIndex(sc.index, why);
        const auto rep = orv::report::BuildFileReport(sc.cache, "bench", {}, why);
        for (int r = 0; map && rep && r < rounds; ++r) {
            orv::report::TFileReport copyOf = *rep;
            QElapsedTimer t;
            t.start();
            const auto counts = orv::search::ResolvePaths(copyOf, *map);
            lookup.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            if (counts.records != static_cast<std::size_t>(sc.inIndex))
                std::fprintf(stderr, "resolved %zu, expected %d\n", counts.records, sc.inIndex);
        }
    }
    const double added = median(joined) - median(plain);
    std::printf("index                   Windows.db, 100000 items, %.1f MiB; %d of %d records resolve\n",
                static_cast<double>(fs::file_size(sc.index)) / (1024.0 * 1024.0), sc.inIndex, sc.records);
    std::printf("report, distinct hashes %7.1f ms\n", median(plain));
    std::printf("  with --search-index   %7.1f ms   +%.1f ms, +%.1f %% (load and lookup)\n", median(joined), added,
                100.0 * added / median(plain));
    std::printf("  index load alone      %7.1f ms   (copy, read, map, wipe; in this process; report overlaps it\n"
                "                                  with the first cache's walk)\n",
                median(load));
    if (!lookup.empty())
        std::printf("  lookup alone          %7.1f ms   +%.1f %% (ResolvePaths over all rows; goal <= 5 %%)\n",
                    median(lookup), 100.0 * median(lookup) / median(plain));
    std::error_code ec;
    fs::remove_all(sc.dir, ec);
#endif
    return 0;
}
