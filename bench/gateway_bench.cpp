// What a network gateway costs the check: the real relay-board-check's 20 steps through
// the virtual board's Modbus TCP gateway, and through its RTU over TCP gateway, each
// beside the same check over the board's pseudo-terminal, in turns, on loopback.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

#include "bench_rows.h"
#include "vboard/virtual_board.h"

namespace {

const char kHelp[] =
    "Usage: gateway_bench [--full]\n"
    "Prints, as ROW lines: the wall time of relay-board-check's 20 steps through the\n"
    "virtual board's Modbus TCP gateway, and through its RTU over TCP gateway, on\n"
    "127.0.0.1, each beside the same check over the board's pseudo-terminal (median of the\n"
    "ratios of 5 pairs taken in turns; 15 with --full). Progress goes to stderr.\n";

// Wall time of one check that passed, in ms; negative when it did not.
double timedCheck(const QString& check, const QString& port) {
    // The check runs as a process of its own, so the figure is that of the whole program, from its
    // start to its exit, and not only of the exchange on the link.
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(check, {"--port", port, "--no-record", "--quiet"});
    // The wait has no time limit. It returns false when the program could not be started, and a
    // crash is told apart first because an exit code means nothing then.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        bench::progress(QStringLiteral("the check over %1 failed: %2")
                            .arg(port, QString::fromUtf8(child.readAllStandardError())));
        return -1;
    }
    // Nanoseconds to milliseconds; gatewayCost divides by 1000 again where it prints seconds.
    return double(clock.nsecsElapsed()) / 1e6;
}

void gatewayCost(const QString& check, const QString& name, const QString& gateway,
                 const QString& pty, int pairs) {
    std::vector<double> ratios, through, direct;
    for (int i = 0; i < pairs; ++i) {
        bench::progress(QStringLiteral("%1: pair %2/%3").arg(name).arg(i + 1).arg(pairs));
        // Each pair in alternating order, so that a drift of the machine's speed does not
        // fall on one side.
        double a = 0, b = 0;
        // Even pairs begin with the gateway and odd ones with the pseudo-terminal: of 5 pairs,
        // three begin with the gateway.
        if (i % 2) {
            b = timedCheck(check, pty);
            a = timedCheck(check, gateway);
        } else {
            a = timedCheck(check, gateway);
            b = timedCheck(check, pty);
        }
        // One failed check drops the whole figure, with no row printed. The -1 must not reach the
        // vectors, where it would count as a time.
        if (a < 0 || b < 0) return;
        through.push_back(a);
        direct.push_back(b);
        // The ratio is taken within each pair, and the row prints the median of these, not the
        // quotient of the two medians. With pairs 1000/1000, 1200/1000 and 1300/1250 it prints
        // 1.04, while the medians alone would give 1200/1000 = 1.2.
        ratios.push_back(a / b);
    }
    bench::row(
        QStringLiteral("20-step check through %1 on loopback, median of %2").arg(name).arg(pairs),
        bench::num(bench::median(through) / 1000, 3) + " s",
        QStringLiteral("the same check over the board's pseudo-terminal"),
        bench::num(bench::median(direct) / 1000, 3) + " s", bench::median(ratios),
        QStringLiteral("<= 1.05"));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (bench::hasArg(argc, argv, "--help") || bench::hasArg(argc, argv, "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    // Declared before the board, so both directories are removed only after the board is gone.
    QTemporaryDir runtime, data;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before the board starts; each check inherits both variables, so board and checks see the
    // same directories.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));

    vboard::Config config;
    config.name = "gwbench";
    // Port 0 lets the system pick a free port. The real one is known only after start(), which is
    // why the addresses are asked for below.
    config.tcp = vboard::ListenAddress{"127.0.0.1", 0};
    config.rtuTcp = vboard::ListenAddress{"127.0.0.1", 0};
    vboard::VirtualBoard board(config);
    std::string error;
    if (!board.start(&error)) {
        bench::progress(QStringLiteral("no virtual board: %1").arg(QString::fromStdString(error)));
        return 1;
    }
    const QString check = QStringLiteral(CHECK_EXE);
    const int pairs = bench::hasArg(argc, argv, "--full") ? 15 : 5;
    // Both gateways are compared with this one port of the same board.
    const QString pty = QString::fromStdString(board.portPath());
    gatewayCost(check, QStringLiteral("a Modbus TCP gateway"),
                QStringLiteral("tcp://") +
                    QString::fromStdString(board.boundAddress(vboard::Transport::ModbusTcp)),
                pty, pairs);
    gatewayCost(check, QStringLiteral("an RTU over TCP gateway"),
                QStringLiteral("rtu+tcp://") +
                    QString::fromStdString(board.boundAddress(vboard::Transport::RtuOverTcp)),
                pty, pairs);
    return 0;
}
