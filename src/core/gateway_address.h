// The written form of a network gateway, one parser for all four programs (the window, the
// check, the monitor and the virtual board's clients):
//   tcp://HOST[:PORT]      Modbus TCP (MBAP header, no CRC), port 502 unless given
//   rtu+tcp://HOST:PORT    RTU frames over TCP as they are on the line, port required
// HOST is a host name (resolved when the link connects), an IPv4 address, or an IPv6
// address in brackets (tcp://[::1]:1502). The scheme is read in any case.
// Pure text: no sockets, no name lookup here.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace core {

enum class GatewayKind {
    ModbusTcp,   // tcp://
    RtuOverTcp,  // rtu+tcp://
};

constexpr std::uint16_t kModbusTcpPort = 502;

struct GatewayAddress {
    GatewayKind kind = GatewayKind::ModbusTcp;
    QString host;  // as written, without the brackets of an IPv6 address
    std::uint16_t port = kModbusTcpPort;

    // The written form with its port always given: "tcp://10.0.0.7:502",
    // "rtu+tcp://[::1]:4001". Parsing it gives this address again.
    QString text() const;
    // The short name a person reads in the log and the port list: "TCP 10.0.0.7:502",
    // "RTU/TCP [::1]:4001".
    QString displayName() const;
    // "10.0.0.7:502", "[::1]:4001": where the link connects, for messages.
    QString hostAndPort() const;

    bool operator==(const GatewayAddress& other) const {
        return kind == other.kind && host == other.host && port == other.port;
    }
};

struct ParsedGateway {
    std::optional<GatewayAddress> address;
    QString error;  // when there is no address: what is wrong, and the accepted forms
};

// Whether a port as typed is meant as a gateway (and so must parse as one) rather than a
// serial port: it has a scheme ("tcp://", or a mistyped "tpc://"), or it reads as
// HOST:PORT or [IPV6]... without one. A device path, a COM name or a virtual board's name
// is not.
bool isGatewayAddress(const QString& typed);

// The address of a gateway as typed; spaces around it are ignored. A mistyped address gets
// an error that names what is wrong and shows the accepted forms.
ParsedGateway parseGatewayAddress(const QString& typed);

// The accepted forms in one line, for messages and --help texts.
QString gatewayForms();

}  // namespace core
