// The Link Statistics window against a virtual board: what it counts is what went on the
// wire and what came back, live while the board is read automatically, from zero again
// after Reset and for every link opened.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <map>

#include "boardlink/link_statistics.h"
#include "gui/statistics_form.h"
#include "support/board_rig.h"
#include "support/gui_test_support.h"

using guitest::ModalAnswerer;
using guitest::Trouble;
// Test data columns store their values by meta type, so Failure has to be declared here, outside
// any namespace, before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(boardlink::Failure)

namespace {

// A figure of the text: the count on the row `name`; -1 without such a row.
long figure(const QString& text, const QString& name) {
    // A row is two spaces, the name, at least one space and digits up to the line's end: "
    // answered   3" gives 3. The name is escaped because it is text, not a pattern, and the
    // multiline option lets ^ and $ match at each line instead of the whole text's ends.
    const QRegularExpression row(
        QStringLiteral("^  %1 +(\\d+)$").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = row.match(text);
    // Since a missing row gives -1, a comparison with 0 also proves that the row is shown with a
    // zero.
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// A round trip of the text, in milliseconds; -1 without such a row.
double milliseconds(const QString& text, const QString& name) {
    // Exactly two decimals are required, so "  maximum   4.00" gives 4.0, while a row holding a
    // whole number, such as "count", does not match and gives -1.
    const QRegularExpression row(
        QStringLiteral("^  %1 +(\\d+\\.\\d\\d)$").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = row.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// The total stands on a line of its own without the two leading spaces of the rows, so figure()
// cannot read it.
long requests(const QString& text) {
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^Requests: (\\d+)$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(text);
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// A window linked to a board, with its statistics window open.
struct Rig {
    // Members are destroyed in reverse order, so the board and the main window outlive the
    // answerer.
    guitest::BoardRig rig;
    ModalAnswerer answerer;
    // Borrowed, not owned. It stays null until start() finds the window, and shown() and copied()
    // dereference it unchecked, so they need a start() that returned true.
    LinkStatisticsForm* window = nullptr;

    // The order matters: the board must run before the main window is made and linked, and the
    // statistics are opened on a link that is already up. Each failed step returns false, which
    // the tests turn into a failure with QVERIFY.
    bool start() {
        if (!rig.startBoard()) return false;
        rig.makeWindow();
        rig.toggleLink();
        if (!rig.linked()) return false;
        guitest::find<QAction>(*rig.form, "Menu_Tools_Statistics")->trigger();
        // The menu action hands back no pointer, so the window is picked out of the application's
        // top-level widgets by its type.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<LinkStatisticsForm*>(w)) window = form;
        return window && window->isVisible();
    }
    TForm1& form() { return *rig.form; }
    vboard::VirtualBoard& board() { return *rig.board; }
    QString shown() const {
        return guitest::find<QPlainTextEdit>(*window, "Figures")->toPlainText();
    }
    // What "Copy as text" puts on the clipboard.
    QString copied() {
        // Emptied first, so that a button which copies nothing yields an empty text, and
        // requests() gives -1 instead of figures left by an earlier copy.
        QGuiApplication::clipboard()->clear();
        guitest::find<QPushButton>(*window, "ButtonCopy")->click();
        return QGuiApplication::clipboard()->text();
    }
    void readInputs() { guitest::give(form(), guitest::WindowCommand::ReadInputs); }
};

}  // namespace

// The tests go from the inside out: RoundTrips alone, then LinkStatistics with made-up results,
// then the whole window against a virtual board through Rig. The board tests read copied() for the
// figures of the moment and poll shown(), because the view catches up on a timer.
class LinkStatisticsWindow : public QObject {
    Q_OBJECT
  private slots:
    void roundTrips_data();
    void roundTrips();
    void everyFailureHasItsRow_data();
    void everyFailureHasItsRow();
    void requestsAsOnTheWire();
    void outcomes_data();
    void outcomes();
    void liveDuringAutomaticReading();
    void resetAndReopen();
};

void LinkStatisticsWindow::roundTrips_data() {
    QTest::addColumn<QList<double>>("ms");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("p95");
    QTest::newRow("one") << QList<double>{4.2} << 4.2 << 4.2;
    // Percentiles go by rank, not by interpolation: of two values the median is the first, 3.0 and
    // not 6.0, and the 95th percentile is the second.
    QTest::newRow("two") << QList<double>{3.0, 9.0} << 3.0 << 9.0;
    QList<double> hundred;
    for (int i = 1; i <= 100; ++i) hundred << double(i);
    QTest::newRow("1 to 100") << hundred << 50.0 << 95.0;
    // Ranks 1 to 99 hold 5.0 and rank 100 holds 500.0, so the 95th percentile is still 5.0; only
    // the maximum shows the slow one.
    QList<double> spike(99, 5.0);
    spike << 500.0;
    QTest::newRow("one slow of a hundred") << spike << 5.0 << 5.0;
    // With five values the median is the third, 50.0, and the 95th percentile falls at rank 4.75,
    // rounded up to the fifth, 5000.0. The spread checks that the tolerance stays relative from
    // under a millisecond to seconds.
    QTest::newRow("over decades") << QList<double>{0.5, 5.0, 50.0, 500.0, 5000.0} << 50.0 << 5000.0;
}

void LinkStatisticsWindow::roundTrips() {
    QFETCH(QList<double>, ms);
    QFETCH(double, median);
    QFETCH(double, p95);
    boardlink::RoundTrips trips;
    for (double m : ms) trips.add(m);
    QCOMPARE(trips.count(), long(ms.size()));
    QCOMPARE(trips.minimum(), *std::min_element(ms.begin(), ms.end()));
    QCOMPARE(trips.maximum(), *std::max_element(ms.begin(), ms.end()));
    // Within the buckets' 1 %, and never outside the extremes.
    QVERIFY2(std::abs(trips.percentile(50) - median) <= median * 0.01 + 1e-9,
             qPrintable(QString::number(trips.percentile(50))));
    // For an expected 95.0 anything from 94.05 to 95.95 passes; the 1e-9 only absorbs
    // floating-point rounding.
    QVERIFY2(std::abs(trips.percentile(95) - p95) <= p95 * 0.01 + 1e-9,
             qPrintable(QString::number(trips.percentile(95))));
    // The bars must add up to the number of values, so none is dropped or counted twice, the
    // extremes included.
    const std::vector<long> bars = trips.histogram(24);
    long total = 0;
    for (long b : bars) total += b;
    QCOMPARE(total, long(ms.size()));
    // With distinct extremes the first and last bars must both be filled, which means that the
    // histogram spans just the range measured. A single value has no such range and is left out.
    if (ms.size() > 1 && trips.maximum() > trips.minimum()) {
        QVERIFY(bars.front() > 0);
        QVERIFY(bars.back() > 0);
    }
}

// The kinds no board fault of the virtual board's pty makes, given to the counter as the
// link's observer hands them over.
void LinkStatisticsWindow::everyFailureHasItsRow_data() {
    using boardlink::Failure;
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("row");
    QTest::newRow("unfitting reply")
        << Failure::BadReply << 0 << QStringLiteral("reply does not fit the request");
    QTest::newRow("stale reply") << Failure::StaleReply << 0
                                 << QStringLiteral("late reply set aside");
    // The code carries two numbers, 7 in the upper half and 8 in the lower sixteen bits, together
    // 458760.
    QTest::newRow("another transaction") << Failure::OtherTransaction << (7 << 16 | 8)
                                         << QStringLiteral("gateway: another transaction id");
    QTest::newRow("disconnected") << Failure::Disconnected << 0
                                  << QStringLiteral("gateway: connection lost");
    QTest::newRow("refused") << Failure::Refused << 22 << QStringLiteral("typed frame refused");
    QTest::newRow("exception 0B") << Failure::Exception << 0x0B
                                  << QStringLiteral(
                                         "exception 0B: gateway target device failed to respond");
}

void LinkStatisticsWindow::everyFailureHasItsRow() {
    QFETCH(boardlink::Failure, failure);
    QFETCH(int, code);
    QFETCH(QString, row);
    boardlink::LinkStatistics statistics;
    // Both records are given computed end times from one start, so the durations are exactly 4 ms
    // and 500 ms and nothing has to wait.
    const auto now = boardlink::LinkStatistics::Clock::now();
    boardlink::Result answered;
    answered.setFunction(0x02);
    statistics.record(answered, now, now + std::chrono::milliseconds(4));
    boardlink::Result failed(failure, code);
    failed.setFunction(0x03);
    failed.setReconnected();
    // The last argument is what the row "on a line that echoes" counts; the first record leaves it
    // out, so that row must read 1 and not 2.
    statistics.record(failed, now, now + std::chrono::milliseconds(500), true);
    const QString text = boardlink::figuresText(statistics.snapshot(), QStringLiteral("board"));
    QCOMPARE(requests(text), 2L);
    QCOMPARE(figure(text, QStringLiteral("02 read discrete inputs")), 1L);
    QCOMPARE(figure(text, QStringLiteral("03 read holding registers")), 1L);
    QCOMPARE(figure(text, QStringLiteral("answered")), 1L);
    QVERIFY2(figure(text, row) == 1, qPrintable(text));
    QCOMPARE(figure(text, QStringLiteral("gateway: connected again")), 1L);
    QCOMPARE(figure(text, QStringLiteral("on a line that echoes")), 1L);
    // Only the answered request's round trip counts.
    QCOMPARE(figure(text, QStringLiteral("count")), 1L);
    // A maximum of 4.0 shows that the failed request's 500 ms was kept out of the round trips.
    QCOMPARE(milliseconds(text, QStringLiteral("maximum")), 4.0);
}

void LinkStatisticsWindow::requestsAsOnTheWire() {
    Rig r;
    QVERIFY(r.start());
    // The journal restarts here but the statistics do not, so the totals below agree only if
    // linking itself adds no counted request.
    r.board().clearJournal();
    QTest::mouseClick(guitest::relayBox(r.form(), 2), Qt::LeftButton);
    QTest::mouseClick(guitest::relayBox(r.form(), 5), Qt::LeftButton);
    // F5 reaches the main window when it is the active one, beside the statistics.
    r.form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&r.form()));
    // F5 and readInputs() are two ways to the same read, which makes the two requests of function
    // 02 expected below.
    QTest::keyClick(&r.form(), Qt::Key_F5);
    r.readInputs();
    guitest::find<QAction>(r.form(), "Menu_Operate_AllOn")->trigger();

    std::map<int, long> wire;
    for (const vboard::Frame& frame : r.board().journal()) ++wire[frame.function];
    QCOMPARE(wire[0x05], 2L);
    QCOMPARE(wire[0x02], 2L);
    QCOMPARE(wire[0x0F], 1L);
    long onWire = 0;
    // The sum takes in functions that are not checked by name, so a stray frame on the wire must
    // appear in the statistics total too. With the three functions alone it is 2 + 2 + 1 = 5.
    for (const auto& [function, count] : wire) onWire += count;

    const QString text = r.copied();
    QCOMPARE(requests(text), onWire);
    QCOMPARE(figure(text, QStringLiteral("05 write coil")), wire[0x05]);
    QCOMPARE(figure(text, QStringLiteral("02 read discrete inputs")), wire[0x02]);
    QCOMPARE(figure(text, QStringLiteral("0F write coils")), wire[0x0F]);
    QCOMPARE(figure(text, QStringLiteral("answered")), onWire);
    QCOMPARE(figure(text, QStringLiteral("time-out")), 0L);
    QCOMPARE(figure(text, QStringLiteral("count")), onWire);
    const double least = milliseconds(text, QStringLiteral("minimum"));
    const double median = milliseconds(text, QStringLiteral("median"));
    const double p95 = milliseconds(text, QStringLiteral("95th percentile"));
    const double most = milliseconds(text, QStringLiteral("maximum"));
    // The strict 0 < least also catches a missing row, which milliseconds() reports as -1.
    QVERIFY2(0 < least && least <= median && median <= p95 && p95 <= most, qPrintable(text));
    QVERIFY(text.startsWith(QStringLiteral("Link statistics: %1\n").arg(r.rig.port())));
    // The window shows the same figures, live.
    QTRY_COMPARE(requests(r.shown()), onWire);
    QVERIFY(r.answerer.boxes.isEmpty());
}

void LinkStatisticsWindow::outcomes_data() {
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<int>("param");
    QTest::addColumn<QString>("row");
    QTest::newRow("silent board") << Trouble::Silent << 0 << QStringLiteral("time-out");
    QTest::newRow("bad CRC") << Trouble::BadCrc << 0 << QStringLiteral("bad CRC");
    QTest::newRow("exception 02") << Trouble::Exception << 2
                                  << QStringLiteral("exception 02: illegal data address");
    QTest::newRow("exception 06") << Trouble::Exception << 6
                                  << QStringLiteral("exception 06: slave device busy");
    QTest::newRow("port gone") << Trouble::PortGone << 0 << QStringLiteral("port error");
}

void LinkStatisticsWindow::outcomes() {
    QFETCH(Trouble, trouble);
    QFETCH(int, param);
    QFETCH(QString, row);
    Rig r;
    QVERIFY(r.start());
    // One good read comes before the trouble and two after it: 3 requests, 1 answered, 2 on the
    // row of the failure, and a round-trip count of 1.
    r.readInputs();
    r.rig.applyTrouble(trouble, param);
    r.readInputs();
    r.readInputs();

    const QString text = r.copied();
    QCOMPARE(requests(text), 3L);
    QCOMPARE(figure(text, QStringLiteral("02 read discrete inputs")), 3L);
    QCOMPARE(figure(text, QStringLiteral("answered")), 1L);
    QVERIFY2(figure(text, row) == 2, qPrintable(text));
    QCOMPARE(figure(text, QStringLiteral("count")), 1L);
    // Polled, since the view refreshes a little after the copy already has the figures.
    QTRY_COMPARE(figure(r.shown(), row), 2L);
}

void LinkStatisticsWindow::liveDuringAutomaticReading() {
    Rig r;
    QVERIFY(r.start());
    // Nothing is clicked in the statistics window: its own timer brings each read in.
    guitest::find<QAction>(r.form(), "Menu_Operate_Auto_Read_Input")->trigger();
    // The test is "at least 3" because reading goes on while it polls, and an exact count could be
    // passed between two looks.
    QTRY_VERIFY_WITH_TIMEOUT(figure(r.shown(), QStringLiteral("02 read discrete inputs")) >= 3,
                             20000);
    // The action is a toggle, so triggering it again stops the automatic reading before the rig is
    // taken down.
    guitest::find<QAction>(r.form(), "Menu_Operate_Auto_Read_Input")->trigger();
    QVERIFY(r.answerer.boxes.isEmpty());
}

void LinkStatisticsWindow::resetAndReopen() {
    Rig r;
    QVERIFY(r.start());
    r.readInputs();
    r.readInputs();
    QCOMPARE(requests(r.copied()), 2L);

    guitest::find<QPushButton>(*r.window, "ButtonReset")->click();
    QCOMPARE(requests(r.copied()), 0L);
    QCOMPARE(figure(r.copied(), QStringLiteral("answered")), 0L);
    QTRY_COMPARE(requests(r.shown()), 0L);
    r.readInputs();
    // One and not three: counting goes on from the reset, over the same open link.
    QCOMPARE(requests(r.copied()), 1L);

    // Closed, the link's last figures stay, marked so; the next link counts from zero.
    r.rig.toggleLink();
    QVERIFY(!r.rig.linked());
    QVERIFY(
        r.copied().startsWith(QStringLiteral("Link statistics: %1 (closed)\n").arg(r.rig.port())));
    // Closing the link neither clears the figures nor adds a request of its own.
    QCOMPARE(requests(r.copied()), 1L);
    r.rig.toggleLink();
    QVERIFY(r.rig.linked());
    QCOMPARE(requests(r.copied()), 0L);
    QTRY_COMPARE(requests(r.shown()), 0L);
    r.readInputs();
    QCOMPARE(requests(r.copied()), 1L);
}

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(LinkStatisticsWindow)
#include "tst_link_statistics.moc"
