// What a serving program sets up before anything else, and how it reads a number.
#pragma once

#include <string>

#include "pty/unique_fd.h"

namespace pty {

// A closed standard descriptor would be handed to the pseudo-terminal, a port or the
// signal descriptor by the next open, and input or output would go astray: each closed
// one is opened on /dev/null. False when that fails.
bool keepStandardDescriptors();

// SIGINT, SIGTERM and SIGHUP, blocked in this thread and in every thread started after,
// as a readable non-blocking descriptor, so that the published entry is removed by
// ordinary code. SIGPIPE is ignored: a reader of our output that goes away must not end
// us with the entry left behind. An invalid descriptor and *error on failure.
UniqueFd openStopSignals(std::string* error);

// Plain decimal only ("3", "-5"): "3x", "0x3", " 3" or a number past nine digits is no
// number here.
bool parseInt(const std::string& text, int& out);

}  // namespace pty
