/*
 * Runs the stages of a check one after the other on a shared session, and adds up finished runs.
 * Each stage reports into a collector made for it, which puts the verdicts in step order and
 * passes them both to the listener and to the run. A failure in a gate stage turns the steps of
 * all later stages into skipped ones, while a stop request or a stage that leaves early ends the
 * run. The summary is worked out afterwards, from the runs and the session's counters.
 */
#include "check/run.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace check {

// A skipped step is enough to make this false. Only recorded steps count: `interrupted` is not
// looked at, so callers must check it separately.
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

namespace {

using Clock = std::chrono::steady_clock;

double inMs(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a stage's verdicts as they come and passes them on in the stage's order.
class StageVerdicts : public Verdicts {
  public:
    StageVerdicts(const Stage& stage, RunResult& run,
                  const std::function<void(const StepResult&)>& onStep,
                  const std::function<bool()>& stopRequested)
        : stage_(stage),
          run_(run),
          onStep_(onStep),
          stopRequested_(stopRequested),
          told_(std::size_t(stage.steps.size())),
          lastTold_(Clock::now()) {}

    void tell(std::size_t index, Verdict verdict) override {
        // An index outside the stage is ignored, and so is a second verdict for a step: the first
        // one stands.
        if (index >= told_.size() || told_[index]) return;
        const auto now = Clock::now();
        // A verdict without a time of its own gets the time since the previous one: told at 100 ms
        // and 250 ms, the second step took 150 ms.
        StepResult result{stage_.steps[int(index)],
                          verdict.passed ? Outcome::Passed : Outcome::Failed,
                          inMs(verdict.took ? *verdict.took : now - lastTold_), verdict.detail,
                          std::move(verdict.measurements)};
        lastTold_ = now;
        told_[index] = std::move(result);
        // A result waits until all steps before it are told. If step 1 is told before step 0,
        // nothing goes out at first; step 0 then releases both, in order.
        while (next_ < told_.size() && told_[next_]) {
            if (onStep_) onStep_(*told_[next_]);
            run_.steps.push_back(*told_[next_]);
            ++next_;
        }
    }

    bool stopRequested() const override { return stopRequested_ && stopRequested_(); }

    // True at once for a stage without steps.
    bool complete() const { return next_ == told_.size(); }
    // The first of its steps that failed, if any.
    QString firstFailure() const {
        // Searches in the order of the steps, not in the order they were told.
        for (const auto& result : told_)
            if (result && result->outcome == Outcome::Failed) return result->name;
        return {};
    }

  private:
    // These references belong to the caller, so the collector must not outlive the stage it was
    // made for.
    const Stage& stage_;
    RunResult& run_;
    const std::function<void(const StepResult&)>& onStep_;
    const std::function<bool()>& stopRequested_;
    // An empty entry is a step not told yet; everything before next_ has been passed on.
    std::vector<std::optional<StepResult>> told_;
    std::size_t next_ = 0;
    Clock::time_point lastTold_;
};

}  // namespace

RunResult runCheck(const std::vector<Stage>& stages, Session& session,
                   const std::function<void(const StepResult&)>& onStep,
                   const std::function<bool()>& stopRequested) {
    const auto start = Clock::now();
    RunResult run;
    QString blockedBy;
    for (const Stage& stage : stages) {
        if (stopRequested && stopRequested()) {
            run.interrupted = true;
            break;
        }
        // Later stages are not run, yet each of their steps is still recorded, which keeps step
        // positions the same from run to run. The report and the summary match steps by position.
        if (!blockedBy.isEmpty()) {
            for (const QString& name : stage.steps) {
                const StepResult skipped{name, Outcome::Skipped, 0,
                                         QStringLiteral("skipped: %1 failed").arg(blockedBy)};
                if (onStep) onStep(skipped);
                run.steps.push_back(skipped);
            }
            continue;
        }
        // Made anew for each stage, so the first step's time starts here and not at the end of the
        // stage before.
        StageVerdicts verdicts(stage, run, onStep, stopRequested);
        stage.run(session, verdicts);
        // A stage that left before its last step did so because it was told to stop.
        if (!verdicts.complete()) {
            run.interrupted = true;
            break;
        }
        // Reached only while nothing blocks, so a later gate that passes cannot clear an earlier
        // failure.
        if (stage.gate) blockedBy = verdicts.firstFailure();
    }
    run.ms = inMs(Clock::now() - start);
    return run;
}

Summary summarize(const std::vector<RunResult>& runs, const Counters& counters) {
    Summary s;
    s.runs = int(runs.size());
    for (const RunResult& run : runs) {
        if (run.passed()) ++s.passes;
        for (std::size_t i = 0; i < run.steps.size(); ++i) {
            // Grows the list when a run reaches a position for the first time, so a run that
            // stopped early does not hide the later steps of another.
            if (s.failuresPerStep.size() <= i) s.failuresPerStep.emplace_back(run.steps[i].name, 0);
            if (run.steps[i].outcome == Outcome::Failed) ++s.failuresPerStep[i].second;
        }
    }
    s.requests = counters.requests;
    s.timeouts = counters.timeouts;
    s.crcErrors = counters.crcErrors;
    s.exceptions = counters.exceptions;
    s.otherFailures = counters.otherFailures;
    // A copy, because sorting must leave the counters untouched.
    std::vector<double> times = counters.roundTripsMs;
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        s.haveResponseTimes = true;
        s.minMs = times.front();
        s.maxMs = times.back();
        const std::size_t mid = times.size() / 2;
        // An even number of times takes the mean of the middle two: 2, 4, 6, 9 gives mid = 2 and a
        // median of (4 + 6) / 2 = 5.
        s.medianMs = times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
    }
    return s;
}

}  // namespace check
