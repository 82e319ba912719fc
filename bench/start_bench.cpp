// Start-up of the program to its first painted main window, beside a bare Qt program
// that shows an empty QMainWindow: wall time and peak resident memory, median of runs
// taken in turns.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

#include "bench_rows.h"

namespace {

const char kHelp[] =
    "Usage: start_bench [--full]\n"
    "Prints, as ROW lines, the wall time and peak resident memory from start to the first\n"
    "painted main window, beside a bare QMainWindow program started just before or after\n"
    "it (medians of 21 pairs; 40 with --full; the wall-time ratio is the median of the\n"
    "pairs' ratios). Runs on the offscreen platform unless QT_QPA_PLATFORM is set.\n";

struct Run {
    double ms = 0;
    double peakMb = 0;
    bool ok = false;
};

Run start(const QString& program) {
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(program, {});
    Run r;
    if (!child.waitForFinished(30000) || child.exitCode() != 0) return r;
    r.ms = double(clock.nsecsElapsed()) / 1e6;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("PEAK_KIB ")) {
            r.peakMb = line.mid(9).toDouble() * 1024 / 1e6;
            r.ok = true;
        }
    return r;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (bench::hasArg(argc, argv, "--help") || bench::hasArg(argc, argv, "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // An empty port directory of our own for the children: no other board is listed.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QDir here(QCoreApplication::applicationDirPath());
    const QString mainWindow = here.filePath(QStringLiteral("start_main_window"));
    const QString bare = here.filePath(QStringLiteral("start_bare_window"));
    const int runs = bench::hasArg(argc, argv, "--full") ? 40 : 21;
    std::vector<double> mainMs, mainMb, bareMs, bareMb, ratios;
    bench::progress(QStringLiteral("start-up: %1 runs of each window").arg(runs));
    start(mainWindow);  // warm the file cache for both
    start(bare);
    for (int i = 0; i < runs; ++i) {
        // Each pair back to back, which of them first in turns: the machine's speed drifts
        // over seconds, and the ratio is taken within the pair.
        Run m, b;
        if (i % 2 == 0) {
            m = start(mainWindow);
            b = start(bare);
        } else {
            b = start(bare);
            m = start(mainWindow);
        }
        if (!m.ok || !b.ok) {
            std::fprintf(stderr, "start_bench: a start-up failed\n");
            return 1;
        }
        mainMs.push_back(m.ms);
        mainMb.push_back(m.peakMb);
        bareMs.push_back(b.ms);
        bareMb.push_back(b.peakMb);
        ratios.push_back(m.ms / b.ms);
    }
    const double ms = bench::median(mainMs), msBare = bench::median(bareMs);
    const double mb = bench::median(mainMb), mbBare = bench::median(bareMb);
    // The ratio is the median of the pairs' own ratios, not the ratio of the two medians.
    bench::row(QStringLiteral("start-up to first painted main window: wall time"),
               bench::num(ms, 1) + QStringLiteral(" ms"),
               QStringLiteral("bare QMainWindow program, run in pairs"),
               bench::num(msBare, 1) + QStringLiteral(" ms"), bench::median(ratios),
               QStringLiteral("<= 1.5"));
    bench::row(
        QStringLiteral("start-up to first painted main window: peak resident"),
        bench::num(mb, 1) + QStringLiteral(" MB"), QStringLiteral("bare QMainWindow program"),
        bench::num(mbBare, 1) + QStringLiteral(" MB"), mb / mbBare, QStringLiteral("<= 1.5"));
    return 0;
}
