// The steps of the check, as data: each has a name (the one the reports use) and the
// function that carries it out against the board.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <vector>

#include "check/session.h"
#include "records/record.h"

namespace check {

// A figure a step measured, with the limits it had to keep: part of the run's record.
using Measurement = records::Measurement;

struct Verdict {
    bool passed = false;
    QString detail;  // what was seen, in a few words; for a failure, what went wrong
    std::vector<Measurement> measurements = {};
};

struct Step {
    QString name;
    std::function<Verdict(Session&)> run;
    // The steps after it make no sense when it fails (the board does not answer at all):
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

// The steps in the order they run: the board answers, the address register at address 0,
// each relay alone, all relays, each relay's timed switch, the inputs and, in the
// loopback fixture, the inputs following the relays.
std::vector<Step> checkSteps(const CheckSettings& settings);

// "00100000": relay or input 1 first, as the board's terminals are numbered.
QString channelText(const Session::Channels& channels);

}  // namespace check
