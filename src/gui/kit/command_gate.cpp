#include "gui/kit/command_gate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "gui/kit/handler_guard.h"

namespace kit {

namespace {
constexpr std::chrono::microseconds kSpin{1000};
}  // namespace

CommandGate::CommandGate(QObject* parent) : QObject(parent) {}

CommandGate::~CommandGate() = default;

void CommandGate::enter(std::function<void()> command) {
    if (closed_) return;
    if (!waiting_) {
        guarded(command);
        return;
    }
    held_.push_back([this, command = std::move(command)] {
        QMetaObject::invokeMethod(
            this, [this, command] { enter(command); }, Qt::QueuedConnection);
    });
}

void CommandGate::holdTimer(QTimer* timer) { timer->installEventFilter(this); }

bool CommandGate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Timer || !waiting_) return false;
    auto* timer = static_cast<QTimer*>(watched);
    // A timer that fell due several times in one wait fires once after it, as it would
    // behind a busy window.
    if (std::find(heldTimers_.begin(), heldTimers_.end(), timer) == heldTimers_.end()) {
        heldTimers_.push_back(timer);
        held_.push_back([timer = QPointer<QTimer>(timer)] {
            // Posted under the timer's current id: a timer stopped (or started anew)
            // meanwhile takes no notice of it.
            if (timer && timer->isActive())
                QCoreApplication::postEvent(timer, new QTimerEvent(timer->timerId()));
        });
    }
    return true;
}

void CommandGate::waitFor(const std::function<void(std::function<void()> finish)>& start) {
    Q_ASSERT(!waiting_);  // no command starts while another waits
    waiting_ = true;
    // Shared with the other thread, which may finish before the wait begins.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    start([this, finished] {
        finished->store(true);
        // Any posted event wakes the event loop; the gate outlives every wait.
        QMetaObject::invokeMethod(
            this, [] {}, Qt::QueuedConnection);
    });
    // Most requests to a healthy board are done within a fraction of a millisecond; for
    // those, looking a few times is far cheaper than sleeping in the event loop and being
    // woken by the posted event. A millisecond is nothing against a repaint.
    const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
    while (!finished->load() && std::chrono::steady_clock::now() < spinUntil)
        std::this_thread::yield();
    // Not a nested QEventLoop: a quit of the application would end that early, with the
    // other thread still at work.
    while (!finished->load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        QEventLoop::ExcludeUserInputEvents);
    waiting_ = false;
    release();
}

void CommandGate::pause(std::chrono::milliseconds duration) {
    waitFor([this, duration](std::function<void()> finish) {
        QTimer::singleShot(duration, Qt::PreciseTimer, this, std::move(finish));
    });
}

void CommandGate::release() {
    heldTimers_.clear();
    auto held = std::move(held_);
    held_.clear();
    if (closed_) return;
    for (auto& postBack : held) postBack();
}

}  // namespace kit
