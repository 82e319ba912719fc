#include "check/run.h"

#include <algorithm>
#include <chrono>

namespace check {

bool RunResult::passed() const {
    return std::all_of(steps.begin(), steps.end(),
                       [](const StepResult& r) { return r.outcome == Outcome::Passed; });
}

QStringList RunResult::failedSteps() const {
    QStringList names;
    for (const StepResult& r : steps)
        if (r.outcome == Outcome::Failed) names << r.name;
    return names;
}

RunResult runCheck(const std::vector<Step>& steps, Session& session,
                   const std::function<void(const StepResult&)>& onStep,
                   const std::function<bool()>& stopRequested) {
    RunResult run;
    QString blockedBy;
    for (const Step& step : steps) {
        if (stopRequested && stopRequested()) {
            run.interrupted = true;
            return run;
        }
        StepResult result{step.name, Outcome::Skipped, 0, {}};
        if (!blockedBy.isEmpty()) {
            result.detail = QStringLiteral("skipped: %1 failed").arg(blockedBy);
        } else {
            const auto start = std::chrono::steady_clock::now();
            const Verdict verdict = step.run(session);
            result.ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            result.outcome = verdict.passed ? Outcome::Passed : Outcome::Failed;
            result.detail = verdict.detail;
            result.measurements = verdict.measurements;
            if (!verdict.passed && step.gate) blockedBy = step.name;
        }
        if (onStep) onStep(result);
        run.steps.push_back(result);
    }
    return run;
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
    std::vector<double> times = counters.roundTripsMs;
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        s.haveResponseTimes = true;
        s.minMs = times.front();
        s.maxMs = times.back();
        const std::size_t mid = times.size() / 2;
        s.medianMs = times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
    }
    return s;
}

}  // namespace check
