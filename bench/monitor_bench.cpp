// What the line monitor costs a master: the median round trip of a libmodbus
// read_input_bits at 115200 baud, straight to the virtual board and through
// relay-line-monitor, with the board pacing its replies at the baud rate and without.
#include <modbus.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vboard/virtual_board.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ModbusDeleter {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using Modbus = std::unique_ptr<modbus_t, ModbusDeleter>;

constexpr int kBaud = 115200;

// Median round trip in milliseconds of `rounds` reads on `port`; negative when a read fails.
double medianRoundTrip(const std::string& port, int rounds, const char* what) {
    Modbus ctx(modbus_new_rtu(port.c_str(), kBaud, 'N', 8, 1));
    if (!ctx || modbus_set_slave(ctx.get(), 1) != 0 || modbus_connect(ctx.get()) != 0) {
        std::fprintf(stderr, "monitor_bench: cannot connect to %s: %s\n", port.c_str(),
                     modbus_strerror(errno));
        return -1;
    }
    modbus_set_response_timeout(ctx.get(), 1, 0);
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(rounds));
    std::uint8_t bits[8];
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (modbus_read_input_bits(ctx.get(), 0, 8, bits) != 8) {
            std::fprintf(stderr, "monitor_bench: read %d failed: %s\n", i, modbus_strerror(errno));
            return -1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if ((i + 1) % (rounds / 4) == 0)
            std::fprintf(stderr, "  %s: %d of %d reads\n", what, i + 1, rounds);
    }
    std::nth_element(ms.begin(), ms.begin() + rounds / 2, ms.end());
    return ms[static_cast<std::size_t>(rounds / 2)];
}

bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void row(const std::string& figure, double measured, const std::string& baselineName,
         double baseline, const std::string& goal) {
    std::printf("ROW|%s|%.3f ms|%s|%.3f ms|%.2f|%s\n", figure.c_str(), measured,
                baselineName.c_str(), baseline, baseline > 0 ? measured / baseline : 0.0,
                goal.c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts(
            "usage: monitor_bench [--full] [ROUNDS]\n"
            "Median round trip of a read of the eight inputs at 115200 baud, straight to a virtual "
            "board\n"
            "and through relay-line-monitor, with the board's wire pacing off and on (default: "
            "2000\n"
            "reads each). Prints ROW|figure|measured|baseline|baseline value|ratio|goal lines.");
        return 0;
    }
    // bench/run.sh passes --full to every program; this one is quick at any size.
    const bool counted = argc > 1 && std::strcmp(argv[argc - 1], "--full") != 0;
    const int rounds = std::max(counted ? std::atoi(argv[argc - 1]) : 2000, 4);
    // A private port directory, so that this run meets no board or monitor of anyone else.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCoreApplication app(argc, argv);

    vboard::VirtualBoard board(vboard::Config{"bench-board", 1, kBaud});
    std::string error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "monitor_bench: %s\n", error.c_str());
        return 1;
    }
    board.setInput(2, true);
    const std::string monitorPort = vboard::VirtualBoard::portDirectory() + "/bench-monitor";

    int failures = 0;
    for (const bool paced : {false, true}) {
        board.setWireSpeed(paced);
        const std::string pacing = paced ? "wire pacing on" : "wire pacing off";
        const double direct =
            medianRoundTrip(board.portPath(), rounds, ("direct, " + pacing).c_str());

        QProcess monitor;
        monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        monitor.start(MONITOR_EXE, {"--device", QString::fromStdString(board.portPath()), "--baud",
                                    QString::number(kBaud), "--name", "bench-monitor", "--quiet"});
        if (!monitor.waitForStarted(10000)) {
            std::fprintf(stderr, "monitor_bench: cannot start %s\n", MONITOR_EXE);
            return 1;
        }
        while (!entryExists(monitorPort) && monitor.state() == QProcess::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double through =
            medianRoundTrip(monitorPort, rounds, ("through the monitor, " + pacing).c_str());
        monitor.terminate();
        monitor.waitForFinished(10000);
        const QString summary = QString::fromUtf8(monitor.readAllStandardOutput());
        if (direct < 0 || through < 0) {
            ++failures;
            continue;
        }
        row("read_input_bits round trip through the monitor at 115200, " + pacing, through,
            "straight to the board, " + pacing, direct, "at most 1 ms more than the baseline");
        const double added = through - direct;
        row("time the monitor adds to a round trip, " + pacing, added,
            "round trip straight to the board", direct, "at most 1 ms");
        std::printf("added by the monitor, %s: %.3f ms per round trip (goal: at most 1 ms) %s\n",
                    pacing.c_str(), added, added <= 1.0 ? "ok" : "TOO SLOW");
        const int at = summary.indexOf("reply time:");
        if (at >= 0)
            std::printf("  monitor's own view: %s", qPrintable(summary.mid(at).trimmed() + "\n"));
    }
    board.stop();
    return failures ? 1 : 0;
}
