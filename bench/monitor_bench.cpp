// What the line monitor costs a master: the median round trip of a libmodbus
// read_input_bits at 115200 baud, straight to the virtual board and through
// relay-line-monitor, with the board pacing its replies at the baud rate and without; and
// the same before the board's network gateways on loopback, over Modbus TCP (libmodbus)
// and over RTU over TCP (a plain socket, which libmodbus does not speak).
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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

// The deleter closes before it frees, because modbus_close still needs the context. A unique_ptr
// skips its deleter when it holds null, so a failed modbus_new_* needs no special case, and each
// early return below releases the connection by itself.
struct ModbusDeleter {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using Modbus = std::unique_ptr<modbus_t, ModbusDeleter>;

// One value for the board, the direct libmodbus context and the monitor's --baud, so that both
// ends of the line keep the same speed.
constexpr int kBaud = 115200;

// Median round trip in milliseconds of `rounds` reads on `port`; negative when a read fails.
double medianRoundTrip(const std::string& port, int rounds, const char* what) {
    Modbus ctx(modbus_new_rtu(port.c_str(), kBaud, 'N', 8, 1));
    // The order matters: the null test comes first because the later calls use the context, and
    // the station number, 1 as in the board's Config, is set before the first request.
    if (!ctx || modbus_set_slave(ctx.get(), 1) != 0 || modbus_connect(ctx.get()) != 0) {
        std::fprintf(stderr, "monitor_bench: cannot connect to %s: %s\n", port.c_str(),
                     modbus_strerror(errno));
        return -1;
    }
    // One second and zero microseconds. A lost reply therefore ends the run with an error instead
    // of entering the median as a very long round trip.
    modbus_set_response_timeout(ctx.get(), 1, 0);
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(rounds));
    // libmodbus stores one bit per byte, so eight inputs need eight elements.
    std::uint8_t bits[8];
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (modbus_read_input_bits(ctx.get(), 0, 8, bits) != 8) {
            std::fprintf(stderr, "monitor_bench: read %d failed: %s\n", i, modbus_strerror(errno));
            return -1;
        }
        // The elapsed time is worked out before push_back runs, so the cost of storing a sample
        // stays outside the figure.
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Progress is printed between samples, outside the timed span. The divisor needs rounds to
        // be at least 4, which main ensures: 2000 rounds report after every 500 reads, while 3
        // would make rounds / 4 zero.
        if ((i + 1) % (rounds / 4) == 0)
            std::fprintf(stderr, "  %s: %d of %d reads\n", what, i + 1, rounds);
    }
    // nth_element puts just the middle value in its sorted place, which is cheaper than a full
    // sort. With an even count this is the upper of the two middle samples: index 1000 of 2000.
    std::nth_element(ms.begin(), ms.begin() + rounds / 2, ms.end());
    return ms[static_cast<std::size_t>(rounds / 2)];
}

// Median of `ms`, in milliseconds.
double median(std::vector<double> ms) {
    // The vector is taken by value, so the reordering stays in this copy. It must not be empty, as
    // element size / 2 is read in any case; for {3, 1, 2, 4} that is index 2, giving 3.
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return ms[ms.size() / 2];
}

// Over Modbus TCP, as a master on a gateway: libmodbus on 127.0.0.1:`port`.
double medianTcpRoundTrip(int port, int rounds, const char* what) {
    Modbus ctx(modbus_new_tcp("127.0.0.1", port));
    if (!ctx || modbus_set_slave(ctx.get(), 1) != 0 || modbus_connect(ctx.get()) != 0) {
        std::fprintf(stderr, "monitor_bench: cannot connect to 127.0.0.1:%d: %s\n", port,
                     modbus_strerror(errno));
        return -1;
    }
    modbus_set_response_timeout(ctx.get(), 1, 0);
    std::vector<double> ms;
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
    return median(ms);
}

// Over RTU over TCP: the RTU request on a plain socket, the 6-byte reply read whole.
double medianRtuTcpRoundTrip(int port, int rounds, const char* what) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Turns off Nagle's algorithm, so that a small request leaves at once and no send delay is
    // counted as round trip time.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        std::fprintf(stderr, "monitor_bench: cannot connect to 127.0.0.1:%d: %s\n", port,
                     std::strerror(errno));
        ::close(fd);
        return -1;
    }
    // The same read that the libmodbus variants make, written out as a finished RTU frame. It ends
    // in its checksum, so a change to any earlier byte needs the last two recomputed.
    const std::uint8_t request[] = {0x01, 0x02, 0x00, 0x00, 0x00, 0x08, 0x79, 0xCC};
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        // TCP keeps no message boundaries, so the reply may come in pieces: 4 bytes and then 2
        // take two turns of the loop. The one-second limit applies to each wait, not to the whole
        // reply.
        std::size_t got = 0;
        bool ok = ::send(fd, request, sizeof request, MSG_NOSIGNAL) == sizeof request;
        while (ok && got < 6) {
            pollfd p{fd, POLLIN, 0};
            std::uint8_t reply[64];
            ssize_t n = 0;
            // A poll result of 0 is a timeout, and recv returning 0 means that the peer closed the
            // connection. Both clear ok and end the loop; recv is not called unless poll reported
            // the socket ready.
            ok = ::poll(&p, 1, 1000) == 1 && (n = ::recv(fd, reply, sizeof reply, 0)) > 0;
            got += ok ? static_cast<std::size_t>(n) : 0;
        }
        // Testing for exactly 6 also rejects a longer answer: pieces of 4 and 3 bytes leave the
        // loop with got at 7, and the measurement fails.
        if (!ok || got != 6) {
            std::fprintf(stderr, "monitor_bench: read %d failed\n", i);
            ::close(fd);
            return -1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if ((i + 1) % (rounds / 4) == 0)
            std::fprintf(stderr, "  %s: %d of %d reads\n", what, i + 1, rounds);
    }
    ::close(fd);
    return median(ms);
}

// Starts the monitor before `device` listening on a free loopback port; that port, or 0.
int startNetMonitor(QProcess& monitor, const QString& device) {
    // Port 0 lets the system pick a free port, so the real number has to be read back from what
    // the monitor prints.
    monitor.start(MONITOR_EXE, {"--device", device, "--listen", "127.0.0.1:0", "--quiet"});
    if (!monitor.waitForStarted(10000)) return 0;
    // The space after the digits is part of the match. Without it, output cut off in the middle of
    // the number, such as 45 out of 45123, would already be taken as the port.
    const QRegularExpression listening(R"(masters connect to 127\.0\.0\.1:(\d+) )");
    QString out;
    // Output is gathered across reads because the line may arrive in parts. A wait that times out
    // just goes round again while the monitor is running.
    while (monitor.state() == QProcess::Running && !listening.match(out).hasMatch())
        if (monitor.waitForReadyRead(10000))
            out += QString::fromUtf8(monitor.readAllStandardOutput());
    // Without a match captured(1) is a null string and toInt gives 0, which the caller takes as no
    // port.
    return listening.match(out).captured(1).toInt();
}

// lstat looks at the entry itself and does not follow it, so a symbolic link counts as present
// even when its target is not.
bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Prints one result line with fields separated by "|", so the texts passed in must not contain
// that character. The ratio is measured over baseline: 0.5 ms added to a 2 ms round trip shows as
// 0.25. A baseline of zero or less prints 0.00 instead of dividing.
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
            "and through relay-line-monitor, with the board's wire pacing off and on, then over "
            "the board's\n"
            "Modbus TCP and RTU over TCP gateways on loopback, straight and through the monitor "
            "(default:\n"
            "2000 reads each). Prints ROW|figure|measured|baseline|baseline value|ratio|goal "
            "lines.");
        return 0;
    }
    // bench/run.sh passes --full to every program; this one is quick at any size.
    const bool counted = argc > 1 && std::strcmp(argv[argc - 1], "--full") != 0;
    // The count is read from the last argument: "--full 500" gives 500 rounds, "--full" alone
    // 2000. Text that is not a number becomes 0 through atoi and is raised to 4, the smallest
    // count that the progress step can divide.
    const int rounds = std::max(counted ? std::atoi(argv[argc - 1]) : 2000, 4);
    // A private port directory, so that this run meets no board or monitor of anyone else.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before the board is created and before any monitor starts, since the child processes
    // inherit this environment and have to agree with the board on the directory.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCoreApplication app(argc, argv);

    vboard::Config config{"bench-board", 1, kBaud};
    // Port 0 again asks for any free port; the network part below gets the real ones through
    // boundPort and boundAddress.
    config.tcp = vboard::ListenAddress{"127.0.0.1", 0};
    config.rtuTcp = vboard::ListenAddress{"127.0.0.1", 0};
    vboard::VirtualBoard board(config);
    std::string error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "monitor_bench: %s\n", error.c_str());
        return 1;
    }
    board.setInput(2, true);
    // The last part must equal the --name given to the monitor below, as this path is what the
    // wait loop looks for and what the second measurement opens.
    const std::string monitorPort = vboard::VirtualBoard::portDirectory() + "/bench-monitor";

    // Counts the setups that gave no figure. One failure does not stop the remaining setups, but
    // it makes the exit status 1; a result marked TOO SLOW does not.
    int failures = 0;
    for (const bool paced : {false, true}) {
        board.setWireSpeed(paced);
        const std::string pacing = paced ? "wire pacing on" : "wire pacing off";
        // The direct measurement comes first, and its connection is closed on return, before the
        // monitor opens the same port.
        const double direct =
            medianRoundTrip(board.portPath(), rounds, ("direct, " + pacing).c_str());

        QProcess monitor;
        // Errors go straight to the terminal, while standard output stays captured for the summary
        // read after the monitor has ended.
        monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        monitor.start(MONITOR_EXE, {"--device", QString::fromStdString(board.portPath()), "--baud",
                                    QString::number(kBaud), "--name", "bench-monitor", "--quiet"});
        if (!monitor.waitForStarted(10000)) {
            std::fprintf(stderr, "monitor_bench: cannot start %s\n", MONITOR_EXE);
            return 1;
        }
        // A started process does not have its port ready yet, so the entry is polled every 10 ms.
        // The state test ends the wait if the monitor quits; opening the port then fails and the
        // pass is counted as a failure.
        while (!entryExists(monitorPort) && monitor.state() == QProcess::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double through =
            medianRoundTrip(monitorPort, rounds, ("through the monitor, " + pacing).c_str());
        // The monitor is asked to end and waited for before its output is read, so that the
        // closing summary is included. This also comes before the failure test, so a failed pass
        // stops its monitor too.
        monitor.terminate();
        monitor.waitForFinished(10000);
        const QString summary = QString::fromUtf8(monitor.readAllStandardOutput());
        if (direct < 0 || through < 0) {
            ++failures;
            continue;
        }
        row("read_input_bits round trip through the monitor at 115200, " + pacing, through,
            "straight to the board, " + pacing, direct, "at most 1 ms more than the baseline");
        // For example 2.4 ms through the monitor and 2.0 ms direct give 0.4 ms, which is within
        // the goal. Noise can make a very small difference negative.
        const double added = through - direct;
        row("time the monitor adds to a round trip, " + pacing, added,
            "round trip straight to the board", direct, "at most 1 ms");
        std::printf("added by the monitor, %s: %.3f ms per round trip (goal: at most 1 ms) %s\n",
                    pacing.c_str(), added, added <= 1.0 ? "ok" : "TOO SLOW");
        const int at = summary.indexOf("reply time:");
        if (at >= 0)
            std::printf("  monitor's own view: %s", qPrintable(summary.mid(at).trimmed() + "\n"));
    }
    // The loop above ends with pacing on; it is switched off here so that the network figures do
    // not include it.
    board.setWireSpeed(false);

    // Before a network gateway: the same read over loopback TCP, straight to the board's
    // gateway and through the monitor, each measured in this run.
    for (const bool mbap : {true, false}) {
        const vboard::Transport transport =
            mbap ? vboard::Transport::ModbusTcp : vboard::Transport::RtuOverTcp;
        const std::string kind = mbap ? "Modbus TCP" : "RTU over TCP";
        // Both functions have the same signature, so one pointer serves the direct and the
        // monitored run, and the two figures come from identical client code.
        const auto roundTrip = mbap ? medianTcpRoundTrip : medianRtuTcpRoundTrip;
        const double direct =
            roundTrip(board.boundPort(transport), rounds, ("direct, " + kind).c_str());
        QProcess monitor;
        // Standard error is kept apart, so that no error text lands in the output searched for the
        // port.
        monitor.setProcessChannelMode(QProcess::SeparateChannels);
        const QString device = QString(mbap ? "tcp://" : "rtu+tcp://") +
                               QString::fromStdString(board.boundAddress(transport));
        const int port = startNetMonitor(monitor, device);
        // With no port the measurement is skipped and -1 takes the same failure path as a failed
        // read.
        const double through =
            port ? roundTrip(port, rounds, ("through the monitor, " + kind).c_str()) : -1;
        monitor.terminate();
        monitor.waitForFinished(10000);
        if (direct < 0 || through < 0) {
            ++failures;
            continue;
        }
        const double added = through - direct;
        row("time the monitor adds to a round trip over " + kind + " on loopback", added,
            "round trip straight to the gateway", direct, "at most 1 ms");
        std::printf(
            "added by the monitor over %s: %.3f ms per round trip (goal: at most 1 ms) %s\n",
            kind.c_str(), added, added <= 1.0 ? "ok" : "TOO SLOW");
    }
    board.stop();
    return failures ? 1 : 0;
}
