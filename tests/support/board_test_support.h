// What the board's suites share besides the common support: a libmodbus master with
// RAII, a recorder of the board's event lines, and a stop sent to a program from the
// board's own thread.
#pragma once

#include <modbus.h>
#include <signal.h>

#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "vboard/virtual_board.h"

namespace boardtest {

using testsupport::PrivateRuntimeDir;
using testsupport::setResponseTimeout;

struct ModbusDeleter {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using Modbus = std::unique_ptr<modbus_t, ModbusDeleter>;

// A master on `port` at 9600 8N1, as the program opens its link; null on failure.
inline Modbus connectMaster(const std::string& port, int slave) {
    Modbus ctx(modbus_new_rtu(port.c_str(), 9600, 'N', 8, 1));
    if (!ctx || modbus_set_slave(ctx.get(), slave) != 0 || modbus_connect(ctx.get()) != 0)
        return {};
    return ctx;
}

// Collects the board's event lines, each with the time it came; the sink runs on the
// board's serving thread, right after the change, so a line's time is the change's
// (never earlier) however late the test looks.
class EventLog {
  public:
    using Clock = std::chrono::steady_clock;

    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) {
            const auto now = Clock::now();
            std::lock_guard lock(mutex_);
            lines_ << QString::fromStdString(line);
            times_.push_back(now);
        };
    }
    bool contains(const QString& line) const {
        std::lock_guard lock(mutex_);
        return lines_.contains(line);
    }
    // When `line` first came; nothing while it has not.
    std::optional<Clock::time_point> timeOf(const QString& line) const {
        std::lock_guard lock(mutex_);
        const qsizetype at = lines_.indexOf(line);
        if (at < 0) return std::nullopt;
        return times_[static_cast<std::size_t>(at)];
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
        times_.clear();
    }
    QStringList lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    QStringList lines_;
    std::vector<Clock::time_point> times_;
};

// Sends SIGTERM to the program `pid` once, from the board's serving thread, at the first
// change on the board after which `when` holds. Where the program is stopped then depends
// on what reached the board, not on when a busy test happened to look. `when` runs on the
// serving thread and may read the board, never wait. Replaces the board's event sink.
class StopOnBoard {
  public:
    StopOnBoard(vboard::VirtualBoard& board, qint64 pid, std::function<bool()> when)
        : board_(board), state_(std::make_shared<State>()) {
        state_->when = std::move(when);
        board_.setEventSink([state = state_, pid](const std::string&) {
            if (state->sent || !state->when()) return;
            state->sent = true;
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        });
    }
    ~StopOnBoard() { board_.setEventSink(nullptr); }
    StopOnBoard(const StopOnBoard&) = delete;
    StopOnBoard& operator=(const StopOnBoard&) = delete;

    bool sent() const { return state_->sent; }

  private:
    // Shared with the sink, which the serving thread may still hold a moment after this
    // object is gone.
    struct State {
        std::function<bool()> when;
        std::atomic<bool> sent{false};
    };
    vboard::VirtualBoard& board_;
    std::shared_ptr<State> state_;
};

// The board's journal as text, one token per frame: "01:05:0002=1" is slave 1, Write Single
// Coil, coil 2, on; "01:0F:0000=0,0,0,0,0,0,0,0" writes every coil off.
inline QString wireText(const std::vector<vboard::Frame>& journal) {
    QStringList tokens;
    for (const vboard::Frame& f : journal) {
        QStringList values;
        for (auto v : f.values) values << QString::number(v);
        tokens << QStringLiteral("%1:%2:%3=%4")
                      .arg(f.slave, 2, 16, QChar('0'))
                      .arg(f.function, 2, 16, QChar('0'))
                      .arg(f.address, 4, 16, QChar('0'))
                      .arg(values.join(','))
                      .toUpper();
    }
    return tokens.join(' ');
}

}  // namespace boardtest
