// The longest time the event loop of this thread went without turning: a 10 ms timer's
// largest gap between two ticks, less the 10 ms it should take.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace guitest {

class StallMeter {
  public:
    StallMeter() {
        beat_.setTimerType(Qt::PreciseTimer);
        beat_.setInterval(kBeatMs);
        QObject::connect(&beat_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longestNs_ = 0;
        clock_.start();
        last_ = 0;
        beat_.start();
    }
    // Stops, counting the time since the last tick as a gap too.
    double stopMs() {
        tick();
        beat_.stop();
        return std::max(0.0, double(longestNs_) / 1e6 - kBeatMs);
    }

  private:
    static constexpr int kBeatMs = 10;
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longestNs_ = std::max(longestNs_, now - last_);
        last_ = now;
    }
    QTimer beat_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longestNs_ = 0;
};

}  // namespace guitest
