// A connection to the records, with the schema checked and brought up to date: the one
// place that knows how SQLite and PostgreSQL differ.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "records/record.h"
#include "records/server_wait.h"
#include "records/target.h"

namespace records {

// The schema this program writes. Each version adds to the one before; an older database
// is brought up to it when it is opened.
constexpr int kSchemaVersion = 3;

// How long a PostgreSQL server has to answer a writer's statements: a record's
// transaction, or the schema's check when the database opens. Far more than a healthy
// server on a line's network takes, far less than an operator would wait.
constexpr std::chrono::seconds kAnswerWithin{5};

struct TestAccess;
class Recorder;

// Loads the Qt database driver (its plugin) that `target` needs, on the calling thread,
// which must be the program's main thread, before any other thread opens that database. On
// Windows a process whose driver was first loaded on a thread of its own could not end: it
// hung in its exit.
void loadDriver(const Target& target);

class Database {
  public:
    // ReadExisting: reads a database that exists, made by this version; never writes to
    // it, never creates or upgrades one.
    enum class Mode { Write, ReadExisting };

    // Connects and checks the schema (creating or upgrading it in Write mode). A damaged
    // SQLite file is refused. Null with `error` set when that fails: the text never holds
    // a password. With `wait`, a PostgreSQL server is given its connect_timeout to accept
    // the connection and kAnswerWithin for each statement, and `wait` may end either from
    // another thread; `wait` must outlive the database.
    static std::unique_ptr<Database> open(const Target& target, Mode mode, QString* error,
                                          ServerWait* wait = nullptr);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // One run in one transaction. False with `error` set when it could not be written.
    // A run whose id is already there is not written again, and counts as written; a run
    // that ends replaces its "started" record. `id`: the run's row, 0 when it was there.
    bool write(const RunRecord& run, QString* error, qint64* id = nullptr);
    // Several runs in one transaction: all of them or none.
    bool writeAll(const std::vector<RunRecord>& runs, QString* error, qint64* lastId = nullptr);

    int schemaVersion() const { return version_; }
    // What the database is, whatever its address is spelled like (Write mode): the
    // identity that PostgreSQL's records keep, or the SQLite file's canonical path.
    const QString& identity() const { return identity_; }
    bool isPostgres() const { return target_.kind == Target::Kind::Postgres; }
    const Target& target() const { return target_; }
    QSqlDatabase connection() const;
    // Read as it stood: no station wrote to the SQLite file while it was read (when one
    // did, a reader reads it again).
    bool unchangedSinceOpen() const;

  private:
    // What only the tests reach (records::TestAccess, defined beside them), and the
    // recorder, which hands its own hook on.
    friend struct TestAccess;
    friend class Recorder;

    // Up to `version` only: how a database made by an older program looks.
    static std::unique_ptr<Database> openAtVersion(const Target& target, int version,
                                                   QString* error);
    // Runs inside each transaction that writes runs, when everything but the commit is
    // done: a test stops a write half way there.
    std::function<void()> beforeCommit;

    Database(Target target, QString name);
    bool connect(Mode mode, QString* error);
    bool readIdentity(QString* error);
    // A statement's failure as people read it: a server that did not answer says so.
    QString failureText(const QSqlError& e) const;
    bool bringUpTo(int version, Mode mode, QString* error);
    std::uint32_t changeCounter() const;  // SQLite's, in the file's header

    Target target_;
    QString name_;  // the Qt connection's name
    int version_ = 0;
    QString identity_;
    ServerWait* wait_ = nullptr;
    bool walAtOpen_ = false;
    std::uint32_t changeAtOpen_ = 0;
};

// A database error as people read it, never with the password in it.
QString safeText(const QString& text);

}  // namespace records
