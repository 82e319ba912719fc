// The monitor's two TCP ends when it sits before a network gateway: the address it
// listens on for the master, and the gateway's addresses it connects to. POSIX sockets.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "pty/unique_fd.h"

namespace monitor {

using pty::UniqueFd;

// "HOST:PORT" or "[IPV6]:PORT", port 0 to 65535 (0: any free port); false and *error
// otherwise.
bool parseListenAddress(const std::string& text, std::string& host, int& port, std::string* error);

// A non-blocking listening socket; its address as bound ("127.0.0.1:40123") in *bound.
UniqueFd listenOn(const std::string& host, int port, std::string* bound, std::string* error);

struct SocketAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// Every address `host` resolves to, with `port`; empty and *error when none.
std::vector<SocketAddress> resolve(const std::string& host, int port, std::string* error);

// A non-blocking socket whose connect to `to` has started (or finished); invalid and
// *error when it failed at once.
UniqueFd startConnect(const SocketAddress& to, std::string* error);
// The outcome of a connect that has become writable: 0, or the error number.
int connectResult(int fd);

// A connection as the monitor wants it: non-blocking, every write its own segment at once.
void tuneConnection(int fd);
// The next connection waiting on `listenFd` (invalid when none), its peer in *peer.
UniqueFd acceptFrom(int listenFd, std::string* peer);

}  // namespace monitor
