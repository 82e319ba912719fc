// A long run of the window against a virtual board: input reads, relay clicks in every
// working mode and console sends, each checked against what the board received. With
// --fault-rate the board misbehaves now and then (every kind of fault); every outcome in
// the log must then still match what happened to that very request. Meant for the
// sanitizer build (scripts/soak.sh), where any leak or error ends the run.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <random>

#include "gui/kit/check_box.h"
#include "gui/main_form.h"
#include "gui/port_list.h"
#include "support/test_support.h"
#include "support/window_parts.h"
#include "vboard/virtual_board.h"

namespace {

long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

QString statusLine(unsigned pattern) {
    QString line;
    for (int n = 1; n <= 8; ++n)
        line += QStringLiteral("Optocoupler[%1]%2")
                    .arg(n)
                    .arg((pattern >> (n - 1)) & 1 ? "Open," : "Close,");
    return line;
}

struct Fault {
    vboard::Fault kind = vboard::Fault::None;
    int param = 0;
    const char* name = "none";
};

Fault randomFault(std::mt19937& rng) {
    switch (rng() % 5) {
        case 0:
            return {vboard::Fault::Silent, 0, "silent"};
        case 1:
            return {vboard::Fault::BadCrc, 0, "bad CRC"};
        case 2:
            return {vboard::Fault::Exception, int(1 + rng() % 4), "exception"};
        case 3:
            return {vboard::Fault::Late, int(600 + rng() % 2400), "late"};
        default:
            return {vboard::Fault::Garbage, int(3 + rng() % 10), "garbage"};
    }
}

class Soak {
  public:
    Soak(TForm1& form, vboard::VirtualBoard& board, double faultRate)
        : form_(form), board_(board), faultRate_(faultRate) {
        QObject::connect(&form, &TForm1::logged, [this](const QString& message) {
            messages_ << message;
            ++lines;
        });
    }

    // Runs one command; false and a message on stderr when its outcome is not what the
    // board did.
    bool read() {
        const unsigned pattern = rng_() & 0xFF;
        for (int n = 1; n <= 8; ++n) board_.setInput(n, (pattern >> (n - 1)) & 1);
        return run(
            "read", [&] { guitest::find<QAction>(form_, "Menu_Operate_Read_Input")->trigger(); },
            [&](bool failed) {
                return failed ? QStringList{"Call Modbus 0x02 function failed!"}
                              : QStringList{statusLine(pattern)};
            });
    }

    bool click(long i) {
        const int mode = int(i % 3);
        kit::CheckBox* box = guitest::relayBox(form_, i / 3 % 8 + 1);
        // A box waiting for its timed return takes a click back and sends nothing.
        while (guitest::find<ModeTimer>(form_, "TimerMode")->isPending(box)) QTest::qWait(5);
        guitest::find<QComboBox>(form_, "ComboBoxMode")->setCurrentIndex(mode);
        guitest::find<QLineEdit>(form_, "EditSwitchTime")->setText(QStringLiteral("1"));
        const bool on = mode == 0 ? !box->tick() : mode == 1;
        return run(
            "click", [&] { QTest::mouseClick(box, Qt::LeftButton); },
            [&](bool failed) {
                QStringList lines;
                if (failed)
                    lines << (mode == 0 ? "Call Modbus 0x05 function failed!"
                                        : "Call Modbus 0x10 function failed!");
                lines << QStringLiteral("Turn %1 the relay[%2]")
                             .arg(on ? "on" : "off")
                             .arg(box->tag());
                return lines;
            });
    }

    bool send() {
        const unsigned pattern = rng_() & 0xFF;
        for (int n = 1; n <= 8; ++n) board_.setInput(n, (pattern >> (n - 1)) & 1);
        guitest::find<QComboBox>(form_, "ComboBoxSend")
            ->setEditText(QStringLiteral("01 02 00 00 00 08"));
        return run(
            "send", [&] { guitest::find<QPushButton>(form_, "ButtonSend")->click(); },
            [&](bool failed) {
                const QString reply = guitest::find<QLineEdit>(form_, "EditRecv")->text();
                // The reply's first bytes as they came; after a failure, nothing or (for an
                // exception or noise naming another slave) the bytes the line carried.
                const bool own = reply.startsWith(
                    QStringLiteral("01 02 01 %1 ").arg(pattern, 2, 16, QLatin1Char('0')).toUpper());
                QStringList lines{"Query Message => 01 02 00 00 00 08",
                                  "Response Message <= " + reply};
                if (own == failed) lines << "(reply does not match the board's answer)";
                return lines;
            });
    }

    long commands = 0, faults = 0, mismatches = 0, lines = 0;

  private:
    template <typename Do, typename Expect>
    bool run(const char* what, Do command, Expect expected) {
        ++commands;
        Fault fault;
        if (std::uniform_real_distribution<>(0, 1)(rng_) < faultRate_) fault = randomFault(rng_);
        if (fault.kind != vboard::Fault::None) ++faults;
        board_.clearJournal();
        board_.setFault(fault.kind, fault.param);
        messages_.clear();
        // A board still holding a late reply answers this request only after it: too late
        // if that reply is due more than a time-out from now. Either outcome is then the
        // truth, but a success must still carry this request's own answer.
        const bool boardBusy = std::chrono::steady_clock::now() < lateUntil_;
        command();
        board_.setFault(vboard::Fault::None);
        if (fault.kind == vboard::Fault::Late)
            lateUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault.param);
        const QStringList lines = messages_;
        const bool failed = fault.kind != vboard::Fault::None;
        QStringList want = expected(failed);
        if (boardBusy && !failed && lines != want) want = expected(true);
        // Exactly one request reached the board for each command.
        const auto journal = board_.journal();
        const bool oneFrame = journal.size() == 1;
        if (lines == want && oneFrame) return true;
        ++mismatches;
        std::fprintf(
            stderr,
            "\nmismatch at %s #%ld (fault %s %d, %zu frame(s) %s):\n  log : %s\n  want: %s\n", what,
            commands, fault.name, fault.param, journal.size(),
            journal.empty() ? "" : qPrintable(testsupport::hex(journal.back().bytes)),
            qPrintable(lines.join(" | ")), qPrintable(want.join(" | ")));
        return false;
    }

    TForm1& form_;
    vboard::VirtualBoard& board_;
    double faultRate_;
    std::mt19937 rng_{20261215};
    QStringList messages_;
    std::chrono::steady_clock::time_point lateUntil_{};
};

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Drives the window against a virtual board for a long run and checks every outcome "
        "against what the board received. Prints resident memory at the start, at the end "
        "and per log line.");
    parser.addHelpOption();
    const QCommandLineOption reads("reads", "input reads (default 100000)", "N", "100000");
    const QCommandLineOption clicks("clicks", "relay clicks across the modes (default 10000)", "N",
                                    "10000");
    const QCommandLineOption sends("sends", "console sends (default 1000)", "N", "1000");
    const QCommandLineOption faultRate(
        "fault-rate", "share of requests the board spoils, 0 to 1 (default 0)", "P", "0");
    parser.addOptions({reads, clicks, sends, faultRate});
    parser.process(app);

    testsupport::PrivateRuntimeDir runtime;
    vboard::VirtualBoard board(vboard::Config{"soak", 1, 9600});
    std::string error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "soak: the board did not start: %s\n", error.c_str());
        return 2;
    }
    TForm1 form;
    form.show();
    guitest::find<PortComboBox>(form, "ComboBoxPort")->refresh();
    guitest::find<PortComboBox>(form, "ComboBoxPort")
        ->setCurrentIndex(guitest::find<PortComboBox>(form, "ComboBoxPort")
                              ->findText(QString::fromStdString(board.portPath())));
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    if (!guitest::linkOpen(form)) {
        std::fprintf(stderr, "soak: the window could not open the board's port\n");
        return 2;
    }

    Soak soak(form, board, parser.value(faultRate).toDouble());
    const long nReads = parser.value(reads).toLong(), nClicks = parser.value(clicks).toLong(),
               nSends = parser.value(sends).toLong();
    const long total = nReads + nClicks + nSends;
    const long startKiB = residentKiB();
    QElapsedTimer clock;
    clock.start();
    long done = 0;
    auto progress = [&] {
        if (++done % 500 == 0 || done == total)
            std::fprintf(stderr, "\r%ld / %ld commands, %ld faults, %ld mismatches, %ld KiB", done,
                         total, soak.faults, soak.mismatches, residentKiB());
    };
    // Interleaved, as a person's session would be: mostly reads, a click every tenth
    // command, a send every hundredth.
    long r = 0, c = 0, s = 0;
    while (r < nReads || c < nClicks || s < nSends) {
        if (r < nReads) {
            soak.read();
            ++r;
            progress();
        }
        if (c < nClicks && (r * nClicks >= c * nReads || r == nReads)) {
            soak.click(c);
            ++c;
            progress();
        }
        if (s < nSends && (r * nSends >= s * nReads || r == nReads)) {
            soak.send();
            ++s;
            progress();
        }
    }
    const long endKiB = residentKiB();
    const long lines = soak.lines;
    std::fprintf(stderr, "\n");
    std::printf("commands            %ld (%ld reads, %ld clicks, %ld sends) in %.1f s\n",
                soak.commands, nReads, nClicks, nSends, clock.elapsed() / 1000.0);
    std::printf("faults injected     %ld\n", soak.faults);
    std::printf("outcome mismatches  %ld\n", soak.mismatches);
    std::printf("resident memory     %ld KiB at start, %ld KiB at end\n", startKiB, endKiB);
    std::printf("per log line        %.0f bytes (%ld lines)\n",
                lines > 0 ? double(endKiB - startKiB) * 1024.0 / double(lines) : 0.0, lines);
    return soak.mismatches == 0 ? 0 : 1;
}
