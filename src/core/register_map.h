// Where the relay board keeps things, as the program addresses them. Relay and input
// numbers run from 1 to 8, as on the board's terminals.
#pragma once

namespace core {

constexpr int kChannelCount = 8;

constexpr int coilOfRelay(int relay) { return relay - 1; }
constexpr int inputOfChannel(int channel) { return channel - 1; }

// First of the two holding registers (mode code, time in 0.1 s) of a relay's timed switch.
constexpr int channelRegister(int relay) { return 5 * relay - 2; }

constexpr int kAddressRegister = 0;  // the board's own slave address
constexpr int kBroadcastSlave = 0;   // the board answers its address register here too

constexpr int kModeTimedClose = 4;       // on for the time, then off
constexpr int kModeTimedDisconnect = 2;  // off for the time, then on

// Slave addresses that libmodbus accepts for a request.
constexpr bool isUsableSlave(int address) { return address >= 0 && address <= 247; }

}  // namespace core
