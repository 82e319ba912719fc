// Every request the program makes of the board, each described once: the function code,
// how its frame is built, and how its reply is checked and read (how long that reply is
// comes from core::replyLengthFor, the one table of reply lengths). The link sends every
// one the same way, on every line, a frame typed by hand too.
//
// Adding a request: one function here that builds it, and one small method on BoardLink
// that sends it and reads its answer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "boardlink/line.h"
#include "core/register_map.h"

namespace boardlink {

using Channels = std::array<bool, core::kChannelCount>;

struct Request {
    // The function code and its fields; the slave and CRC go on when sent. A frame typed
    // by hand is the whole frame as typed instead, its slave first.
    Bytes pdu;
    bool typed = false;
};

namespace request {
Request writeCoil(int coil, bool on);               // write single coil
Request writeCoils(int first, int count, bool on);  // write multiple coils, all alike
Request writeRegisters(int first, std::vector<std::uint16_t> values);  // write multiple registers
Request readBits(std::uint8_t function, int first, int count);  // read coils or discrete inputs
Request readRegisters(int first, int count);                    // read holding registers
Request typed(Bytes frame);  // a frame typed by hand: sent as typed, its reply not checked
}  // namespace request

// Whether the reply `reply` of `length` bytes answers `frame` (the request as sent, slave
// first, without its CRC): 0 when it does, else the library's errno value that says why.
// A length of 0 is the library's way of saying the reply came from another slave.
int replyError(const Bytes& frame, const std::uint8_t* reply, int length);

// The reply's data, read: the eight bits of a bit read, the n-th register of a register read.
Channels channelsOf(const Bytes& reply);
std::uint16_t registerOf(const Bytes& reply, int n);

}  // namespace boardlink
