#include "records/server_wait.h"

#include <QByteArray>
#include <QLibrary>
#include <QSqlDriver>
#include <QStringList>
#include <cerrno>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

#include "records/database.h"

namespace records {

namespace {

// libpq, as Qt's PostgreSQL driver has already loaded it: the program needs a few of its
// calls that Qt does not offer (a connection made without blocking, a connection's socket),
// and takes them from the same library rather than linking a second copy.
struct PqConn;
struct Libpq {
    using ConnectStart = PqConn* (*)(const char* const*, const char* const*, int);
    using Poll = int (*)(PqConn*);
    using Status = int (*)(const PqConn*);
    using Socket = int (*)(const PqConn*);
    using Message = char* (*)(const PqConn*);
    using Finish = void (*)(PqConn*);
    ConnectStart connectStart = nullptr;
    Poll connectPoll = nullptr;
    Status status = nullptr;
    Socket socket = nullptr;
    Message errorMessage = nullptr;
    Finish finish = nullptr;

    // libpq's values, fixed by its interface.
    static constexpr int kConnectionBad = 1;
    enum Polling { kFailed = 0, kReading = 1, kWriting = 2, kOk = 3 };

    bool usable() const {
        return connectStart && connectPoll && status && socket && errorMessage && finish;
    }

    static const Libpq& get() {
        static const Libpq pq = [] {
#ifdef Q_OS_WIN
            QLibrary lib(QStringLiteral("libpq"));
#else
            QLibrary lib(QStringLiteral("pq"), 5);
#endif
            Libpq p;
            if (!lib.load()) return p;
            p.connectStart = reinterpret_cast<ConnectStart>(lib.resolve("PQconnectStartParams"));
            p.connectPoll = reinterpret_cast<Poll>(lib.resolve("PQconnectPoll"));
            p.status = reinterpret_cast<Status>(lib.resolve("PQstatus"));
            p.socket = reinterpret_cast<Socket>(lib.resolve("PQsocket"));
            p.errorMessage = reinterpret_cast<Message>(lib.resolve("PQerrorMessage"));
            p.finish = reinterpret_cast<Finish>(lib.resolve("PQfinish"));
            return p;
        }();
        return pq;
    }
};

// The connection's socket, as libpq holds it; -1 when there is none.
qintptr socketOf(const QSqlDatabase& connection) {
    const QVariant handle = connection.driver() ? connection.driver()->handle() : QVariant();
    // Qt names the type by libpq's typedef or by the struct behind it.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return -1;
    const Libpq& pq = Libpq::get();
    if (!pq.socket) return -1;
    return pq.socket(*static_cast<PqConn* const*>(handle.constData()));
}

void shutSocket(qintptr socket) {
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(socket), SD_BOTH);
#else
    ::shutdown(int(socket), SHUT_RDWR);
#endif
}

enum class Ready { Yes, NotYet, Failed };

// Waits at most `ms` for the socket to be ready as libpq asked: libpq's next step may be
// taken only then.
Ready waitOn(int socket, bool forWriting, int ms) {
#ifdef Q_OS_WIN
    WSAPOLLFD p{SOCKET(socket), short(forWriting ? POLLWRNORM : POLLRDNORM), 0};
    const int n = WSAPoll(&p, 1, ms);
#else
    pollfd p{socket, short(forWriting ? POLLOUT : POLLIN), 0};
    const int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) return Ready::NotYet;
#endif
    return n < 0 ? Ready::Failed : n == 0 ? Ready::NotYet : Ready::Yes;
}

}  // namespace

ServerWait::~ServerWait() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        changed_.notify_all();
    }
    if (watchdog_.joinable()) watchdog_.join();
}

void ServerWait::attach(const QSqlDatabase& connection) {
    const std::lock_guard lock(mutex_);
    socket_ = socketOf(connection);
    if (givenUp_) shutLocked();
}

void ServerWait::detach() {
    const std::lock_guard lock(mutex_);
    socket_ = -1;
}

void ServerWait::arm(std::chrono::milliseconds bound) {
    const std::lock_guard lock(mutex_);
    expired_ = false;
    if (socket_ < 0) return;
    deadline_ = std::chrono::steady_clock::now() + bound;
    if (!watchdog_.joinable()) watchdog_ = std::thread([this] { watch(); });
    changed_.notify_all();
}

void ServerWait::disarm() {
    const std::lock_guard lock(mutex_);
    deadline_.reset();
    changed_.notify_all();
}

bool ServerWait::expired() const {
    const std::lock_guard lock(mutex_);
    return expired_;
}

void ServerWait::giveUp() {
    const std::lock_guard lock(mutex_);
    givenUp_ = true;
    shutLocked();
    changed_.notify_all();
}

bool ServerWait::givenUp() const {
    const std::lock_guard lock(mutex_);
    return givenUp_;
}

void ServerWait::watch() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (!deadline_) {
            changed_.wait(lock);
            continue;
        }
        const auto deadline = *deadline_;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && deadline_ &&
            *deadline_ == deadline) {
            expired_ = true;
            deadline_.reset();
            shutLocked();
        }
    }
}

void ServerWait::shutLocked() {
    // The socket stays libpq's to close: shut, it only fails every wait on it from now on.
    if (socket_ >= 0) shutSocket(socket_);
}

bool serverAnswers(const Target& target, std::chrono::seconds timeout, const ServerWait& wait,
                   QString* error) {
    const Libpq& pq = Libpq::get();
    // Without the calls, Qt's own connection and its time-out are all there is.
    if (!pq.usable()) return true;
    std::vector<QByteArray> keys{"host", "port", "dbname"};
    std::vector<QByteArray> values{target.host.toUtf8(), QByteArray::number(target.port),
                                   target.database.toUtf8()};
    if (!target.user.isEmpty()) {
        keys.push_back("user");
        values.push_back(target.user.toUtf8());
    }
    // Only settings that parseTarget checked are here.
    for (const QString& setting : target.settings.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        keys.push_back(setting.section(QLatin1Char('='), 0, 0).toUtf8());
        values.push_back(setting.section(QLatin1Char('='), 1).toUtf8());
    }
    std::vector<const char*> k, v;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    const std::unique_ptr<PqConn, Libpq::Finish> conn(pq.connectStart(k.data(), v.data(), 0),
                                                      pq.finish);
    auto failed = [&](const QString& why) {
        *error = QStringLiteral("%1: %2").arg(target.display(), safeText(why));
        return false;
    };
    if (!conn) return failed(QStringLiteral("out of memory"));
    if (pq.status(conn.get()) == Libpq::kConnectionBad)
        return failed(QString::fromLocal8Bit(pq.errorMessage(conn.get())));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A short slice, so that a writer told to give up does so at once.
    constexpr int kSliceMs = 50;
    int polling = Libpq::kWriting;
    while (polling != Libpq::kOk) {
        if (polling == Libpq::kFailed)
            return failed(QString::fromLocal8Bit(pq.errorMessage(conn.get())));
        if (wait.givenUp()) return failed(QStringLiteral("no answer yet when the check ended"));
        if (std::chrono::steady_clock::now() >= deadline)
            return failed(
                QStringLiteral("no answer within %1 s (connect_timeout)").arg(timeout.count()));
        const Ready ready = waitOn(pq.socket(conn.get()), polling == Libpq::kWriting, kSliceMs);
        if (ready == Ready::Failed) return failed(QStringLiteral("the connection failed"));
        if (ready == Ready::Yes) polling = pq.connectPoll(conn.get());
    }
    return true;
}

}  // namespace records
