// What every suite, benchmark and the soak share, whatever they drive: a runtime
// directory of their own, frames as hex text, and a master's response time-out.
#pragma once

#include <modbus.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vboard/virtual_board.h"

namespace testsupport {

// How long past its due time something timed (a relay's return, a late reply) is waited
// for before it is taken as never coming. Only a guard against a hang, so wide that a
// loaded machine never reaches it; what shows the timing is a lower bound.
constexpr int kLongPastDueMs = 5000;

// Programs run in parallel: each gets its own XDG_RUNTIME_DIR, set before anything asks
// QStandardPaths, so that their boards never meet in one port directory.
class PrivateRuntimeDir {
  public:
    PrivateRuntimeDir() {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    }
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
};

// "01 05 00 02", as the window and the journal show frames.
inline QString hex(const std::vector<std::uint8_t>& bytes) {
    QStringList parts;
    for (std::uint8_t b : bytes)
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

// Whether the board's reply to `frame` has gone out, its last byte written.
inline bool replied(const vboard::Frame& frame) {
    return frame.replied != std::chrono::steady_clock::time_point{};
}

// Every frame the board has received, oldest first.
inline QStringList journalHex(const vboard::VirtualBoard& board) {
    QStringList frames;
    for (const vboard::Frame& f : board.journal()) frames << hex(f.bytes);
    return frames;
}

// How many descriptors of this process are open on `path`: whether a link still holds a
// board's pseudo-terminal (VirtualBoard::ttyPath), seen from the system's side.
inline int descriptorsOn(const std::string& path) {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        count += fd.symLinkTarget() == QString::fromStdString(path);
    return count;
}

inline void setResponseTimeout(modbus_t* ctx, int ms) {
    modbus_set_response_timeout(ctx, static_cast<uint32_t>(ms / 1000),
                                static_cast<uint32_t>(ms % 1000) * 1000);
}

}  // namespace testsupport
