// What the board's suites share besides the common support: a libmodbus master with
// RAII, and a recorder of the board's event lines.
#pragma once

#include <modbus.h>

#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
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

// Collects the board's event lines; the sink runs on the board's serving thread.
class EventLog {
  public:
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_ << QString::fromStdString(line);
        };
    }
    bool contains(const QString& line) const {
        std::lock_guard lock(mutex_);
        return lines_.contains(line);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    QStringList lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    QStringList lines_;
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
