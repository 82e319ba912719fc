// Running the steps once, and what a series of runs (burn-in) adds up to.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "check/session.h"
#include "check/steps.h"
#include "records/record.h"

namespace check {

// The results of a run are its record: the check fills the steps, the recording the rest.
using Outcome = records::StepOutcome;
using StepResult = records::StepRecord;
using RunResult = records::RunRecord;

// Runs every stage in order into `run`'s steps, times the whole run, and sets its outcome:
// passed, failed, or aborted when `stopRequested` said so (between stages, and between the
// steps of a stage that allows it). `onStep` hears each step's result as soon as it and the
// steps before it are known.
void runCheck(const std::vector<Stage>& stages, Session& session, RunResult& run,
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
