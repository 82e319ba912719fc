// The command line of relay-line-monitor.
#pragma once

#include <string>

namespace monitor {

struct Options {
    std::string device;  // as typed: a device path or a virtual port's name
    int baud = 9600;
    std::string name = "monitor";
    std::string output;
    bool csv = false;
    bool quiet = false;
    int timeoutMs = 500;
};

}  // namespace monitor
