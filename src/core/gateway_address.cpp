/*
 * Turns typed gateway text into a kind, host and port, or into a message that says what is wrong
 * with it. isGatewayAddress judges only by shape whether a text is meant as a gateway;
 * parseGatewayAddress then takes off the scheme, splits host from port and checks each with the
 * helpers at the top. The first thing wrong ends the parse through failure(), which adds the
 * accepted forms. The GatewayAddress methods go the other way, from the parts back to text.
 */
#include "core/gateway_address.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace core {

namespace {

const QString kTcpScheme = QStringLiteral("tcp://");
const QString kRtuTcpScheme = QStringLiteral("rtu+tcp://");

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool isIpv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        // At most three characters a part, so toInt below cannot overflow.
        if (part.isEmpty() || part.size() > 3) return false;
        // QChar::isDigit also accepts the digits of other scripts; the bound keeps to ASCII.
        for (QChar c : part)
            if (!c.isDigit() || c.unicode() > 0x7f) return false;
        if (part.toInt() > 255) return false;
    }
    return true;
}

// RFC 4291 text: eight groups of one to four hex digits, one "::" for a run of zero
// groups, the last 32 bits possibly as an IPv4 address, and a zone ("%eth0") after it all.
bool isIpv6(const QString& text) {
    QString address = text;
    // The zone is cut off first, so that the group checks see the address alone. A "%" with
    // nothing after it fails, as the pattern wants at least one character.
    const int percent = address.indexOf(QLatin1Char('%'));
    if (percent >= 0) {
        const QString zone = address.mid(percent + 1);
        static const QRegularExpression zoneForm(QStringLiteral("^[A-Za-z0-9_.-]+$"));
        if (!zoneForm.match(zone).hasMatch()) return false;
        address.truncate(percent);
    }
    // The second search starts one character on, not two, so ":::" is refused as well.
    const int doubleColon = address.indexOf(QStringLiteral("::"));
    if (doubleColon >= 0 && address.indexOf(QStringLiteral("::"), doubleColon + 1) >= 0)
        return false;
    // Counts 16-bit groups into `count`; an IPv4 ending stands for two. An empty part is valid
    // with a count of 0, which is what lets "::" stand at either end of the address.
    const auto groupsOf = [](const QString& part, int* count, bool lastMayBeIpv4) {
        *count = 0;
        if (part.isEmpty()) return true;
        const QStringList groups = part.split(QLatin1Char(':'));
        for (int i = 0; i < groups.size(); ++i) {
            const QString& group = groups[i];
            if (lastMayBeIpv4 && i == groups.size() - 1 && group.contains(QLatin1Char('.'))) {
                if (!isIpv4(group)) return false;
                *count += 2;
                continue;
            }
            // A stray single colon leaves an empty group after the split, so "1:" is refused here.
            if (group.isEmpty() || group.size() > 4) return false;
            for (QChar c : group)
                if (!isHexDigit(c)) return false;
            *count += 1;
        }
        return true;
    };
    int head = 0;
    int tail = 0;
    // Without "::" all eight groups must be written out; this refuses an empty address too.
    if (doubleColon < 0) return groupsOf(address, &head, true) && head == 8;
    // An IPv4 ending may only come last, so it is not accepted in the part before "::".
    if (!groupsOf(address.left(doubleColon), &head, false)) return false;
    if (!groupsOf(address.mid(doubleColon + 2), &tail, true)) return false;
    // "::" has to stand for at least one group, which leaves seven. "::1" counts 0 + 1; "::" with
    // eight written groups fails.
    return head + tail <= 7;
}

// A host name as in RFC 1123: labels of letters, digits and hyphens, not starting or
// ending with a hyphen, separated by dots; a name of digits and dots only must be an
// IPv4 address. The underscore some local networks use is let through.
bool isHostName(const QString& host) {
    if (host.isEmpty() || host.size() > 253) return false;
    // One character, then up to 61 and a closing one: 63 at most. The optional part lets a label
    // of a single character through.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$"));
    QString name = host;
    // Only one dot is taken off; a second one leaves an empty label, which the pattern refuses.
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);  // the root's dot
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString& part : labels)
        if (!label.match(part).hasMatch()) return false;
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    // "1.2.3" passes as three labels but is turned down here, since it has not four parts.
    if (numeric.match(name).hasMatch()) return isIpv4(name);
    return true;
}

// The three texts go in with one arg() call, so a "%1" in what the user typed is not taken for a
// placeholder.
ParsedGateway failure(const QString& typed, const QString& reason) {
    return {std::nullopt,
            QCoreApplication::translate("core", "\"%1\" is not a gateway address: %2; write %3")
                .arg(typed, reason, gatewayForms())};
}

}  // namespace

// `host` is kept without brackets. A colon in it marks IPv6, as the parser lets none through in
// other hosts: "::1" with port 1502 becomes "[::1]:1502".
QString GatewayAddress::hostAndPort() const {
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

// Writes the port even when it was not typed; parseGatewayAddress can read the result of an
// address it made.
QString GatewayAddress::text() const {
    return (kind == GatewayKind::ModbusTcp ? kTcpScheme : kRtuTcpScheme) + hostAndPort();
}

QString GatewayAddress::displayName() const {
    return (kind == GatewayKind::ModbusTcp ? QStringLiteral("TCP ") : QStringLiteral("RTU/TCP ")) +
           hostAndPort();
}

QString gatewayForms() {
    return QCoreApplication::translate(
        "core",
        "tcp://HOST[:PORT] for Modbus TCP (port 502 unless given) or rtu+tcp://HOST:PORT for "
        "RTU frames over TCP, an IPv6 address in brackets (tcp://[::1]:1502)");
}

// True does not mean valid: an unknown scheme or a missing port number still counts, and the
// parser then gives the reason. Plain "COM3" has no colon and is not a gateway.
bool isGatewayAddress(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) return false;
    // A scheme: letters, digits, "+", "-" or "." before "://".
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (scheme.match(text).hasMatch()) return true;
    if (text.startsWith(QLatin1Char('['))) return true;
    // "tcp:/host", "tcp:host": the scheme with its slashes mistyped.
    if (text.startsWith(QStringLiteral("tcp:"), Qt::CaseInsensitive) ||
        text.startsWith(QStringLiteral("rtu+tcp:"), Qt::CaseInsensitive))
        return true;
    // HOST:PORT without a scheme; a path or a Windows device name ("\\.\COM3") has a slash.
    static const QRegularExpression hostPort(QStringLiteral("^[^/\\\\:\\s]+:[0-9]*$"));
    return hostPort.match(text).hasMatch();
}

ParsedGateway parseGatewayAddress(const QString& typed) {
    const QString text = typed.trimmed();
    GatewayAddress address;
    QString rest;
    if (text.startsWith(kTcpScheme, Qt::CaseInsensitive)) {
        address.kind = GatewayKind::ModbusTcp;
        rest = text.mid(kTcpScheme.size());
    } else if (text.startsWith(kRtuTcpScheme, Qt::CaseInsensitive)) {
        address.kind = GatewayKind::RtuOverTcp;
        rest = text.mid(kRtuTcpScheme.size());
    } else {
        // Only reached when neither known scheme fits; the capture picks out the unknown one to
        // name it in the message.
        static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
        const QRegularExpressionMatch match = scheme.match(text);
        if (match.hasMatch())
            return failure(
                text, QCoreApplication::translate("core", "no kind of gateway is called \"%1\"")
                          .arg(match.captured(1)));
        return failure(
            text, QCoreApplication::translate("core", "it has no tcp:// or rtu+tcp:// in front"));
    }
    // Takes off a single slash; any other is refused by the check below.
    if (rest.endsWith(QLatin1Char('/'))) rest.chop(1);  // "tcp://host/" as a browser writes it
    if (rest.isEmpty())
        return failure(text, QCoreApplication::translate("core", "the host is missing"));
    if (rest.contains(QLatin1Char('/')) || rest.contains(QLatin1Char('@')) ||
        rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#')))
        return failure(text, QCoreApplication::translate(
                                 "core", "only a host and a port may follow the \"://\""));

    QString portText;
    bool hasPort = false;
    // Brackets are handled first because an IPv6 address has colons of its own; here the port's
    // colon is looked for only after the "]".
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return failure(text, QCoreApplication::translate("core", "the \"[\" has no \"]\""));
        // For "[::1]:1502" `close` is 4, so the host is the three characters "::1" and `after` is
        // ":1502".
        address.host = rest.mid(1, close - 1);
        if (!isIpv6(address.host))
            return failure(text, QCoreApplication::translate(
                                     "core", "\"%1\" in brackets is not an IPv6 address")
                                     .arg(address.host));
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return failure(text, QCoreApplication::translate(
                                         "core", "a \":\" and the port must follow the \"]\""));
            hasPort = true;
            portText = after.mid(1);
        }
    } else {
        // One colon at most can belong to a port; two or more mean an IPv6 address without
        // brackets.
        const int colon = rest.indexOf(QLatin1Char(':'));
        if (colon >= 0 && rest.indexOf(QLatin1Char(':'), colon + 1) >= 0)
            return failure(text,
                           QCoreApplication::translate("core", "an IPv6 address goes in brackets"));
        address.host = colon < 0 ? rest : rest.left(colon);
        if (colon >= 0) {
            hasPort = true;
            portText = rest.mid(colon + 1);
        }
        // ":502" gets this far, as the text is not empty but its host is.
        if (address.host.isEmpty())
            return failure(text, QCoreApplication::translate("core", "the host is missing"));
        if (!isHostName(address.host))
            return failure(text,
                           QCoreApplication::translate("core",
                                                       "\"%1\" is neither a host name nor an IPv4 "
                                                       "address")
                               .arg(address.host));
    }

    // Without a typed port, Modbus TCP keeps the one a new GatewayAddress starts with, while RTU
    // over TCP is refused.
    if (hasPort) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        // Five digits always fit an int, so 99999 converts and then fails the range check. Signs,
        // letters and longer numbers become -1 and fail there too; an empty port also gives -1, so
        // it must be tested before the range to get its own message.
        const int port = digits.match(portText).hasMatch() ? portText.toInt() : -1;
        if (portText.isEmpty())
            return failure(text,
                           QCoreApplication::translate("core", "the port after \":\" is missing"));
        if (port < 1 || port > 65535)
            return failure(text, QCoreApplication::translate(
                                     "core", "the port \"%1\" is not a number from 1 to 65535")
                                     .arg(portText));
        address.port = static_cast<std::uint16_t>(port);
    } else if (address.kind == GatewayKind::RtuOverTcp) {
        return failure(text, QCoreApplication::translate(
                                 "core", "RTU over TCP has no usual port, so give one"));
    }
    return {address, {}};
}

}  // namespace core
