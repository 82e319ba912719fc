// How the board answers one received frame, apart from the line, the clock and the
// threads: a function of the board's state and the bytes, so that it can be tested and
// fuzzed on its own.
//
// The board keeps its own copy of the register map here on purpose, apart from the
// program's (src/core): as the other side of every test it must be an independent check
// of the program, not a second reading of the same table.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vboard {

constexpr int kChannels = 8;
constexpr int kRegisters = 40;
constexpr std::size_t kMaxFrame = 256;  // the longest Modbus RTU frame
constexpr int kMaxAddress = 247;

// Channel register pair: mode code in the first register, time in 0.1 s in the second.
constexpr int modeRegister(int channel) { return 5 * channel - 2; }  // channel = 1..8
constexpr std::uint16_t kModeTimedOn = 4;
constexpr std::uint16_t kModeTimedOff = 2;

// How a frame reached the board: on its pseudo-terminal, or through one of the gateways
// it plays: a Modbus TCP one (which translates) or an RTU over TCP one (which passes
// frames unchanged).
enum class Transport { Pty, ModbusTcp, RtuOverTcp };

// One request frame as the board received it. Over Modbus TCP, the frame that the
// gateway puts on its line: unit id, PDU and a CRC of the gateway's own.
struct Frame {
    std::chrono::steady_clock::time_point time;
    // When the last byte of its reply went out; the clock's epoch while none has (silent,
    // still late, dropped with its connection), so that a test waits for the reply itself.
    std::chrono::steady_clock::time_point replied{};
    std::vector<std::uint8_t> bytes;  // the whole frame as it came off the line, CRC included
    int slave = -1;                   // first byte, -1 when the frame was empty
    int function = -1;                // second byte, -1 when missing
    int address = -1;                 // start address, -1 when the function has none
    // Read requests (0x01, 0x02, 0x03): {count}. 0x05: {0 or 1}. 0x06: {value}.
    // 0x0F: one entry (0 or 1) per coil written. 0x10: the register values.
    std::vector<std::uint16_t> values;
    bool crcOk = false;
    Transport transport = Transport::Pty;
    int connection = 0;      // the TCP connection's number (1 on), 0 on the pseudo-terminal
    int transactionId = -1;  // Modbus TCP: the request's MBAP transaction id
};

// The journal entry for a received frame: whatever fields its bytes reach.
Frame decodeFrame(std::vector<std::uint8_t> bytes);

enum class Fault {
    None,
    Silent,        // receives and journals, never answers
    BadCrc,        // answers with a corrupted CRC (Modbus TCP: exception 0x0B, see VirtualBoard)
    Exception,     // answers every request for it with exception code `param` (6 = busy)
    Late,          // answers after `param` milliseconds
    Garbage,       // answers with `param` (default 7) bytes of noise instead of a frame
    WrongAddress,  // its address register reads `param`; it still answers at its own address
};

struct BoardState {
    std::array<bool, kChannels> coils{};
    std::array<bool, kChannels> inputs{};               // as set by hand; see input()
    std::array<std::uint16_t, kRegisters> registers{};  // register 0: the board's own address
    std::array<bool, kChannels> stuck{};                // a stuck relay's coil ignores every change
    std::array<int, kChannels> coupled{};  // relay i carries relay coupled[i] (1..8) along; 0: none
    bool loopback = false;                 // each input wired to its relay
    Fault fault = Fault::None;
    int faultParam = 0;
    std::uint32_t noiseSeed = 0x2F6B1C3Du;

    bool input(int index) const {
        return loopback ? coils[static_cast<std::size_t>(index)]
                        : inputs[static_cast<std::size_t>(index)];
    }
};

// A channel's timed switch, started by a write to its mode register. The relay has
// taken its first state already; `endState` is due after `tenths` x 0.1 s.
struct TimedStart {
    int channel = 0;  // 0..7
    bool endState = false;
    std::uint16_t tenths = 0;
};

struct Answer {
    std::vector<std::uint8_t> reply;  // the whole reply frame, CRC included; empty: silence
    std::vector<int> coilsWritten;    // channels (0..7) whose coil the master wrote
    std::vector<TimedStart> timedStarts;
};

// Sets relay `index` (0..7) as its coil is driven: a stuck relay keeps its contact, and a
// relay coupled to another switches that one the same way.
void switchRelay(BoardState& state, int index, bool on);

// Answers one frame as received, CRC included, and applies its writes to `state`. Any
// bytes at all are acceptable; the reply is never longer than kMaxFrame.
Answer answerFrame(BoardState& state, const std::vector<std::uint8_t>& frame);

}  // namespace vboard
