// How long the window's event loop stands still while a board misbehaves: for each way a
// board or its line can fail, and each command that talks to it, the longest gap of a
// 10 ms timer inside the program, beside the response time-out that a blocked window
// would stand still for. Then what a silent board costs in time: the Intelligence Test's
// total against its sixteen time-outs and pauses, and the period of automatic reading.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <ctime>
#include <fstream>
#include <optional>

#include "bench_rows.h"
#include "gui/kit/check_box.h"
#include "gui/main_form.h"
#include "gui/port_list.h"
#include "support/board_rig.h"
#include "support/gui_test_support.h"
#include "support/stall_meter.h"
#include "vboard/virtual_board.h"

namespace {

const char kHelp[] =
    "Usage: stall_bench [--full] [--statistics]\n"
    "Prints, as ROW lines, the longest stall of the window's event loop (the largest gap\n"
    "of a 10 ms timer) for each board fault (silent, bad CRC, exception, late, garbage,\n"
    "port gone) and each command (F5, 10 s of automatic reading, the Intelligence Test, a\n"
    "relay click, Send), beside the 500 ms response time-out, with the part of it the\n"
    "window's thread spent waiting for a processor (the kernel's run-queue delay); then\n"
    "the longest stall of the thread's own over all of them; then the Intelligence Test's\n"
    "time on a silent board and the automatic reading's period there; then what the Link\n"
    "Statistics window costs the window's thread during automatic reading: the longest\n"
    "stall and the thread's processor time with it open, beside the same with it closed.\n"
    "About 7 minutes. --statistics: the last part alone (about a minute).\n";

constexpr double kTimeoutMs = 500;
constexpr double kPauseMs = 100;

using guitest::Trouble;
using Command = guitest::WindowCommand;

struct Column {
    const char* name;
    Trouble trouble;
    int param;
};
const Column kColumns[] = {
    {"silent", Trouble::Silent, 0},          {"bad CRC", Trouble::BadCrc, 0},
    {"exception 02", Trouble::Exception, 2}, {"late 800 ms", Trouble::Late, 800},
    {"garbage", Trouble::Garbage, 7},        {"port gone", Trouble::PortGone, 0},
};
const std::pair<Command, const char*> kCommands[] = {
    {Command::ReadInputs, "F5"},
    {Command::AutoReadTenSeconds, "automatic reading 10 s"},
    {Command::SmartTest, "Intelligence Test"},
    {Command::RelayNormal, "relay click"},
    {Command::ConsoleSend, "Send"},
};

// Beside the stall meter: how much of each gap the window's thread spent ready to run but
// waiting for a processor, which the kernel counts in /proc/thread-self/schedstat. On a
// machine busy with other work, that part is not the window's doing.
class RunQueueMeter {
  public:
    RunQueueMeter() {
        beat_.setTimerType(Qt::PreciseTimer);
        beat_.setInterval(10);
        QObject::connect(&beat_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        clock_.start();
        last_ = 0;
        lastWait_ = waitNs();
        longest_ = longestWait_ = longestOwn_ = 0;
        beat_.start();
    }
    void stop() {
        tick();
        beat_.stop();
    }
    double longestWaitMs() const { return double(longestWait_) / 1e6; }  // in the longest gap
    double longestOwnMs() const { return std::max(0.0, double(longestOwn_) / 1e6 - 10); }
    static bool available() { return waitNs() >= 0; }

  private:
    static qint64 waitNs() {
        std::ifstream stat("/proc/thread-self/schedstat");
        long long running = 0, waiting = -1;
        stat >> running >> waiting;
        return waiting;
    }
    void tick() {
        const qint64 now = clock_.nsecsElapsed(), wait = waitNs();
        const qint64 gap = now - last_, waited = wait - lastWait_;
        if (gap > longest_) {
            longest_ = gap;
            longestWait_ = waited;
        }
        longestOwn_ = std::max(longestOwn_, gap - waited);
        last_ = now;
        lastWait_ = wait;
    }
    QTimer beat_;
    QElapsedTimer clock_;
    qint64 last_ = 0, lastWait_ = 0, longest_ = 0, longestWait_ = 0, longestOwn_ = 0;
};

// A board and a window linked to it.
struct Rig : guitest::BoardRig {
    Rig() : BoardRig("stall") {}
    bool start() {
        if (!startBoard()) return false;
        makeWindow();
        toggleLink();
        return linked();
    }
    void fail(const Column& column) { applyTrouble(column.trouble, column.param); }
};

// Runs `command` once, the fault in place; returns its wall time in ms.
double run(TForm1& form, Command command) {
    QElapsedTimer clock;
    clock.start();
    guitest::give(form, command);
    return double(clock.elapsed());
}

void stalls() {
    double worstOwn = 0;
    QString worstCell;
    for (const Column& column : kColumns) {
        for (const auto& [command, commandName] : kCommands) {
            Rig rig;
            if (!rig.start()) {
                std::fprintf(stderr, "stall_bench: no board or link\n");
                return;
            }
            bench::progress(QStringLiteral("%1, %2").arg(column.name, commandName));
            rig.fail(column);
            guitest::StallMeter meter;
            RunQueueMeter runQueue;
            meter.start();
            runQueue.start();
            run(*rig.form, command);
            const double stall = meter.stopMs();
            runQueue.stop();
            const QString cell = QStringLiteral("%1, %2").arg(column.name, commandName);
            if (runQueue.longestOwnMs() > worstOwn) {
                worstOwn = runQueue.longestOwnMs();
                worstCell = cell;
            }
            const QString waited =
                RunQueueMeter::available()
                    ? QStringLiteral(" (%1 ms waiting for a CPU)")
                          .arg(bench::num(std::min(stall, runQueue.longestWaitMs()), 1))
                    : QString();
            bench::row(QStringLiteral("event loop stall: ") + cell,
                       bench::num(stall, 1) + QStringLiteral(" ms") + waited,
                       QStringLiteral("response time-out"),
                       bench::num(kTimeoutMs, 0) + QStringLiteral(" ms"), stall / kTimeoutMs,
                       QStringLiteral("<= 50 ms"));
        }
    }
    if (RunQueueMeter::available())
        bench::row(QStringLiteral("longest stall less its wait for a CPU, of all the above (%1)")
                       .arg(worstCell),
                   bench::num(worstOwn, 1) + QStringLiteral(" ms"),
                   QStringLiteral("response time-out"),
                   bench::num(kTimeoutMs, 0) + QStringLiteral(" ms"), worstOwn / kTimeoutMs,
                   QStringLiteral("<= 50 ms"));
}

void silentBoardCost() {
    {
        Rig rig;
        if (!rig.start()) return;
        bench::progress(QStringLiteral("Intelligence Test on a silent board"));
        rig.fail(kColumns[0]);
        const double total = run(*rig.form, Command::SmartTest);
        const double floor = 16 * (kTimeoutMs + kPauseMs);
        bench::row(QStringLiteral("Intelligence Test on a silent board"),
                   bench::num(total / 1000, 1) + QStringLiteral(" s"),
                   QStringLiteral("16 x (time-out + pause)"),
                   bench::num(floor / 1000, 1) + QStringLiteral(" s"), total / floor,
                   QStringLiteral("as low as the settling allows"));
    }
    {
        Rig rig;
        if (!rig.start()) return;
        bench::progress(QStringLiteral("automatic reading on a silent board, 20 s"));
        rig.fail(kColumns[0]);
        TForm1& form = *rig.form;
        const std::size_t before = rig.board->journal().size();
        guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
        guitest::turnEventLoopFor(20000);
        guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
        const auto journal = rig.board->journal();
        // From the first read to the last, as the board received them.
        const std::size_t reads = journal.size() - before;
        if (reads < 2) return;
        const double span =
            std::chrono::duration<double, std::milli>(journal.back().time - journal[before].time)
                .count();
        const double period = span / double(reads - 1);
        bench::row(QStringLiteral("automatic reading's period on a silent board"),
                   bench::num(period / 1000, 2) + QStringLiteral(" s"),
                   QStringLiteral("its interval"), QStringLiteral("1.00 s"), period / 1000,
                   QStringLiteral("as low as the settling allows"));
    }
}

// The window's thread's processor time so far, in ms.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Automatic reading of a healthy board for 10 s, with the statistics window closed and
// open by turns; each figure the median of three rounds, so that one busy moment of the
// machine does not decide it.
void statisticsWindowCost() {
    Rig rig;
    if (!rig.start()) return;
    TForm1& form = *rig.form;
    QAction* autoRead = guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input");
    QAction* statistics = guitest::find<QAction>(form, "Menu_Tools_Statistics");
    QWidget* window = nullptr;
    std::vector<double> stall[2], cpu[2];
    for (int round = 0; round < 3; ++round) {
        for (int open = 0; open < 2; ++open) {
            bench::progress(QStringLiteral("automatic reading 10 s, statistics window %1 (%2 of 3)")
                                .arg(open ? "open" : "closed")
                                .arg(round + 1));
            if (open) {
                statistics->trigger();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("LinkStatisticsForm")) window = w;
            } else if (window) {
                window->close();
            }
            // Its first painting done: what counts is the cost while it stays open.
            guitest::turnEventLoopFor(500);
            guitest::StallMeter meter;
            const double cpuBefore = threadCpuMs();
            meter.start();
            autoRead->trigger();
            guitest::turnEventLoopFor(10000);
            autoRead->trigger();
            stall[open].push_back(meter.stopMs());
            cpu[open].push_back(threadCpuMs() - cpuBefore);
        }
    }
    if (window) window->close();
    const double closedStall = bench::median(stall[0]), openStall = bench::median(stall[1]);
    const double closedCpu = bench::median(cpu[0]), openCpu = bench::median(cpu[1]);
    bench::row(QStringLiteral("event loop stall: automatic reading 10 s, Link Statistics open"),
               bench::num(openStall, 1) + QStringLiteral(" ms"), QStringLiteral("the same, closed"),
               bench::num(closedStall, 1) + QStringLiteral(" ms"),
               closedStall > 0 ? openStall / closedStall : 0, QStringLiteral("about 1"));
    bench::row(QStringLiteral("window thread's CPU: automatic reading 10 s, Link Statistics open"),
               bench::num(openCpu, 1) + QStringLiteral(" ms"), QStringLiteral("the same, closed"),
               bench::num(closedCpu, 1) + QStringLiteral(" ms"),
               closedCpu > 0 ? openCpu / closedCpu : 0,
               QStringLiteral("a few ms a second more at most"));
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::hasArg(argc, argv, "--help") || bench::hasArg(argc, argv, "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!bench::hasArg(argc, argv, "--statistics")) {
        stalls();
        silentBoardCost();
    }
    statisticsWindowCost();
    return 0;
}
