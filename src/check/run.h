// Running the steps once, and what a series of runs (burn-in) adds up to.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "check/session.h"
#include "check/steps.h"

namespace check {

enum class Outcome { Passed, Failed, Skipped };

struct StepResult {
    QString name;
    Outcome outcome = Outcome::Skipped;
    double ms = 0;
    QString detail;
    std::vector<Measurement> measurements = {};
};

struct RunResult {
    std::vector<StepResult> steps;
    double ms = 0;             // the whole run: steps that share their time overlap
    bool interrupted = false;  // stopped on request before its last step
    bool passed() const;
    QStringList failedSteps() const;
};

// Runs every stage in order; `onStep` hears each step's result as soon as it and the steps
// before it are known. Between stages (and between the steps of a stage that allows it) it
// asks `stopRequested`, and stops when that says so.
RunResult runCheck(const std::vector<Stage>& stages, Session& session,
                   const std::function<void(const StepResult&)>& onStep = {},
                   const std::function<bool()>& stopRequested = {});

struct Summary {
    int runs = 0;
    int passes = 0;
    std::vector<std::pair<QString, int>> failuresPerStep;  // every step, in order
    long requests = 0;
    long timeouts = 0;
    long crcErrors = 0;
    long exceptions = 0;
    long otherFailures = 0;
    bool haveResponseTimes = false;  // false when nothing answered
    double minMs = 0, medianMs = 0, maxMs = 0;
};

Summary summarize(const std::vector<RunResult>& runs, const Counters& counters);

}  // namespace check
