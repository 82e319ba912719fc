// The database a records suite runs against, as a fixture: an SQLite file in the test's
// folder, or a database of the test's own on the PostgreSQL server that the suite starts.
// The suite's body reads the same with either.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <memory>

#include "postgres_server.h"
#include "records_test_support.h"

namespace recordstest {

class Backend {
  public:
    enum class Kind { Sqlite, Postgres };
    explicit Backend(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    bool isPostgres() const { return kind_ == Kind::Postgres; }

    // Once for the suite: false, with why(), when the backend cannot be had here.
    bool start() {
        if (!isPostgres()) return true;
        server_ = std::make_unique<PostgresServer>();
        return server_->start();
    }
    QString why() const { return server_ ? server_->why() : QString(); }
    PostgresServer& server() { return *server_; }

    // A database of the test's own, that nothing has written to: its --db.
    QString newDatabase(const QTemporaryDir& dir) {
        return isPostgres() ? server_->newDatabase() : dir.filePath("checks.sqlite");
    }
    // A database that cannot be reached: a folder that does not exist, or a port that
    // nothing listens at on this machine.
    QString unreachable(const QTemporaryDir& dir) const {
        return isPostgres() ? QStringLiteral("postgresql://tester@127.0.0.1:1/checks")
                            : dir.filePath("no-such-folder/checks.sqlite");
    }

    // The programs' environment: their own data folder (default records, spool) and home
    // (~/.pgpass), and the server's password unless another is given.
    QProcessEnvironment env(const QTemporaryDir& dir, const QString& password = kPgPassword) const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_DATA_HOME", dir.filePath("data"));
        e.insert("HOME", dir.path());
        e.remove("PGPASSWORD");
        if (isPostgres() && !password.isEmpty()) e.insert("PGPASSWORD", password);
        return e;
    }

    // One figure read through the records' own reader, -1 when they cannot be read.
    long long scalar(const QString& db, const QString& sql) const {
        const Password with(isPostgres());
        return recordstest::scalar(target(db), sql);
    }

    // Each value of the query's first column, as text, read through the records' reader.
    QStringList column(const QString& db, const QString& sql) const {
        const Password with(isPostgres());
        QString error;
        auto reader =
            records::Database::open(target(db), records::Database::Mode::ReadExisting, &error);
        if (!reader) return {error};
        QStringList values;
        QSqlQuery q(reader->connection());
        q.exec(sql);
        while (q.next()) values << q.value(0).toString();
        return values;
    }

    // A statement on the database without the records' checks: its first value, 0 when
    // it gives none, -1 when it fails. For fixtures the records would refuse to make.
    long long direct(const QString& db, const QString& sql) const {
        long long value = -1;
        {
            const records::Target t = target(db);
            QSqlDatabase other = QSqlDatabase::addDatabase(
                isPostgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), "direct");
            if (isPostgres()) {
                other.setHostName(t.host);
                other.setPort(t.port);
                other.setUserName(t.user);
                other.setPassword(kPgPassword);
                other.setDatabaseName(t.database);
            } else {
                other.setDatabaseName(t.file);
            }
            if (other.open()) {
                QSqlQuery q(other);
                if (q.exec(sql)) value = q.next() ? q.value(0).toLongLong() : 0;
            }
        }
        QSqlDatabase::removeDatabase("direct");
        return value;
    }

    // The tables in the database, of whichever program.
    QString tablesQuery() const {
        return isPostgres() ? QStringLiteral(
                                  "SELECT COUNT(*) FROM information_schema.tables "
                                  "WHERE table_schema = current_schema()")
                            : QStringLiteral(
                                  "SELECT COUNT(*) FROM sqlite_master WHERE type = "
                                  "'table'");
    }

    // The test's own process reads the server with the right password, and only while it
    // does: the programs it starts get theirs from env().
    class Password {
      public:
        explicit Password(bool needed) : needed_(needed) {
            if (needed_) qputenv("PGPASSWORD", kPgPassword.toUtf8());
        }
        ~Password() {
            if (needed_) qunsetenv("PGPASSWORD");
        }
        Password(const Password&) = delete;
        Password& operator=(const Password&) = delete;

      private:
        bool needed_;
    };

  private:
    Kind kind_;
    std::unique_ptr<PostgresServer> server_;
};

}  // namespace recordstest
