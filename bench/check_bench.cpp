// The production check's speed: the real program against virtual boards, each figure a
// ratio of two times measured in the same run. One board's check against the least it can
// take (the timed switch's half second and the wire time of the frames it exchanged), on a
// line paced at 9600 baud and on the bare pseudo-terminal; and four boards checked at once,
// each on its own port, against one board alone.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "bench_rows.h"
#include "vboard/virtual_board.h"

namespace {

const char kHelp[] =
    "Usage: check_bench [--full]\n"
    "Prints, as ROW lines: the wall time of relay-board-check on one healthy virtual board\n"
    "against 0.5 s (the timed switch) plus the wire time of the frames the check exchanged\n"
    "(each byte ten bits at the rate, and the 3.5-character silence that ends each request;\n"
    "again with the coils' reads while the timed switches run left out),\n"
    "at 9600 baud with the line paced and on the bare pseudo-terminal at 9600 and 115200; and\n"
    "four boards on four ports checked at once against one board alone, paced and bare.\n"
    "Medians of 5 runs (15 with --full). Progress goes to stderr.\n";

// The reply a healthy board gives a request, in bytes: what the check reads back.
int replyBytes(const vboard::Frame& f) {
    const int count = f.values.empty() ? 0 : f.values.front();
    switch (f.function) {
        case 0x01:
        case 0x02:
            return 5 + (count + 7) / 8;
        case 0x03:
            return 5 + 2 * count;
        default:
            return 8;  // a write's reply: the request's first six bytes and the CRC
    }
}

// Seconds the frames in `journal` took on the line at `baud`, replies included. Without
// `waiting`, the coil reads between the last timed switch's start and the inputs' read are
// left out: they share the line's time with the timed switch's half second.
double wireSeconds(const std::vector<vboard::Frame>& journal, int baud, bool waiting) {
    std::size_t lastStart = 0;
    for (std::size_t i = 0; i < journal.size(); ++i)
        if (journal[i].function == 0x10) lastStart = i;
    double characters = 0;
    for (std::size_t i = 0; i < journal.size(); ++i) {
        const vboard::Frame& f = journal[i];
        if (!waiting && i > lastStart && f.function == 0x01) continue;
        characters += double(f.bytes.size()) + replyBytes(f) + 3.5;
    }
    return characters * 10 / baud;
}

// Wall time of one finished check in seconds, or a negative number when it failed.
double timedCheck(const QStringList& arguments) {
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(QStringLiteral(CHECK_EXE), arguments + QStringList{"--quiet", "--no-record"});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        bench::progress(QStringLiteral("the check failed: %1%2")
                            .arg(QString::fromUtf8(child.readAllStandardOutput()),
                                 QString::fromUtf8(child.readAllStandardError())));
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

std::unique_ptr<vboard::VirtualBoard> startBoard(const std::string& name, int baud, bool paced) {
    vboard::Config config;
    config.name = name;
    config.baud = baud;
    auto board = std::make_unique<vboard::VirtualBoard>(config);
    std::string error;
    if (!board->start(&error)) {
        bench::progress(QStringLiteral("no virtual board: %1").arg(QString::fromStdString(error)));
        return nullptr;
    }
    board->setWireSpeed(paced);
    return board;
}

void oneBoard(int baud, bool paced, int runs) {
    const auto board = startBoard("one", baud, paced);
    if (!board) return;
    std::vector<double> ratios, times, limits, strictRatios, strictLimits;
    std::size_t frames = 0;
    for (int i = 0; i < runs; ++i) {
        bench::progress(QStringLiteral("one board, %1 baud%2: run %3/%4")
                            .arg(baud)
                            .arg(paced ? ", paced" : "")
                            .arg(i + 1)
                            .arg(runs));
        board->clearJournal();
        const double t = timedCheck({"--port", "one", "--baud", QString::number(baud)});
        if (t < 0) return;
        const auto journal = board->journal();
        frames = journal.size();
        const double limit = 0.5 + wireSeconds(journal, baud, true);
        const double strict = 0.5 + wireSeconds(journal, baud, false);
        times.push_back(t);
        limits.push_back(limit);
        ratios.push_back(t / limit);
        strictLimits.push_back(strict);
        strictRatios.push_back(t / strict);
    }
    bench::row(QStringLiteral("check of one board, %1 baud, %2, median of %3")
                   .arg(baud)
                   .arg(paced ? QStringLiteral("line paced") : QStringLiteral("bare pty"))
                   .arg(runs),
               bench::num(bench::median(times), 3) + " s",
               QStringLiteral("0.5 s + wire time of its %1 frames").arg(frames),
               bench::num(bench::median(limits), 3) + " s", bench::median(ratios),
               QStringLiteral("<= 1.25"));
    if (paced || baud > 9600)
        bench::row(QStringLiteral("the same, its reads while the timed switches run left out"),
                   bench::num(bench::median(times), 3) + " s",
                   QStringLiteral("0.5 s + wire time of the other frames"),
                   bench::num(bench::median(strictLimits), 3) + " s", bench::median(strictRatios),
                   QStringLiteral("<= 1.25"));
}

void fourBoards(bool paced, int runs) {
    std::vector<std::unique_ptr<vboard::VirtualBoard>> boards;
    QStringList all;
    for (const char* name : {"b1", "b2", "b3", "b4"}) {
        boards.push_back(startBoard(name, 9600, paced));
        if (!boards.back()) return;
        all << "--port" << name;
    }
    std::vector<double> ratios, fours, ones;
    for (int i = 0; i < runs; ++i) {
        bench::progress(QStringLiteral("four boards against one%1: run %2/%3")
                            .arg(paced ? ", paced" : "")
                            .arg(i + 1)
                            .arg(runs));
        // In turns, so that a drift of the machine's speed does not fall on one side.
        double four = 0, one = 0;
        if (i % 2) {
            one = timedCheck({"--port", "b1"});
            four = timedCheck(all);
        } else {
            four = timedCheck(all);
            one = timedCheck({"--port", "b1"});
        }
        if (four < 0 || one < 0) return;
        fours.push_back(four);
        ones.push_back(one);
        ratios.push_back(four / one);
    }
    bench::row(QStringLiteral("four boards on four ports at once, 9600 baud, %1, median of %2")
                   .arg(paced ? QStringLiteral("line paced") : QStringLiteral("bare pty"))
                   .arg(runs),
               bench::num(bench::median(fours), 3) + " s", QStringLiteral("one board alone"),
               bench::num(bench::median(ones), 3) + " s", bench::median(ratios),
               QStringLiteral("<= 1.15"));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (bench::hasArg(argc, argv, "--help") || bench::hasArg(argc, argv, "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const int runs = bench::hasArg(argc, argv, "--full") ? 15 : 5;
    oneBoard(9600, true, runs);
    oneBoard(9600, false, runs);
    oneBoard(115200, false, runs);
    if (!bench::hasArg(argc, argv, "--one")) {
        fourBoards(true, runs);
        fourBoards(false, runs);
    }
    return 0;
}
