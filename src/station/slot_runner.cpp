/*
 * Carries one board's check from start() through the slot's thread and back. run() opens the port,
 * drives the engine, and hands records to the keeper directly, while signals and busy_ return
 * through queued calls to this object's thread. stop() reaches the engine through current_, which
 * the mutex guards.
 */
#include "station/slot_runner.h"

#include "check/recording.h"
#include "station/record_keeper.h"

namespace station {

SlotRunner::SlotRunner(const QString& name, RecordKeeper& records, QObject* parent)
    : QObject(parent), records_(records), thread_(name) {}

// thread_ is declared last and so destroyed first, while the mutex and current_ that run() uses
// still exist.
SlotRunner::~SlotRunner() { stop(); }

void SlotRunner::start(Job job) {
    busy_ = true;
    {
        const std::lock_guard lock(mutex_);
        // Cleared before the job is posted, so a stop that follows start() at once is not lost:
        // run() finds it set.
        stopAsked_ = false;
    }
    thread_.post([this, job = std::move(job)] { run(job); });
}

void SlotRunner::stop() {
    const std::lock_guard lock(mutex_);
    stopAsked_ = true;
    if (current_) current_->requestStop();
}

void SlotRunner::run(const Job& job) {
    const check::CheckSettings settings{job.options.address, job.options.baud,
                                        job.options.loopback};
    check::BoardCheck engine(job.device, settings, job.options.echo);
    check::Recording recording(job.options, job.device, job.serial,
                               [this](const records::RunRecord& r) { records_.keep(r); });
    const auto tell = [this](auto&& call) {
        QMetaObject::invokeMethod(this, std::forward<decltype(call)>(call), Qt::QueuedConnection);
    };
    if (const QString why = engine.open(); !why.isEmpty()) {
        recording.couldNotRun(why);
        // Everything is captured by value, since run() and its locals may be gone when the queued
        // call is carried out.
        tell([this, run = recording.runs().back(), why] {
            busy_ = false;
            emit ended(run, why);
        });
        return;
    }
    {
        // A stop asked for before the engine existed ends its run at the first step.
        const std::lock_guard lock(mutex_);
        current_ = &engine;
        if (stopAsked_) engine.requestStop();
    }
    const int count = int(engine.stepNames().size());
    tell([this, count] { emit opened(count); });
    check::RunResult run = recording.runStarting(engine.session());
    int index = 0;
    engine.run(run, [&](const check::StepResult& step) {
        recording.stepDone(engine.session());
        tell([this, i = index++, count, name = step.name,
              failed = step.outcome == check::Outcome::Failed] {
            emit stepDone(i, count, name, failed);
        });
    });
    recording.runEnded(run, engine.lineEchoes());
    {
        const std::lock_guard lock(mutex_);
        // The engine is a local of this method, so stop() must lose the pointer before it is
        // destroyed.
        current_ = nullptr;
    }
    tell([this, run] {
        busy_ = false;
        emit ended(run, QString());
    });
}

}  // namespace station
