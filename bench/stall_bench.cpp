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
#include <optional>

#include "bench_rows.h"
#include "gui/kit/check_box.h"
#include "gui/main_form.h"
#include "gui/port_list.h"
#include "support/gui_test_support.h"
#include "support/stall_meter.h"
#include "vboard/virtual_board.h"

namespace {

const char kHelp[] =
    "Usage: stall_bench [--full]\n"
    "Prints, as ROW lines, the longest stall of the window's event loop (the largest gap\n"
    "of a 10 ms timer) for each board fault (silent, bad CRC, exception, late, garbage,\n"
    "port gone) and each command (F5, 10 s of automatic reading, the Intelligence Test, a\n"
    "relay click, Send), beside the 500 ms response time-out; then the Intelligence Test's\n"
    "time on a silent board and the automatic reading's period there. About 6 minutes.\n";

constexpr double kTimeoutMs = 500;
constexpr double kPauseMs = 100;

struct Column {
    const char* name;
    vboard::Fault fault;  // None with portGone: the board stops
    int param;
    bool portGone;
};
const Column kColumns[] = {
    {"silent", vboard::Fault::Silent, 0, false},
    {"bad CRC", vboard::Fault::BadCrc, 0, false},
    {"exception 02", vboard::Fault::Exception, 2, false},
    {"late 800 ms", vboard::Fault::Late, 800, false},
    {"garbage", vboard::Fault::Garbage, 7, false},
    {"port gone", vboard::Fault::None, 0, true},
};
enum class Command { F5, AutoRead, SmartTest, RelayClick, Send };
const std::pair<Command, const char*> kCommands[] = {
    {Command::F5, "F5"},
    {Command::AutoRead, "automatic reading 10 s"},
    {Command::SmartTest, "Intelligence Test"},
    {Command::RelayClick, "relay click"},
    {Command::Send, "Send"},
};

// A board and a window linked to it.
struct Rig {
    guitest::PrivateRuntimeDir runtime;
    std::optional<vboard::VirtualBoard> board;
    std::unique_ptr<TForm1> form;

    bool start() {
        board.emplace(vboard::Config{"stall", 1, 9600});
        if (!board->start()) return false;
        form = std::make_unique<TForm1>();
        form->show();
        guitest::openLink(*form, QString::fromStdString(board->portPath()));
        return form->modbusContext() != nullptr;
    }
    void fail(const Column& column) {
        if (column.portGone)
            board->stop();
        else
            board->setFault(column.fault, column.param);
    }
};

// Runs `command` once, the fault in place; returns its wall time in ms.
double run(TForm1& form, Command command) {
    QElapsedTimer clock;
    clock.start();
    switch (command) {
        case Command::F5:
            guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
            break;
        case Command::AutoRead:
            guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
            QTest::qWait(10000);
            guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
            break;
        case Command::SmartTest:
            guitest::find<QAction>(form, "Menu_Operate_SmartTest")->trigger();
            break;
        case Command::RelayClick:
            guitest::relayBox(form, 3)->click();
            break;
        case Command::Send:
            guitest::find<QComboBox>(form, "ComboBoxSend")
                ->setEditText(QStringLiteral("01 02 00 00 00 08"));
            guitest::find<QPushButton>(form, "ButtonSend")->click();
            break;
    }
    return double(clock.elapsed());
}

void stalls() {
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
            meter.start();
            run(*rig.form, command);
            const double stall = meter.stopMs();
            bench::row(QStringLiteral("event loop stall: %1, %2").arg(column.name, commandName),
                       bench::num(stall, 1) + QStringLiteral(" ms"),
                       QStringLiteral("response time-out"),
                       bench::num(kTimeoutMs, 0) + QStringLiteral(" ms"), stall / kTimeoutMs,
                       QStringLiteral("<= 50 ms"));
        }
    }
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
        QTest::qWait(20000);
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

}  // namespace

int main(int argc, char** argv) {
    if (bench::hasArg(argc, argv, "--help") || bench::hasArg(argc, argv, "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    stalls();
    silentBoardCost();
    return 0;
}
