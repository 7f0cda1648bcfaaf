// orvanta-cli extract on a cache of large thumbnails (768-px JPEG and PNG), written into
// tmpfs, against cp -r of the same files within tmpfs: what the decodability check
// costs on top of copying the bytes.
//   orv_bench_extract [ENTRIES] [TMPFS_DIR]   (default 2000 and /dev/shm; the cache is
//                                             made on first use)
#include "LargeCache.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::uint64_t folderBytes(const fs::path& p) {
    std::uint64_t n = 0;
    for (const auto& e : fs::directory_iterator(p))
        n += e.file_size();
    return n;
}

// Runs a program to its end; its output goes to out (or nowhere). Seconds taken.
double timed(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    if (!out)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    if (out)
        *out = p.readAllStandardOutput().trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return s;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 2000;
    const fs::path tmpfs = argc > 2 ? fs::path(argv[2]) : fs::path("/dev/shm");
    const orv::bench::TLargeCache cache = orv::bench::EnsureLargeCache(entries, 768, orv::bench::TLargeCacheMix::JpegPng);
    {
        // The cache comes from the page cache in every run, as the copies do.
        std::ifstream warm(cache.file, std::ios::binary);
        std::vector<char> buf(1 << 20);
        while (warm.read(buf.data(), static_cast<std::streamsize>(buf.size())) || warm.gcount() > 0) {
        }
    }

    const fs::path world = tmpfs / ("orvanta-bench-extract-" + std::to_string(getpid()));
    fs::create_directories(world);
    const QString cli = QStringLiteral(ORVANTA_CLI_EXE);
    constexpr int Runs = 3;
    double extractS = 1e9, cpS = 1e9;
    QByteArray summary;
    std::uint64_t savedBytes = 0;
    for (int run = 0; run < Runs; ++run) {
        const fs::path out = world / ("extract" + std::to_string(run));
        fs::create_directories(out);
        extractS = std::min(extractS, timed(cli, {QStringLiteral("extract"), QString::fromStdString(cache.file.string()),
                                                  QString::fromStdString(out.string())},
                                            &summary));
        savedBytes = folderBytes(out);
        const fs::path copy = world / ("cp" + std::to_string(run));
        cpS = std::min(cpS, timed(QStringLiteral("cp"), {QStringLiteral("-r"), QString::fromStdString(out.string()),
                                                         QString::fromStdString(copy.string())}));
    }
    fs::remove_all(world);

    const double mib = static_cast<double>(savedBytes) / (1024.0 * 1024.0);
    std::printf("entries                %d, 768-px JPEG and PNG (%.1f MiB stored)\n", cache.entries,
                static_cast<double>(cache.encodedBytes) / (1024.0 * 1024.0));
    std::printf("orvanta-cli extract    %.2f s (best of %d) into %s: %s\n", extractS, Runs, tmpfs.c_str(),
                summary.constData());
    std::printf("cp -r of the same files %.2f s (best of %d), %.1f MiB\n", cpS, Runs, mib);
    std::printf("extract / cp -r        %.1fx   (goal <= 4x)\n", extractS / cpS);
    return 0;
}
