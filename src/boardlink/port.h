// The serial port under the library, on each platform: opening it as the library cannot
// quite do alone, and the few things the link needs of it between the library's own
// requests (bytes waiting, bytes to throw away).
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <string>

struct _modbus;
typedef struct _modbus modbus_t;

namespace boardlink::port {

using Clock = std::chrono::steady_clock;

// The name the library opens for the port a person calls `device`: on Windows a COM port
// goes as \\.\COMn, the only form that reaches COM10 and above; elsewhere as it is.
std::string libraryName(const QString& device);

// Opens the port at `baud`; 0, or why not as an errno value.
int open(modbus_t* ctx, int baud);

// Waits for bytes until `deadline`. True when bytes came (and were thrown away); false
// when the line stayed quiet, or the port failed (then `*failed` is set, nothing more
// can come, and the next request reports the failure itself).
bool drainUntil(modbus_t* ctx, Clock::time_point deadline, bool* failed);

// How many bytes wait to be read; -1 when the port cannot tell, with errno saying why.
int bytesWaiting(int fd);

}  // namespace boardlink::port
