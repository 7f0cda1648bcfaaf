// Whole-process timings of the reading commands on the generated 50,000-entry cache,
// each beside its yardstick in the same round, the file in the page cache:
//   orvanta-cli index FILE --format csv    against  cat FILE > /dev/null
//   orvanta-cli report FILE --format csv   against  openssl dgst -sha256 FILE
//   orvanta-cli --help                     (process start alone)
// Rounds alternate the programs so that load from elsewhere hits both alike; medians.
//   orv_bench_cli [ROUNDS] [ENTRIES]   (default 9 and 50000; the cache is made on first use)
#include "LargeCache.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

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
        report.push_back(timed(cli, {QStringLiteral("report"), file, QStringLiteral("--format"), QStringLiteral("csv")}));
        help.push_back(timed(cli, {QStringLiteral("--help")}));
    }
    std::printf("cache                   %d entries, %.1f MiB, %d rounds, medians\n", cache.entries,
                static_cast<double>(cache.fileBytes) / (1024.0 * 1024.0), rounds);
    std::printf("orvanta-cli --help      %7.1f ms\n", median(help));
    std::printf("cat FILE                %7.1f ms\n", median(cat));
    std::printf("index --format csv      %7.1f ms   %.2fx cat     (goal <= 2x)\n", median(index),
                median(index) / median(cat));
    std::printf("openssl dgst -sha256    %7.1f ms\n", median(openssl));
    std::printf("report --format csv     %7.1f ms   %.2fx openssl (goal <= 1.2x)\n", median(report),
                median(report) / median(openssl));
    return 0;
}
