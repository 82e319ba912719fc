/*
 * Turns each start for a relay box into one later timeout signal naming that box, unless it is
 * cancelled or started again first; timers stay in the map for reuse.
 */
#include "gui/mode_timer.h"

#include <QTimer>

#include "gui/kit/command_gate.h"

void ModeTimer::start(kit::CheckBox* box, int intervalMs) {
    // A box not yet in the map gets a null entry here, filled through this reference.
    QTimer*& timer = timers_[box];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        gate_.holdTimer(timer);
        connect(timer, &QTimer::timeout, this, [this, box] { emit timeout(box); });
    }
    timer->start(intervalMs);
}

void ModeTimer::cancel(kit::CheckBox* box) {
    if (auto it = timers_.find(box); it != timers_.end()) it->second->stop();
}

void ModeTimer::cancelAll() {
    for (auto& entry : timers_) entry.second->stop();
}

bool ModeTimer::isPending(const kit::CheckBox* box) const {
    const auto it = timers_.find(box);
    return it != timers_.end() && it->second->isActive();
}

bool ModeTimer::isActive() const {
    for (const auto& entry : timers_)
        if (entry.second->isActive()) return true;
    return false;
}
