// The real serial port the monitor passes the master's bytes to.
#pragma once

#include <string>

#include "pty/unique_fd.h"

namespace monitor {

using pty::UniqueFd;

// Opens `device` raw at `baud`, 8N1, non-blocking; an invalid fd and *error on failure.
UniqueFd openSerialPort(const std::string& device, int baud, std::string* error);
bool baudSupported(int baud);

}  // namespace monitor
