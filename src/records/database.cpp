#include "records/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <atomic>

namespace records {

namespace {

// What marks a database as ours: a foreign one is never written to.
constexpr char kApplication[] = "relay-board-check records";
// Serialises the schema's creation among stations that start together on one server.
constexpr qint64 kSchemaLock = 0x72656c6179;  // "relay"

// Each version's statements; %ID% is the database's own form of a row number.
const QStringList& migration(int version) {
    static const QStringList v1{
        QStringLiteral("CREATE TABLE records_schema (name TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        QStringLiteral("INSERT INTO records_schema (name, value) VALUES ('application', '%1')")
            .arg(QLatin1String(kApplication)),
        QStringLiteral("INSERT INTO records_schema (name, value) VALUES ('version', '0')"),
        QStringLiteral(
            "CREATE TABLE runs (id %ID%, uuid TEXT NOT NULL UNIQUE, serial TEXT NOT NULL, "
            "station TEXT NOT NULL, operator TEXT NOT NULL, version TEXT NOT NULL, "
            "port TEXT NOT NULL, baud INTEGER NOT NULL, address INTEGER NOT NULL, "
            "loopback INTEGER NOT NULL, burn_in_run INTEGER NOT NULL, "
            "burn_in_runs INTEGER NOT NULL, started_utc TEXT NOT NULL, ended_utc TEXT NOT NULL, "
            "outcome TEXT NOT NULL, note TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX runs_started ON runs (started_utc)"),
        QStringLiteral("CREATE INDEX runs_serial ON runs (serial, started_utc)"),
        QStringLiteral("CREATE INDEX runs_station ON runs (station, started_utc)"),
        QStringLiteral(
            "CREATE TABLE steps (run_id BIGINT NOT NULL REFERENCES runs (id) ON DELETE CASCADE, "
            "position INTEGER NOT NULL, name TEXT NOT NULL, outcome TEXT NOT NULL, "
            "detail TEXT NOT NULL, ms DOUBLE PRECISION NOT NULL, rt_count INTEGER NOT NULL, "
            "rt_min DOUBLE PRECISION NOT NULL, rt_median DOUBLE PRECISION NOT NULL, "
            "rt_p95 DOUBLE PRECISION NOT NULL, rt_max DOUBLE PRECISION NOT NULL, "
            "PRIMARY KEY (run_id, position))"),
    };
    // Version 1 kept no measurements.
    static const QStringList v2{
        QStringLiteral(
            "CREATE TABLE measurements (run_id BIGINT NOT NULL, step_position INTEGER NOT NULL, "
            "position INTEGER NOT NULL, name TEXT NOT NULL, value DOUBLE PRECISION NOT NULL, "
            "unit TEXT NOT NULL, nominal DOUBLE PRECISION, low_limit DOUBLE PRECISION, "
            "high_limit DOUBLE PRECISION, PRIMARY KEY (run_id, step_position, position), "
            "FOREIGN KEY (run_id, step_position) REFERENCES steps (run_id, position) "
            "ON DELETE CASCADE)"),
        QStringLiteral("CREATE INDEX steps_outcome ON steps (outcome, name)"),
    };
    static const QStringList none;
    return version == 1 ? v1 : version == 2 ? v2 : none;
}

QVariant optional(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

bool looksLikeSqlite(const QString& file, QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(file, f.errorString());
        return false;
    }
    const QByteArray head = f.read(16);
    // An empty file is an empty database to SQLite, and nothing is lost by using it.
    if (head.isEmpty() || head == QByteArray("SQLite format 3\0", 16)) return true;
    *error =
        QStringLiteral("%1 is not a records database (not an SQLite file); it is left as it is")
            .arg(file);
    return false;
}

// The statements that write a run, prepared once for any number of runs.
class Inserts {
  public:
    explicit Inserts(const QSqlDatabase& db) : run_(db), step_(db), measurement_(db) {
        run_.prepare(QStringLiteral(
            "INSERT INTO runs (uuid, serial, station, operator, version, port, baud, address, "
            "loopback, burn_in_run, burn_in_runs, started_utc, ended_utc, outcome, note) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (uuid) DO NOTHING RETURNING id"));
        step_.prepare(QStringLiteral(
            "INSERT INTO steps (run_id, position, name, outcome, detail, ms, rt_count, rt_min, "
            "rt_median, rt_p95, rt_max) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        measurement_.prepare(QStringLiteral(
            "INSERT INTO measurements (run_id, step_position, position, name, value, unit, "
            "nominal, low_limit, high_limit) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }

    // The statement that failed, or null.
    const QSqlQuery* add(const RunRecord& run) {
        bind(run_, {run.uuid, run.serial, run.station, run.operatorName, run.version, run.port,
                    run.baud, run.address, int(run.loopback), run.burnInRun, run.burnInRuns,
                    timeText(run.startedUtc), timeText(run.endedUtc), outcomeText(run.outcome),
                    run.note});
        if (!run_.exec()) return &run_;
        // No row: kept already, a spooled run sent a second time.
        if (!run_.next()) return nullptr;
        const qint64 id = run_.value(0).toLongLong();
        run_.finish();
        for (std::size_t i = 0; i < run.steps.size(); ++i) {
            const StepRecord& s = run.steps[i];
            const RoundTrips& rt = s.roundTrips;
            bind(step_, {id, int(i), s.name, s.outcome, s.detail, s.ms, rt.count, rt.minMs,
                         rt.medianMs, rt.p95Ms, rt.maxMs});
            if (!step_.exec()) return &step_;
            for (std::size_t j = 0; j < s.measurements.size(); ++j) {
                const Measurement& m = s.measurements[j];
                bind(measurement_, {id, int(i), int(j), m.name, m.value, m.unit,
                                    optional(m.nominal), optional(m.low), optional(m.high)});
                if (!measurement_.exec()) return &measurement_;
            }
        }
        return nullptr;
    }

  private:
    static void bind(QSqlQuery& q, std::initializer_list<QVariant> values) {
        int k = 0;
        // An empty text is kept as one, never as NULL.
        for (const QVariant& v : values)
            q.bindValue(k++, v.typeId() == QMetaType::QString && v.toString().isNull()
                                 ? QVariant(QStringLiteral(""))
                                 : v);
    }

    QSqlQuery run_, step_, measurement_;
};

}  // namespace

QString safeText(const QString& text) {
    QString safe = text.trimmed();
    const QString password = qEnvironmentVariable("PGPASSWORD");
    if (!password.isEmpty()) safe.replace(password, QStringLiteral("***"));
    return safe;
}

Database::Database(Target target, QString name) : target_(std::move(target)), name_(name) {}

Database::~Database() {
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase Database::connection() const { return QSqlDatabase::database(name_, false); }

std::unique_ptr<Database> Database::open(const Target& target, Mode mode, QString* error) {
    static std::atomic<int> serial{0};
    std::unique_ptr<Database> db(
        new Database(target, QStringLiteral("records-%1").arg(serial.fetch_add(1))));
    if (!db->connect(mode, error) || !db->bringUpTo(kSchemaVersion, mode, error)) return nullptr;
    return db;
}

std::unique_ptr<Database> Database::openAtVersion(const Target& target, int version,
                                                  QString* error) {
    std::unique_ptr<Database> db(new Database(target, QStringLiteral("records-old")));
    if (!db->connect(Mode::Write, error) || !db->bringUpTo(version, Mode::Write, error))
        return nullptr;
    return db;
}

bool Database::connect(Mode mode, QString* error) {
    const bool sqlite = target_.kind == Target::Kind::SqliteFile;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error =
            sqlite ? QStringLiteral("Qt's SQLite driver is missing (Debian: libqt6sql6-sqlite)")
                   : QStringLiteral("Qt's PostgreSQL driver is missing (Debian: libqt6sql6-psql)");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name_);
    if (sqlite) {
        const QFileInfo file(target_.file);
        if (file.exists()) {
            if (!looksLikeSqlite(target_.file, error)) return false;
        } else if (mode == Mode::ReadExisting) {
            *error = QStringLiteral("%1: no records there").arg(target_.file);
            return false;
        } else if (target_.isDefault) {
            QDir().mkpath(file.absolutePath());
        }
        db.setDatabaseName(target_.file);
        // Stations sharing one file wait for each other's short writes.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db.setHostName(target_.host);
        db.setPort(target_.port);
        db.setDatabaseName(target_.database);
        if (!target_.user.isEmpty()) db.setUserName(target_.user);
        // No password here: libpq takes it from PGPASSWORD or ~/.pgpass by itself.
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!db.open()) {
        *error = QStringLiteral("%1: %2").arg(target_.display(), safeText(db.lastError().text()));
        return false;
    }
    return true;
}

bool Database::bringUpTo(int version, Mode mode, QString* error) {
    QSqlDatabase db = connection();
    const bool sqlite = !isPostgres();
    auto fail = [&](const QString& what, const QSqlError& e) {
        *error = QStringLiteral("%1: %2: %3").arg(target_.display(), what, safeText(e.text()));
        return false;
    };
    // Reads the version; -1 with `error` set for a database that is not ours.
    auto currentVersion = [&]() -> int {
        QStringList tables;
        QSqlQuery list(db);
        if (!list.exec(sqlite
                           ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")
                           : QStringLiteral("SELECT table_name FROM information_schema.tables "
                                            "WHERE table_schema = current_schema()")))
            return fail(QStringLiteral("damaged, or not a database"), list.lastError()), -1;
        while (list.next()) tables << list.value(0).toString();
        if (!tables.contains(QStringLiteral("records_schema"))) {
            if (tables.isEmpty()) return 0;
            *error = QStringLiteral(
                         "%1 holds tables of another program, not relay-board-check records; it "
                         "is left as it is")
                         .arg(target_.display());
            return -1;
        }
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT name, value FROM records_schema")))
            return fail(QStringLiteral("damaged"), q.lastError()), -1;
        QString application;
        int found = -1;
        while (q.next()) {
            if (q.value(0).toString() == QLatin1String("application"))
                application = q.value(1).toString();
            if (q.value(0).toString() == QLatin1String("version")) found = q.value(1).toInt();
        }
        if (application != QLatin1String(kApplication) || found < 0) {
            *error = QStringLiteral(
                         "%1 is not a records database of relay-board-check; it is "
                         "left as it is")
                         .arg(target_.display());
            return -1;
        }
        return found;
    };

    int current = currentVersion();
    if (current < 0) return false;
    if (current > kSchemaVersion) {
        *error = QStringLiteral(
                     "%1 was made by a newer relay-board-check (schema %2; this one "
                     "knows up to %3)")
                     .arg(target_.display())
                     .arg(current)
                     .arg(kSchemaVersion);
        return false;
    }
    QSqlQuery q(db);
    if (sqlite) {
        // Ours or empty: only now may the file be changed. WAL lets readers and one writer
        // work at once; the mode stays with the file.
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return fail(QStringLiteral("cannot be written"), q.lastError());
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    if (current >= version) {
        version_ = current;
        return true;
    }
    if (mode == Mode::ReadExisting && current == 0) {
        *error = QStringLiteral("%1: no records there").arg(target_.display());
        return false;
    }
    if (!q.exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")))
        return fail(QStringLiteral("cannot be written"), q.lastError());
    if (!sqlite) {
        q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        q.addBindValue(kSchemaLock);
        if (!q.exec()) return fail(QStringLiteral("cannot be locked"), q.lastError());
    }
    // Another station may have done it meanwhile.
    current = currentVersion();
    bool ok = current >= 0;
    for (int v = current + 1; ok && v <= version; ++v)
        for (QString statement : migration(v)) {
            statement.replace(QStringLiteral("%ID%"),
                              sqlite ? QStringLiteral("INTEGER PRIMARY KEY")
                                     : QStringLiteral("BIGSERIAL PRIMARY KEY"));
            if (!q.exec(statement)) {
                ok = fail(QStringLiteral("schema version %1 cannot be made").arg(v), q.lastError());
                break;
            }
        }
    if (ok && current < version) {
        q.prepare(QStringLiteral("UPDATE records_schema SET value = ? WHERE name = 'version'"));
        q.addBindValue(QString::number(version));
        ok = q.exec() || fail(QStringLiteral("cannot be written"), q.lastError());
    }
    if (ok && !q.exec(QStringLiteral("COMMIT")))
        ok = fail(QStringLiteral("cannot be written"), q.lastError());
    if (!ok) {
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    version_ = std::max(current, version);
    return true;
}

bool Database::write(const RunRecord& run, QString* error,
                     const std::function<void()>& beforeCommit) {
    return writeAll({run}, error, beforeCommit);
}

bool Database::writeAll(const std::vector<RunRecord>& runs, QString* error,
                        const std::function<void()>& beforeCommit) {
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    auto fail = [&](const QSqlQuery& failed) {
        *error = QStringLiteral("%1: cannot be written: %2")
                     .arg(target_.display(), safeText(failed.lastError().text()));
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!q.exec(isPostgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return fail(q);
    Inserts inserts(db);
    for (const RunRecord& run : runs)
        if (const QSqlQuery* failed = inserts.add(run)) return fail(*failed);
    if (beforeCommit) beforeCommit();
    if (!q.exec(QStringLiteral("COMMIT"))) return fail(q);
    return true;
}

}  // namespace records
