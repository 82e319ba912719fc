// The board's own TCP ends: the address it listens on, as typed and as bound, and the
// sockets it serves. POSIX sockets, nothing of the program's link.
#pragma once

#include <string>

#include "pty/unique_fd.h"

namespace vboard {

struct ListenAddress {
    std::string host = "127.0.0.1";  // loopback unless told otherwise; a name is resolved
    int port = 0;                    // 0: any free port (VirtualBoard::boundPort tells which)
};

namespace net {

// "HOST:PORT", "[IPV6]:PORT", ":PORT" or "PORT" (host 127.0.0.1); false and *error when
// the text is none of these.
bool parseListenAddress(const std::string& text, ListenAddress& out, std::string* error);

// "127.0.0.1:1502", "[::1]:1502".
std::string hostPort(const std::string& host, int port);

// A non-blocking listening socket on `address`; the port it took in *port, and its
// address as text in *bound. An invalid descriptor and *error on failure.
pty::UniqueFd listenOn(const ListenAddress& address, int* port, std::string* bound,
                       std::string* error);

// The next connection waiting on `listenFd`, non-blocking and with Nagle's delay off (a
// reply goes out in the write that sends it); its peer as text in *peer. Invalid when
// none is waiting.
pty::UniqueFd acceptFrom(int listenFd, std::string* peer);

}  // namespace net
}  // namespace vboard
