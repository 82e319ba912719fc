// The written form of a gateway's address, as every program reads it: one table of what
// is taken and what it means, one of what is refused and why.
#include <QTest>

#include "core/gateway_address.h"
#include "core/virtual_ports.h"

// Feeds typed text to the gateway parser and to the port resolver built over it, and checks that
// the two agree. Qt Test calls each function ending in _data first, then its partner once per row,
// which fetches the columns by name. Accepted rows go through parsing, writing back, parsing again
// and resolving; refused rows must give the same message from the parser and the resolver. The
// serial rows fix the boundary that isGatewayAddress draws before any parsing. Declaring
// GatewayKind as a metatype lets a table column hold it.
Q_DECLARE_METATYPE(core::GatewayKind)

class GatewayAddressTest : public QObject {
    Q_OBJECT
  private slots:
    void accepted_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<core::GatewayKind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("text");     // the written form given back
        QTest::addColumn<QString>("display");  // the name a person reads
        const auto tcp = core::GatewayKind::ModbusTcp;
        const auto rtu = core::GatewayKind::RtuOverTcp;
        QTest::newRow("tcp, default port")
            << "tcp://10.0.0.7" << tcp << "10.0.0.7" << 502 << "tcp://10.0.0.7:502"
            << "TCP 10.0.0.7:502";
        QTest::newRow("tcp, port")
            << "tcp://10.0.0.7:1502" << tcp << "10.0.0.7" << 1502 << "tcp://10.0.0.7:1502"
            << "TCP 10.0.0.7:1502";
        QTest::newRow("rtu over tcp")
            << "rtu+tcp://10.0.0.7:4001" << rtu << "10.0.0.7" << 4001 << "rtu+tcp://10.0.0.7:4001"
            << "RTU/TCP 10.0.0.7:4001";
        // The brackets belong to the written form, not to the host: "[::1]" is stored as "::1",
        // and both text() and displayName() put the brackets back so that the port's colon stays
        // distinct.
        QTest::newRow("ipv6 loopback")
            << "tcp://[::1]:1502" << tcp << "::1" << 1502 << "tcp://[::1]:1502"
            << "TCP [::1]:1502";
        // The zone after "%" picks the network interface for a link-local address, so it has to
        // survive in the host and in both written forms.
        QTest::newRow("ipv6, default port")
            << "tcp://[fe80::1%eth0]" << tcp << "fe80::1%eth0" << 502 << "tcp://[fe80::1%eth0]:502"
            << "TCP [fe80::1%eth0]:502";
        // The host is kept as typed: the zeros are not shortened to "2001:db8::1", so the text
        // given back matches what the user entered.
        QTest::newRow("ipv6, full")
            << "rtu+tcp://[2001:db8:0:0:0:0:0:1]:4001" << rtu << "2001:db8:0:0:0:0:0:1" << 4001
            << "rtu+tcp://[2001:db8:0:0:0:0:0:1]:4001"
            << "RTU/TCP [2001:db8:0:0:0:0:0:1]:4001";
        QTest::newRow("ipv6 with ipv4 tail")
            << "tcp://[::ffff:127.0.0.1]:502" << tcp << "::ffff:127.0.0.1" << 502
            << "tcp://[::ffff:127.0.0.1]:502"
            << "TCP [::ffff:127.0.0.1]:502";
        QTest::newRow("host name")
            << "tcp://gateway-3.plant.example:502" << tcp << "gateway-3.plant.example" << 502
            << "tcp://gateway-3.plant.example:502"
            << "TCP gateway-3.plant.example:502";
        QTest::newRow("single-label name") << "rtu+tcp://localhost:4001" << rtu << "localhost"
                                           << 4001 << "rtu+tcp://localhost:4001"
                                           << "RTU/TCP localhost:4001";
        // The scheme is matched without regard to case and written back in lower case, so
        // differently typed forms end as one text.
        QTest::newRow("scheme in capitals")
            << "TCP://10.0.0.7" << tcp << "10.0.0.7" << 502 << "tcp://10.0.0.7:502"
            << "TCP 10.0.0.7:502";
        QTest::newRow("spaces around")
            << "  tcp://10.0.0.7:502 " << tcp << "10.0.0.7" << 502 << "tcp://10.0.0.7:502"
            << "TCP 10.0.0.7:502";
        QTest::newRow("trailing slash")
            << "tcp://10.0.0.7/" << tcp << "10.0.0.7" << 502 << "tcp://10.0.0.7:502"
            << "TCP 10.0.0.7:502";
        // 65535 is the largest port a 16-bit field holds; the refused table has 65536, one past
        // it, and 0, one below the lowest.
        QTest::newRow("highest port")
            << "tcp://10.0.0.7:65535" << tcp << "10.0.0.7" << 65535 << "tcp://10.0.0.7:65535"
            << "TCP 10.0.0.7:65535";
    }
    void accepted() {
        QFETCH(QString, typed);
        QFETCH(core::GatewayKind, kind);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, text);
        QFETCH(QString, display);
        // Gets the raw text, so the row with spaces around it shows that the outer spaces must not
        // hide the scheme.
        QVERIFY(core::isGatewayAddress(typed));
        const core::ParsedGateway parsed = core::parseGatewayAddress(typed);
        // On failure QVERIFY2 leaves the function, so the dereferences below run only when an
        // address is present; the parser's own message is printed as the cause.
        QVERIFY2(parsed.address, qPrintable(parsed.error));
        QVERIFY(parsed.error.isEmpty());
        QCOMPARE(parsed.address->kind, kind);
        QCOMPARE(parsed.address->host, host);
        // The cast makes both sides int, the type of the table's port column.
        QCOMPARE(int(parsed.address->port), port);
        QCOMPARE(parsed.address->text(), text);
        QCOMPARE(parsed.address->displayName(), display);
        // The written form reads back as the same address, and a port typed so resolves to it.
        const core::ParsedGateway again = core::parseGatewayAddress(parsed.address->text());
        QVERIFY(again.address);
        QVERIFY(*again.address == *parsed.address);
        const core::ResolvedPort resolved = core::resolvePort(typed);
        QCOMPARE(resolved.device, text);
        QVERIFY(resolved.error.isEmpty());
    }

    // Each reason is a fragment found anywhere in the message, so a row pins down the cause
    // without repeating the whole sentence.
    void refused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");  // a part of the message
        QTest::newRow("unknown scheme") << "udp://10.0.0.7:502"
                                        << "no kind of gateway is called \"udp\"";
        QTest::newRow("scheme typo") << "tpc://10.0.0.7"
                                     << "\"tpc\"";
        QTest::newRow("one slash") << "tcp:/10.0.0.7"
                                   << "no tcp:// or rtu+tcp:// in front";
        // An address with a port but no scheme still counts as a gateway address, so the user is
        // told what is missing in front instead of having it tried as a serial port.
        QTest::newRow("no scheme") << "10.0.0.7:502"
                                   << "no tcp:// or rtu+tcp:// in front";
        QTest::newRow("no host") << "tcp://"
                                 << "the host is missing";
        QTest::newRow("no host, port") << "tcp://:502"
                                       << "the host is missing";
        QTest::newRow("rtu without port") << "rtu+tcp://10.0.0.7"
                                          << "RTU over TCP has no usual port, so give one";
        QTest::newRow("empty port") << "tcp://10.0.0.7:"
                                    << "the port after \":\" is missing";
        QTest::newRow("port zero") << "tcp://10.0.0.7:0"
                                   << "the port \"0\" is not a number from 1 to 65535";
        QTest::newRow("port too high") << "tcp://10.0.0.7:65536"
                                       << "\"65536\"";
        QTest::newRow("port not a number") << "tcp://10.0.0.7:modbus"
                                           << "\"modbus\"";
        // A sign has to be refused explicitly, since QString's own number conversion would read
        // "+502" as 502.
        QTest::newRow("port with sign") << "tcp://10.0.0.7:+502"
                                        << "\"+502\"";
        // Without brackets the text is ambiguous: "::1:502" is itself a valid IPv6 address, so the
        // last group cannot be told from a port.
        QTest::newRow("ipv6 without brackets") << "tcp://::1:502"
                                               << "an IPv6 address goes in brackets";
        QTest::newRow("bracket not closed") << "tcp://[::1:502"
                                            << "the \"[\" has no \"]\"";
        QTest::newRow("not ipv6 in brackets") << "tcp://[10.0.0.7]:502"
                                              << "\"10.0.0.7\" in brackets is not an IPv6";
        // "::" stands for a run of zero groups and may appear once; with two of them the length of
        // each run would be unknown.
        QTest::newRow("two double colons") << "tcp://[1::2::3]"
                                           << "is not an IPv6";
        QTest::newRow("ipv6 too many groups") << "tcp://[1:2:3:4:5:6:7:8:9]"
                                              << "is not an IPv6";
        QTest::newRow("junk after bracket") << "tcp://[::1]502"
                                            << "a \":\" and the port must follow the \"]\"";
        // 300 is past the 255 an IPv4 part can hold, and the dotted number must not then pass as a
        // host name. The short "10.0.7" below is refused on the same ground.
        QTest::newRow("ipv4 out of range") << "tcp://10.0.0.300"
                                           << "\"10.0.0.300\" is neither a host name nor an "
                                              "IPv4 address";
        QTest::newRow("ipv4 short") << "tcp://10.0.7"
                                    << "neither a host name";
        QTest::newRow("space in host") << "tcp://my gateway"
                                       << "neither a host name";
        QTest::newRow("hyphen first") << "tcp://-gw"
                                      << "neither a host name";
        // A single slash at the end is accepted in the other table; text after that slash is not.
        QTest::newRow("path") << "tcp://10.0.0.7:502/unit/1"
                              << "only a host and a port may follow the \"://\"";
        QTest::newRow("user") << "tcp://admin@10.0.0.7"
                              << "only a host and a port";
    }
    void refused() {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        // Even malformed text must be claimed as a gateway address here: this test only chooses
        // the route, and the parser then gives the reason.
        QVERIFY(core::isGatewayAddress(typed));
        const core::ParsedGateway parsed = core::parseGatewayAddress(typed);
        QVERIFY(!parsed.address);
        QVERIFY2(parsed.error.contains(reason), qPrintable(parsed.error));
        // Every refusal names what was typed and shows the accepted forms.
        QVERIFY2(parsed.error.startsWith("\"" + typed.trimmed() + "\" is not a gateway address: "),
                 qPrintable(parsed.error));
        // The two literal checks that follow keep this one meaningful: if gatewayForms() lost a
        // form, the message would still end with it and pass here.
        QVERIFY2(parsed.error.endsWith(core::gatewayForms()), qPrintable(parsed.error));
        QVERIFY(parsed.error.contains("tcp://HOST[:PORT]"));
        QVERIFY(parsed.error.contains("rtu+tcp://HOST:PORT"));
        // The check and the monitor get the same message where they resolve a port.
        const core::ResolvedPort resolved = core::resolvePort(typed);
        // A failed resolve leaves the device empty and puts the reason in error, the reverse of
        // the accepted case.
        QVERIFY(resolved.device.isEmpty());
        QCOMPARE(resolved.error, parsed.error);
    }

    // What stays a serial port: a gateway's parser never sees it.
    void serialPorts_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("device path") << "/dev/ttyUSB0";
        QTest::newRow("relative path") << "./board";
        QTest::newRow("board's name") << "board";
        QTest::newRow("COM name") << "COM3";
        QTest::newRow("Windows device path") << "\\\\.\\COM12";
        // The colon after a drive letter must not be taken for a scheme or for the one before a
        // port.
        QTest::newRow("Windows path with drive") << "C:\\ports\\x";
        QTest::newRow("empty") << "";
    }
    void serialPorts() {
        QFETCH(QString, typed);
        QVERIFY(!core::isGatewayAddress(typed));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(GatewayAddressTest)
#include "tst_gateway_address.moc"
