// The program's speed on the link, each figure beside a baseline taken in the same run on
// the same virtual board: the input read (F5) through the window against a bare libmodbus
// call, the same at 9600 baud against the wire time, a timed relay box's return against
// the board's own, and the period of the automatic reading.
#include <modbus.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "bench_rows.h"
#include "gui/kit/check_box.h"
#include "gui/main_form.h"
#include "gui/port_list.h"
#include "support/test_support.h"
#include "support/window_parts.h"
#include "vboard/virtual_board.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kHelp[] =
    "Usage: link_bench [--full]\n"
    "Prints, as ROW lines, the program's figures on a virtual board: the input read (F5)\n"
    "through the window against a bare modbus_read_input_bits (median of 1,000), the same\n"
    "at 9600 baud against the wire time, a timed relay box's return against the board's,\n"
    "and the automatic reading's period (30 ticks; 600 with --full, about 10 minutes).\n";

// The help text and the row labels spell this count out as 1,000, so they have to change with it.
constexpr int kReads = 1000;
// A double, so that the divisions in kWireMs keep their fractions: 140 bits take 14.58 ms and the
// 35 bits of silence 3.65 ms, 18.23 ms in all.
constexpr double kBaud = 9600;
// Request (8 bytes) and reply (6 bytes) of ten bits each, and the 3.5-character silence
// that ends the request before the board may answer.
constexpr double kWireMs = (8 + 6) * 10 / kBaud * 1000 + 3.5 * 10 / kBaud * 1000;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Runs the event loop until `done` holds or `timeoutMs` has passed.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    // The condition is asked at each 1 ms tick and again at the end, so it must have no side
    // effects. The callers take their times from event stamps, not from this function's return, so
    // the polling step does not enter the figures.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs) loop.quit();
    });
    poll.start(1);
    // A condition that already holds returns without entering the loop.
    if (!done()) loop.exec();
    // Asked once more, so that the result tells whether the condition holds and not why the loop
    // ended.
    return done();
}

// Closes the connection before freeing the context, as libmodbus needs. unique_ptr does not call
// it for a null pointer.
struct ModbusFreeAll {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};

using Context = std::unique_ptr<modbus_t, ModbusFreeAll>;

// A libmodbus master of its own on the board's port, beside the window's.
Context bareContext(const std::string& port) {
    Context ctx(modbus_new_rtu(port.c_str(), 9600, 'N', 8, 1));
    // Any failed step leaves the pointer null, so the caller has a single test to make. The slave
    // address is set before the first request can be sent.
    if (ctx && (modbus_set_slave(ctx.get(), 1) != 0 || modbus_connect(ctx.get()) != 0)) ctx.reset();
    return ctx;
}

// Reads through the window and bare in turns, so that both see the same load on the
// machine. Both masters share the line; only one waits for a reply at a time.
void readInTurns(TForm1& form, modbus_t* bare, int count, std::vector<double>* windowMs,
                 std::vector<double>* bareMs) {
    // libmodbus stores each input in a byte of its own, so eight inputs need eight bytes.
    std::uint8_t bits[8];
    for (int i = 0; i < count; ++i) {
        auto t = Clock::now();
        // Looking up the action lies within the timed span, together with everything it does
        // before trigger() returns.
        guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
        windowMs->push_back(msSince(t));
        t = Clock::now();
        // The call returns the number of inputs read, or -1. A failed read adds no time, so the
        // two vectors may differ in length; their medians are taken separately.
        if (modbus_read_input_bits(bare, 0, 8, bits) == 8)
            bareMs->push_back(msSince(t));
        else
            std::fprintf(stderr, "link_bench: a bare read failed\n");
        // Done after both times are taken, so this turn of the event loop counts for neither side.
        if (i % 50 == 49) QCoreApplication::processEvents();  // paint the log now and then
        if (i % 200 == 199) std::fprintf(stderr, "\r  %d / %d", i + 1, count);
    }
    std::fprintf(stderr, "\n");
}

bool openLink(TForm1& form, const std::string& port) {
    // The list is refreshed first so that it can hold a board started a moment ago; findText gives
    // -1 when the port is not in it.
    guitest::find<PortComboBox>(form, "ComboBoxPort")->refresh();
    const int index =
        guitest::find<PortComboBox>(form, "ComboBoxPort")->findText(QString::fromStdString(port));
    if (index < 0) return false;
    guitest::find<PortComboBox>(form, "ComboBoxPort")->setCurrentIndex(index);
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    return guitest::linkOpen(form);
}

void reads(TForm1& form, vboard::VirtualBoard& board) {
    // Lives until the end of this function, so the timed switches and the automatic reading that
    // follow have the line without a second master.
    Context bare = bareContext(board.portPath());
    if (!bare) {
        std::fprintf(stderr, "link_bench: no bare context on the board's port\n");
        return;
    }
    std::vector<double> windowMs, bareMs;
    bench::progress(
        QStringLiteral("input read: %1 through the window and %1 bare, in turns").arg(kReads));
    // Twenty reads of each kind to warm up, thrown away below. readInTurns appends to the vectors,
    // so they are cleared before each pass that counts.
    readInTurns(form, bare.get(), 20, &windowMs, &bareMs);
    windowMs.clear();
    bareMs.clear();
    readInTurns(form, bare.get(), kReads, &windowMs, &bareMs);
    const double window = bench::median(windowMs), direct = bench::median(bareMs);
    bench::row(QStringLiteral("input read (F5) through the window, median of 1,000"),
               bench::num(window, 3) + QStringLiteral(" ms"),
               QStringLiteral("bare modbus_read_input_bits"),
               bench::num(direct, 3) + QStringLiteral(" ms"), window / direct,
               QStringLiteral("<= 1.10"));

    bench::progress(QStringLiteral("input read at 9600 baud: the same, board pacing the wire"));
    // Pacing is on for this pass alone and is switched off again before the later measurements.
    board.setWireSpeed(true);
    windowMs.clear();
    bareMs.clear();
    readInTurns(form, bare.get(), kReads, &windowMs, &bareMs);
    board.setWireSpeed(false);
    const double paced = bench::median(windowMs), barePaced = bench::median(bareMs);
    const QString wire = QStringLiteral("wire time, 14 bytes + 3.5-char gap");
    // Here the baseline is calculated, not measured: the goal of 1.05 allows about 19.14 ms
    // against 18.23 ms.
    bench::row(QStringLiteral("input read (F5) at 9600 baud through the window, median of 1,000"),
               bench::num(paced, 2) + QStringLiteral(" ms"), wire,
               bench::num(kWireMs, 2) + QStringLiteral(" ms"), paced / kWireMs,
               QStringLiteral("<= 1.05"));
    // The bare call against the same wire time shows how much of the excess is there without the
    // window. It has no goal of its own.
    bench::row(QStringLiteral("bare modbus_read_input_bits at 9600 baud, median of 1,000"),
               bench::num(barePaced, 2) + QStringLiteral(" ms"), wire,
               bench::num(kWireMs, 2) + QStringLiteral(" ms"), barePaced / kWireMs,
               QStringLiteral("-"));
}

void timedReturn(TForm1& form, vboard::VirtualBoard& board, int trials) {
    bench::progress(QStringLiteral("timed relay return: %1 switches of 1 s").arg(trials));
    // Guards boardEvents, which the sink writes and the code below reads, so the sink may run on
    // another thread.
    std::mutex mutex;
    std::map<std::string, Clock::time_point> boardEvents;
    // Keeps the latest time of each event under its text. The sink refers to locals of this
    // function, so it has to be removed before they go.
    board.setEventSink([&](const std::string& line) {
        std::lock_guard lock(mutex);
        boardEvents[line] = Clock::now();
    });
    // Quickly close: on now, off after the time, given in tenths of a second.
    guitest::find<QComboBox>(form, "ComboBoxMode")->setCurrentIndex(1);
    // Ten tenths, the 1 s that the progress text and the row name.
    guitest::find<QLineEdit>(form, "EditSwitchTime")->setText(QStringLiteral("10"));
    std::vector<double> boxMs, boardMs, gaps;
    for (int k = 0; k < trials; ++k) {
        // Goes through relays 1 to 8 in turn: 8 trials use each once, 20 use relays 1 to 4 three
        // times and the others twice.
        kit::CheckBox* box = guitest::relayBox(form, k % 8 + 1);
        const std::string off = "relay " + std::to_string(k % 8 + 1) + " off";
        {
            // With more than 8 trials a relay comes round again. Its earlier "off" would end the
            // wait too soon and give a return time before the click.
            std::lock_guard lock(mutex);
            boardEvents.erase(off);
        }
        // The zero time stands for "not back yet". Only switching off is stamped, so the click's
        // own switching on does not count.
        Clock::time_point boxBack{};
        const auto connection = QObject::connect(box, &QAbstractButton::toggled, [&](bool on) {
            if (!on) boxBack = Clock::now();
        });
        // Taken before the click, so both times include sending the command. The difference
        // between box and board does not depend on it.
        const auto t0 = Clock::now();
        box->click();
        // Box and board may return in either order, so both are awaited. The lock is held only
        // while the condition is asked, which leaves the sink free to write between polls.
        const bool done = waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return boxBack != Clock::time_point{} && boardEvents.count(off);
            },
            5000);
        // The handler refers to this round's boxBack, so it must not outlive the round.
        QObject::disconnect(connection);
        // A relay that did not return is left out of all three vectors; the rows give the number
        // that did.
        if (!done) {
            std::fprintf(stderr, "link_bench: relay %d did not return\n", k % 8 + 1);
            continue;
        }
        std::lock_guard lock(mutex);
        const double b = std::chrono::duration<double, std::milli>(boxBack - t0).count();
        const double r = std::chrono::duration<double, std::milli>(boardEvents[off] - t0).count();
        boxMs.push_back(b);
        boardMs.push_back(r);
        // Taken per trial and without its sign, so that early and late returns cannot cancel: 1004
        // ms and 1009 ms give 5 ms.
        gaps.push_back(std::abs(b - r));
    }
    // The sink goes first, then the mode returns to index 0, so the next measurement does not
    // start in the timed mode.
    board.setEventSink(nullptr);
    guitest::find<QComboBox>(form, "ComboBoxMode")->setCurrentIndex(0);
    // Without a single return there is nothing to print, and max_element below needs at least one
    // gap to point at.
    if (boxMs.empty()) return;
    const double box = bench::median(boxMs), own = bench::median(boardMs);
    const double worst = *std::max_element(gaps.begin(), gaps.end());
    bench::row(
        QStringLiteral("timed relay box's return after 1 s, median of %1").arg(boxMs.size()),
        bench::num(box, 1) + QStringLiteral(" ms"), QStringLiteral("board's own relay return"),
        bench::num(own, 1) + QStringLiteral(" ms"), box / own, QStringLiteral("within +-15 ms"));
    // The worst gap as a share of the 15 ms allowed: 12 ms prints as 0.8.
    bench::row(QStringLiteral("timed relay: largest box-board difference of %1").arg(gaps.size()),
               bench::num(worst, 1) + QStringLiteral(" ms"), QStringLiteral("allowed difference"),
               QStringLiteral("15 ms"), worst / 15, QStringLiteral("<= 1"));
}

void autoReading(TForm1& form, vboard::VirtualBoard& board, int ticks, bool quick) {
    bench::progress(QStringLiteral("automatic reading: %1 ticks of 1 s").arg(ticks));
    // Drops the frames of the earlier measurements; the input reads among them would count as
    // ticks.
    board.clearJournal();
    // The times are the journal's own stamps of the input reads (function 0x02), so delays in this
    // function's polling do not blur the periods.
    auto readTimes = [&] {
        std::vector<Clock::time_point> times;
        for (const vboard::Frame& f : board.journal())
            if (f.function == 0x02) times.push_back(f.time);
        return times;
    };
    // The same action starts the reading here and stops it when triggered again below.
    guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    QElapsedTimer clock;
    clock.start();
    QTimer status;
    QObject::connect(&status, &QTimer::timeout, [&] {
        std::fprintf(stderr, "\r  %lld / %d ticks", clock.elapsed() / 1000, ticks);
    });
    // Shows progress every 10 s; it fires inside the event loop that waitFor runs.
    status.start(10000);
    // One read more than the ticks, since 30 periods lie between 31 reads. The limit leaves 10 s
    // to spare: 40 s for 30 ticks.
    waitFor([&] { return int(readTimes().size()) > ticks; }, (ticks + 10) * 1000);
    std::fprintf(stderr, "\r  %d / %d ticks\n", ticks, ticks);
    guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    // Read again after the stop. After a timeout there may be fewer reads than asked for, so the
    // rows name the number of periods found.
    const std::vector<Clock::time_point> times = readTimes();
    if (times.size() < 2) return;
    std::vector<double> periods;
    for (std::size_t i = 1; i < times.size(); ++i)
        periods.push_back(
            std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    const double median = bench::median(periods);
    // The sum of the periods is the span from first to last read, so single early and late ticks
    // cancel and a steady error stays. Periods of 990 and 1010 ms give a mean of 1000, while 1001
    // ms each time puts the 30th tick 30 ms late.
    const double mean =
        std::chrono::duration<double, std::milli>(times.back() - times.front()).count() /
        double(periods.size());
    const QString over = QStringLiteral("%1 ticks%2")
                             .arg(periods.size())
                             .arg(quick ? QStringLiteral(" (quick; --full: 600)") : QString());
    bench::row(QStringLiteral("automatic reading: median period over %1").arg(over),
               bench::num(median, 2) + QStringLiteral(" ms"), QStringLiteral("Timer1 interval"),
               QStringLiteral("1000 ms"), median / 1000, QStringLiteral("1000 +- 10 ms"));
    bench::row(QStringLiteral("automatic reading: mean period (drift) over %1").arg(over),
               bench::num(mean, 3) + QStringLiteral(" ms"), QStringLiteral("Timer1 interval"),
               QStringLiteral("1000 ms"), mean / 1000, QStringLiteral("no drift"));
}

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before any application object exists, so the help needs no display.
    if (bench::hasArg(argc, argv, "--help") || bench::hasArg(argc, argv, "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const bool full = bench::hasArg(argc, argv, "--full");
    // Qt reads this when the QApplication is made, so it has to be set before. A platform chosen
    // by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A port directory of our own, so that no other board is listed or disturbed.
    testsupport::PrivateRuntimeDir runtime;
    QApplication app(argc, argv);

    vboard::VirtualBoard board(vboard::Config{"bench", 1, 9600});
    std::string error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "link_bench: the virtual board did not start: %s\n", error.c_str());
        return 1;
    }
    // Made after the board and so destroyed before it: the window goes while the board still
    // exists.
    TForm1 form;
    form.show();
    if (!openLink(form, board.portPath())) {
        std::fprintf(stderr, "link_bench: the window could not open the board's port\n");
        return 1;
    }
    // All three share one window and one open link, so each has to leave the mode, the pacing and
    // the automatic reading as it found them.
    reads(form, board);
    timedReturn(form, board, full ? 20 : 8);
    autoReading(form, board, full ? 600 : 30, !full);
    return 0;
}
