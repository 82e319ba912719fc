#include "check/run.h"

#include <chrono>

#include "records/stats.h"

namespace check {

void runCheck(const std::vector<Step>& steps, Session& session, RunResult& run,
              const std::function<void(const StepResult&)>& onStep,
              const std::function<bool()>& stopRequested) {
    QString blockedBy;
    for (const Step& step : steps) {
        if (stopRequested && stopRequested()) {
            run.outcome = records::Outcome::Aborted;
            run.note = QStringLiteral("stopped after %1 step(s)").arg(run.steps.size());
            return;
        }
        StepResult result{step.name, Outcome::Skipped, 0, {}};
        if (!blockedBy.isEmpty()) {
            result.detail = QStringLiteral("skipped: %1 failed").arg(blockedBy);
        } else {
            const auto start = std::chrono::steady_clock::now();
            Verdict verdict = step.run(session);
            result.ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            result.outcome = verdict.passed ? Outcome::Passed : Outcome::Failed;
            result.detail = verdict.detail;
            result.measurements = std::move(verdict.measurements);
            if (!verdict.passed && step.gate) blockedBy = step.name;
        }
        if (onStep) onStep(result);
        run.steps.push_back(std::move(result));
    }
    run.outcome = run.everyStepPassed() ? records::Outcome::Passed : records::Outcome::Failed;
}

Summary summarize(const std::vector<RunResult>& runs, const Counters& counters) {
    Summary s;
    s.runs = int(runs.size());
    for (const RunResult& run : runs) {
        if (run.passed()) ++s.passes;
        for (std::size_t i = 0; i < run.steps.size(); ++i) {
            if (s.failuresPerStep.size() <= i) s.failuresPerStep.emplace_back(run.steps[i].name, 0);
            if (run.steps[i].outcome == Outcome::Failed) ++s.failuresPerStep[i].second;
        }
    }
    s.requests = counters.requests;
    s.timeouts = counters.timeouts;
    s.crcErrors = counters.crcErrors;
    s.exceptions = counters.exceptions;
    s.otherFailures = counters.otherFailures;
    const records::Spread times = records::Spread::of(counters.roundTripsMs);
    s.haveResponseTimes = times.count > 0;
    s.minMs = times.min;
    s.medianMs = times.median;
    s.maxMs = times.max;
    return s;
}

}  // namespace check
