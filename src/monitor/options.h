// The command line of relay-line-monitor.
#pragma once

#include <string>

namespace monitor {

struct Options {
    std::string device;  // as typed: a device path, a virtual port's name or a gateway
    std::string listen;  // with a gateway: where masters connect (HOST:PORT)
    int baud = 9600;
    std::string name = "monitor";
    std::string output;
    bool csv = false;
    bool quiet = false;
    int timeoutMs = 500;
};

}  // namespace monitor
