// The production check through a network gateway: the real program against the virtual
// board's Modbus TCP and RTU over TCP gateways on loopback. The same steps and verdict as
// over a serial port, a scan over unit ids only, and a gateway that refuses.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "support/run_program.h"
#include "vboard/virtual_board.h"

namespace {

using testsupport::Finished;

Finished runCheck(const QStringList& arguments) {
    return testsupport::run(QStringLiteral(CHECK_EXE), arguments);
}

}  // namespace

class CheckGatewayTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void sameStepsAndVerdict_data();
    void sameStepsAndVerdict();
    void scanAsksUnitIdsOnly();
    void refusedGatewayEndsWithExit2();

  private:
    QTemporaryDir runtime_, data_;
    std::optional<vboard::VirtualBoard> board_;
    QString tcp_, rtuTcp_;
};

void CheckGatewayTest::initTestCase() {
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
    vboard::Config config;
    config.name = "checkgw";
    config.tcp = vboard::ListenAddress{"127.0.0.1", 0};
    config.rtuTcp = vboard::ListenAddress{"::1", 0};
    board_.emplace(config);
    std::string error;
    QVERIFY2(board_->start(&error), error.c_str());
    tcp_ = "tcp://" + QString::fromStdString(board_->boundAddress(vboard::Transport::ModbusTcp));
    rtuTcp_ =
        "rtu+tcp://" + QString::fromStdString(board_->boundAddress(vboard::Transport::RtuOverTcp));
}

void CheckGatewayTest::sameStepsAndVerdict_data() {
    QTest::addColumn<QString>("port");   // empty: the board's pseudo-terminal
    QTest::addColumn<QString>("named");  // how the banner names it
    QTest::newRow("pseudo-terminal") << QString() << QString();
    QTest::newRow("Modbus TCP") << "tcp"
                                << "TCP 127.0.0.1:";
    QTest::newRow("RTU over TCP") << "rtu+tcp"
                                  << "RTU/TCP [::1]:";
}

void CheckGatewayTest::sameStepsAndVerdict() {
    QFETCH(QString, port);
    QFETCH(QString, named);
    const QString device = port.isEmpty()  ? QString::fromStdString(board_->portPath())
                           : port == "tcp" ? tcp_
                                           : rtuTcp_;
    const Finished f = runCheck({"--port", device, "--no-record"});
    QVERIFY2(f.exitCode == 0, qPrintable(f.out + f.err));
    if (!named.isEmpty()) QVERIFY2(f.out.contains(named), qPrintable(f.out));
    // The steps and their verdicts, without the times: the same whatever the line.
    QStringList verdicts;
    for (const QString& line : f.out.split('\n'))
        if (line.startsWith("PASS ") || line.startsWith("FAIL ")) {
            QString step = line.left(5) + line.mid(5).section(QRegularExpression("\\s{2,}"), 0, 0);
            verdicts << step.replace(QRegularExpression("[0-9.]+ m?s"), "<time>");
        }
    // The rows run in order: the pseudo-terminal's verdicts first.
    static QStringList first;
    if (first.isEmpty()) first = verdicts;
    QCOMPARE(verdicts, first);
    QCOMPARE(verdicts.size(), 21);  // 20 steps and the verdict line
}

void CheckGatewayTest::scanAsksUnitIdsOnly() {
    const Finished f = runCheck({"--port", tcp_, "--scan"});
    QVERIFY2(f.exitCode == 0, qPrintable(f.out + f.err));
    QVERIFY2(f.out.contains("rates are not scanned"), qPrintable(f.out));
    QVERIFY2(f.out.contains("Found a board at address 1, through the gateway, after 1 request(s)"),
             qPrintable(f.out));
    // No rate in the command it suggests: the gateway's line has its own.
    QVERIFY2(f.out.contains("relay-board-check --port " + tcp_ + " --address 1\n"),
             qPrintable(f.out));
}

void CheckGatewayTest::refusedGatewayEndsWithExit2() {
    // A loopback port nothing listens on: bound once to learn a free one, then closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    const int port = ntohs(a.sin_port);
    const Finished f =
        runCheck({"--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port), "--no-record"});
    QCOMPARE(f.exitCode, 2);
    QVERIFY2(
        f.err.contains(QStringLiteral("host 127.0.0.1, port %1): connection refused").arg(port)),
        qPrintable(f.err));
}

QTEST_GUILESS_MAIN(CheckGatewayTest)
#include "tst_check_gateway.moc"
