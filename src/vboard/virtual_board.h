// The virtual relay board: a Modbus RTU slave with eight relays and eight inputs,
// served on a pseudo-terminal of its own, for trying the program and testing it
// without hardware. One serving thread per board; every public call is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vboard/board_logic.h"

namespace vboard {

struct Config {
    std::string name = "board";  // entry name in the virtual port directory
    int address = 1;             // slave address at start (holding register 0)
    int baud = 9600;             // used by the wire-speed mode for pacing
};

class VirtualBoard {
  public:
    explicit VirtualBoard(Config config = {});
    ~VirtualBoard();  // stops the board
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // Opens the pseudo-terminal, publishes it and starts serving. On failure returns
    // false and puts a message a person can act on into *error.
    bool start(std::string* error = nullptr);
    void stop();  // removes the published entry; safe to call twice
    // False once stopped, and once the board has lost its end of the line (it says so
    // through the event sink, with a line that starts "line lost:").
    bool running() const;

    // Directory of the published entries: "relayboard" inside Qt's runtime location.
    static std::string portDirectory();
    std::string portPath() const;  // full path of this board's entry, as the program lists it
    std::string ttyPath() const;   // the pseudo-terminal's own device name

    bool relay(int n) const;  // n = 1..8
    void setInput(int n, bool on);
    bool input(int n) const;
    int address() const;
    std::uint16_t holdingRegister(int reg) const;

    // Oldest first; past 100000 frames the older half is dropped.
    std::vector<Frame> journal() const;
    void clearJournal();
    // Waits until the journal holds at least `count` frames; false on time-out.
    bool waitForFrames(std::size_t count, int timeoutMs) const;

    void setFault(Fault fault, int param = 0);
    // Paces the line at the configured baud rate: a request is taken as received only
    // after its own bytes' time on the line, and the reply goes out byte by byte.
    void setWireSpeed(bool on);
    // An adapter that hands the master's bytes straight back to it: every byte received
    // goes back out at once, before any reply, and also when the board stays silent.
    void setEcho(bool on);
    bool echo() const;

    // A stuck relay (n = 1..8) keeps its contact whatever is written; the board still
    // answers each write as if it had switched.
    void setStuck(int n, bool stuck);
    bool stuck(int n) const;
    // A relay whose timed switch never returns: the switch sets it, the return is lost.
    void setNoReturn(int n, bool on);
    bool noReturn(int n) const;
    // A relay that switches another as well (crosstalk): whatever drives relay n, its coil
    // or its timed switch, drives relay `partner` the same way; 0 uncouples it.
    void setCoupled(int n, int partner);
    int coupled(int n) const;
    // A relay whose timer runs fast or slow: its timed switch lasts `percent` % of the time
    // written (100 again for an exact one).
    void setTimerPercent(int n, int percent);
    int timerPercent(int n) const;
    // Loopback wiring: input n follows relay n for as long as it lasts; the inputs set by
    // hand come back when it ends.
    void setLoopback(bool on);
    bool loopback() const;

    // Receives one line per change a person would want to see ("relay 3 on",
    // "address changed to 5", "inputs 10100000"). Called on the serving thread.
    void setEventSink(std::function<void(const std::string&)> sink);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace vboard
