// orvanta-cli extract on a cache of large thumbnails (768-px JPEG and PNG), written into
// tmpfs, against cp -r of the same files within tmpfs: what the decodability check
// costs on top of copying the bytes. Then the provenance-keeping save
// (extract --all --names entry --manifest, every file hashed and read back) on that cache
// and on the 50,000-entry one, against cp -r of its files and a plain save of the stored
// bytes in Python (bench/python_save.py).
//   orv_bench_extract [ENTRIES] [TMPFS_DIR]   (default 2000 and /dev/shm; the caches are
//                                             made on first use)
#include "LargeCache.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::uint64_t folderBytes(const fs::path& p) {
    std::uint64_t n = 0;
    for (const auto& e : fs::directory_iterator(p))
        n += e.file_size();
    return n;
}

double childCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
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

void warm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
}

// extract --all --names entry --manifest into tmpfs, against cp -r of its files within
// tmpfs and a plain Python save of the stored bytes. Best of three runs each (the
// Python save: of two); CPU is user + system time of the best extract run.
void provenance(const orv::bench::TLargeCache& cache, const fs::path& tmpfs) {
    warm(cache.file);
    const fs::path world = tmpfs / ("orvanta-bench-provenance-" + std::to_string(getpid()));
    fs::create_directories(world);
    const QString cli = QStringLiteral(ORVANTA_CLI_EXE);
    constexpr int Runs = 3;
    double extractS = 1e9, extractCpu = 0, cpS = 1e9, pyS = 1e9;
    QByteArray summary;
    std::size_t files = 0;
    for (int run = 0; run < Runs; ++run) {
        const fs::path out = world / ("entry" + std::to_string(run));
        fs::create_directories(out);
        const QString manifest = QString::fromStdString((world / ("manifest" + std::to_string(run) + ".csv")).string());
        const double cpu0 = childCpuSeconds();
        const double s = timed(cli,
                               {QStringLiteral("extract"), QStringLiteral("--all"), QStringLiteral("--names"),
                                QStringLiteral("entry"), QStringLiteral("--manifest"), manifest,
                                QString::fromStdString(cache.file.string()), QString::fromStdString(out.string())},
                               &summary);
        if (s < extractS) {
            extractS = s;
            extractCpu = childCpuSeconds() - cpu0;
        }
        files = static_cast<std::size_t>(std::distance(fs::directory_iterator(out), fs::directory_iterator()));
        const fs::path copy = world / ("cp" + std::to_string(run));
        cpS = std::min(cpS, timed(QStringLiteral("cp"), {QStringLiteral("-r"), QString::fromStdString(out.string()),
                                                         QString::fromStdString(copy.string())}));
        fs::remove_all(out);
        fs::remove_all(copy);
        if (run < 2) {
            const fs::path py = world / ("py" + std::to_string(run));
            fs::create_directories(py);
            pyS = std::min(pyS, timed(QStringLiteral("python3"), {QStringLiteral(ORVANTA_BENCH_DIR "/python_save.py"),
                                                                  QString::fromStdString(cache.file.string()),
                                                                  QString::fromStdString(py.string())}));
            fs::remove_all(py);
        }
    }
    fs::remove_all(world);
    std::printf("\n%s: %d entries, %.1f MiB stored, %zu files saved\n", cache.file.filename().c_str(), cache.entries,
                static_cast<double>(cache.encodedBytes) / (1024.0 * 1024.0), files);
    std::printf("extract --all --names entry --manifest  %.2f s (best of %d, %.2f s CPU): %s\n", extractS, Runs,
                extractCpu, summary.constData());
    std::printf("cp -r of the same files                 %.2f s   extract / cp -r   %.2fx  (goal <= 1.5x)\n", cpS,
                extractS / cpS);
    std::printf("plain Python save of the stored bytes   %.2f s   Python / extract  %.2fx  (goal >= 4x)\n", pyS,
                pyS / extractS);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 2000;
    const fs::path tmpfs = argc > 2 ? fs::path(argv[2]) : fs::path("/dev/shm");
    const orv::bench::TLargeCache cache =
        orv::bench::EnsureLargeCache(entries, 768, orv::bench::TLargeCacheMix::JpegPng);
    warm(cache.file); // the cache comes from the page cache in every run, as the copies do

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
        extractS = std::min(extractS, timed(cli,
                                            {QStringLiteral("extract"), QString::fromStdString(cache.file.string()),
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

    provenance(orv::bench::EnsureLargeCache(entries, 768, orv::bench::TLargeCacheMix::JpegPng), tmpfs);
    provenance(orv::bench::EnsureLargeCache(50000), tmpfs);
    return 0;
}
