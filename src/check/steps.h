// The steps of the check, as data: each has a name (the one the reports use), and a stage
// carries out one step or several against the board.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "check/session.h"

namespace check {

// A figure a step measured, with the limits it had to keep: kept in the check's records.
struct Measurement {
    QString name;
    double value = 0;
    QString unit;
    double nominal = 0, low = 0, high = 0;
};

struct Verdict {
    bool passed = false;
    QString detail;  // what was seen, in a few words; for a failure, what went wrong
    std::vector<Measurement> measurements = {};
    // How long the step took, for a step that shared its time with others (from its own first
    // request to its verdict); otherwise the run measures it.
    std::optional<std::chrono::steady_clock::duration> took = std::nullopt;
};

// Where a stage hands the verdicts of its steps, and learns whether to stop.
class Verdicts {
  public:
    virtual ~Verdicts() = default;
    // The verdict of the stage's step at `index`, as soon as it is known: once each, in any
    // order; the run reports them in the stage's order.
    virtual void tell(std::size_t index, Verdict verdict) = 0;
    // Stop was asked for: a stage of steps one after another may leave between two of them,
    // and then tells no more.
    virtual bool stopRequested() const = 0;
};

// One or more steps carried out in one go. The eight timed switches run at the same time,
// the board timing each channel itself; the relays alone share what they know of the board,
// so that a relay is switched all off first only when the step before did not leave it so.
struct Stage {
    QStringList steps;  // the names the reports use, in order
    std::function<void(Session&, Verdicts&)> run;
    // The stages after it make no sense when it fails (the board does not answer at all):
    // they are then skipped rather than each waiting out its own time-outs.
    bool gate = false;
};

struct CheckSettings {
    int address = 1;
    int baud = 9600;
    bool loopback = false;
};

// The time a timed switch is started with, and how far its return may stray from it.
constexpr int kTimedSwitchTenths = 5;
constexpr std::chrono::milliseconds kTimedSwitchTolerance{100};

// The stages in the order they run: the board answers, the address register at address 0,
// each relay alone, all relays, every relay's timed switch at once, the inputs and, in the
// loopback fixture, the inputs following the relays.
std::vector<Stage> checkStages(const CheckSettings& settings);
// Every step's name, in order.
QStringList stepNames(const std::vector<Stage>& stages);

// "00100000": relay or input 1 first, as the board's terminals are numbered.
QString channelText(const Session::Channels& channels);

}  // namespace check
