// What keeps a PostgreSQL server that stops answering from holding a writer up. A frozen
// host or a stopped server process keeps its connections: the kernel still accepts and
// acknowledges, so that neither libpq's keep-alives nor the server's own statement_timeout
// ever fire. The bound is therefore kept on this side: a connection is first tried without
// blocking, and given up at its time-out or on request; a statement that outlasts its bound
// has its connection's socket shut, which ends libpq's wait at once.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "records/target.h"

namespace records {

// One writer's waits on its server: the socket of the connection in use, a watchdog over
// each statement, and a way to give up from another thread. Thread-safe.
class ServerWait {
  public:
    ServerWait() = default;
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

    // The connection that the writer's statements wait on; none for SQLite.
    void attach(const QSqlDatabase& connection);
    void detach();

    // Statements from now on must be answered within `bound`, or their socket is shut.
    void arm(std::chrono::milliseconds bound);
    void disarm();
    // The last armed bound ran out.
    bool expired() const;

    // From another thread: every wait ends now and none begins again.
    void giveUp();
    bool givenUp() const;

  private:
    void watch();
    void shutLocked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    qintptr socket_ = -1;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool expired_ = false;
    bool givenUp_ = false;
    bool ending_ = false;
    std::thread watchdog_;  // started with the first armed bound
};

// Whether the server of `target` accepts a connection within `timeout` (the address's
// connect_timeout), tried without blocking, so that `wait` may give up at any moment.
// False with `error` set (without a password) when it does not.
bool serverAnswers(const Target& target, std::chrono::seconds timeout, const ServerWait& wait,
                   QString* error);

}  // namespace records
