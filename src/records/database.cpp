#include "records/database.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <cstdint>

namespace records {

namespace {

// What marks a database as ours: a foreign one is never written to.
constexpr char kApplication[] = "relay-board-check records";
// Serialises the schema's creation among stations that start together on one server.
constexpr qint64 kSchemaLock = 0x72656c6179;  // "relay"

// Each version's statements; %ID% is the database's own form of a row number.
const QStringList& migration(int version, bool sqlite) {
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
    // Version 3: a burn-in's runs share a session; a run names its fixture and the version
    // of its steps and limits; a measurement may have no value ("did not return"); the
    // database has an identity of its own, whatever its address is spelled like. A run
    // that reached a board and failed is a failure, whatever its cause: the silent boards
    // and echoing lines that version 2 kept as line problems become failures.
    static const QStringList v3common{
        QStringLiteral("ALTER TABLE runs ADD COLUMN session TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE runs ADD COLUMN fixture TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE runs ADD COLUMN steps_version TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("UPDATE runs SET session = uuid"),
        QStringLiteral("CREATE INDEX runs_session ON runs (session)"),
        QStringLiteral("UPDATE runs SET outcome = 'failed' WHERE outcome = 'line problem' AND "
                       "EXISTS (SELECT 1 FROM steps s WHERE s.run_id = runs.id)"),
        QStringLiteral(
            "INSERT INTO records_schema (name, value) VALUES ('identity', '%IDENTITY%')"),
    };
    static const QStringList v3sqlite =
        v3common +
        QStringList{
            // SQLite cannot drop a NOT NULL: the table is made again.
            QStringLiteral(
                "CREATE TABLE measurements_v3 (run_id BIGINT NOT NULL, step_position INTEGER NOT "
                "NULL, position INTEGER NOT NULL, name TEXT NOT NULL, value DOUBLE PRECISION, "
                "unit TEXT NOT NULL, nominal DOUBLE PRECISION, low_limit DOUBLE PRECISION, "
                "high_limit DOUBLE PRECISION, missing TEXT NOT NULL DEFAULT '', "
                "PRIMARY KEY (run_id, step_position, position), "
                "FOREIGN KEY (run_id, step_position) REFERENCES steps (run_id, position) "
                "ON DELETE CASCADE)"),
            QStringLiteral(
                "INSERT INTO measurements_v3 SELECT run_id, step_position, position, name, "
                "value, unit, nominal, low_limit, high_limit, '' FROM measurements"),
            QStringLiteral("DROP TABLE measurements"),
            QStringLiteral("ALTER TABLE measurements_v3 RENAME TO measurements"),
        };
    static const QStringList v3postgres =
        v3common +
        QStringList{
            QStringLiteral("ALTER TABLE measurements ALTER COLUMN value DROP NOT NULL"),
            QStringLiteral("ALTER TABLE measurements ADD COLUMN missing TEXT NOT NULL DEFAULT ''"),
        };
    static const QStringList none;
    switch (version) {
        case 1:
            return v1;
        case 2:
            return v2;
        case 3:
            return sqlite ? v3sqlite : v3postgres;
    }
    return none;
}

QVariant optional(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

std::uint32_t bigEndian(const QByteArray& bytes, int at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

// The file's first 100 bytes, SQLite's header: what it is, and whether it is whole. A
// copy cut short, or a file written over, is refused before SQLite writes a page to it;
// the header alone is read, so that this stays cheap on a file of any size.
bool soundSqliteFile(const QString& file, QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(file, f.errorString());
        return false;
    }
    const QByteArray head = f.read(100);
    // An empty file is an empty database to SQLite, and nothing is lost by using it.
    if (head.isEmpty()) return true;
    if (!head.startsWith(QByteArray("SQLite format 3\0", 16))) {
        *error =
            QStringLiteral("%1 is not a records database (not an SQLite file); it is left as it is")
                .arg(file);
        return false;
    }
    const std::uint32_t pageSize = head.size() < 100             ? 0
                                   : bigEndian(head, 16, 2) == 1 ? 65536
                                                                 : bigEndian(head, 16, 2);
    const qint64 size = f.size();
    // The page count in the header holds when the change counter beside it says so.
    const bool countValid = head.size() == 100 && bigEndian(head, 24, 4) == bigEndian(head, 92, 4);
    const qint64 pages = countValid ? qint64(bigEndian(head, 28, 4)) : 0;
    const bool pageSizeValid = pageSize >= 512 && (pageSize & (pageSize - 1)) == 0;
    if (!pageSizeValid || size % pageSize != 0 || size < pages * pageSize) {
        *error =
            QStringLiteral(
                "%1 is damaged (cut short or written over: %2 bytes, %3); it is left as it "
                "is")
                .arg(file)
                .arg(size)
                .arg(pageSizeValid
                         ? QStringLiteral("%1 pages of %2 bytes expected").arg(pages).arg(pageSize)
                         : QStringLiteral("no valid page size"));
        return false;
    }
    return true;
}

// How long a station waits for another's write to a shared SQLite file.
constexpr int kBusyTimeoutMs = 10000;

// SQLite's "database is locked" (SQLITE_BUSY, with or without its extended code).
bool isBusy(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && (code & 0xFF) == 5;
}

// An SQLite file as a URI: the reading of a report asks for options that only a URI takes.
QString sqliteUri(const QString& file, const QString& options) {
    QString path = QDir::fromNativeSeparators(file);
    path.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('?'), QLatin1String("%3f"))
        .replace(QLatin1Char('#'), QLatin1String("%23"));
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));  // C:/... on Windows
    return QStringLiteral("file://%1?%2").arg(path, options);
}

// The statements that write a run, prepared once for any number of runs.
class Inserts {
  public:
    explicit Inserts(const QSqlDatabase& db) : finish_(db), run_(db), step_(db), measurement_(db) {
        // The columns of a run after its uuid, in the order of values().
        const QString columns = QStringLiteral(
            "serial, station, operator, version, port, baud, address, loopback, burn_in_run, "
            "burn_in_runs, started_utc, ended_utc, outcome, note, session, fixture, "
            "steps_version");
        QStringList sets;
        for (const QString& c : columns.split(QStringLiteral(", ")))
            sets << c + QStringLiteral(" = ?");
        finish_.prepare(QStringLiteral("UPDATE runs SET %1 WHERE uuid = ? AND outcome = 'started' "
                                       "RETURNING id")
                            .arg(sets.join(QStringLiteral(", "))));
        run_.prepare(QStringLiteral("INSERT INTO runs (%1, uuid) VALUES (%2?) "
                                    "ON CONFLICT (uuid) DO NOTHING RETURNING id")
                         .arg(columns, QStringLiteral("?, ").repeated(sets.size())));
        step_.prepare(QStringLiteral(
            "INSERT INTO steps (run_id, position, name, outcome, detail, ms, rt_count, rt_min, "
            "rt_median, rt_p95, rt_max) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        measurement_.prepare(QStringLiteral(
            "INSERT INTO measurements (run_id, step_position, position, name, value, unit, "
            "nominal, low_limit, high_limit, missing) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }

    // The statement that failed, or null. A run that ends replaces its "started" record;
    // a run kept already (a spooled run sent a second time) is left as it is. `id`: the
    // run's row, 0 when it was kept already.
    const QSqlQuery* add(const RunRecord& run, qint64* id) {
        *id = 0;
        QVariantList values{run.serial,
                            run.station,
                            run.operatorName,
                            run.version,
                            run.port,
                            run.baud,
                            run.address,
                            int(run.loopback),
                            run.burnInRun,
                            run.burnInRuns,
                            timeText(run.startedUtc),
                            timeText(run.endedUtc),
                            outcomeText(run.outcome),
                            run.note,
                            run.session,
                            run.fixture,
                            run.stepsVersion,
                            run.uuid};
        for (QSqlQuery* q : {&finish_, &run_}) {
            if (q == &finish_ && run.outcome == Outcome::Started) continue;
            bind(*q, values);
            if (!q->exec()) return q;
            if (q->next()) {
                *id = q->value(0).toLongLong();
                q->finish();
                break;
            }
        }
        if (*id == 0) return nullptr;
        for (std::size_t i = 0; i < run.steps.size(); ++i) {
            const StepRecord& s = run.steps[i];
            const RoundTrips& rt = s.roundTrips;
            bind(step_, {*id, int(i), s.name, stepOutcomeText(s.outcome), s.detail, s.ms, rt.count,
                         rt.minMs, rt.medianMs, rt.p95Ms, rt.maxMs});
            if (!step_.exec()) return &step_;
            for (std::size_t j = 0; j < s.measurements.size(); ++j) {
                const Measurement& m = s.measurements[j];
                bind(measurement_,
                     {*id, int(i), int(j), m.name, optional(m.value), m.unit, optional(m.nominal),
                      optional(m.low), optional(m.high), m.missing});
                if (!measurement_.exec()) return &measurement_;
            }
        }
        return nullptr;
    }

  private:
    static void bind(QSqlQuery& q, const QVariantList& values) {
        int k = 0;
        // An empty text is kept as one, never as NULL.
        for (const QVariant& v : values)
            q.bindValue(k++, v.typeId() == QMetaType::QString && v.toString().isNull()
                                 ? QVariant(QStringLiteral(""))
                                 : v);
    }

    QSqlQuery finish_, run_, step_, measurement_;
};

}  // namespace

QString safeText(const QString& text) {
    QString safe = text.trimmed();
    const QString password = qEnvironmentVariable("PGPASSWORD");
    if (!password.isEmpty()) safe.replace(password, QStringLiteral("***"));
    return safe;
}

Database::Database(Target target, QString name) : target_(std::move(target)), name_(name) {}

void loadDriver(const Target& target) {
    const QString driver = target.kind == Target::Kind::SqliteFile ? QStringLiteral("QSQLITE")
                                                                   : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver)) return;  // said when the database opens
    const QString name = QStringLiteral("relay-load-") + driver;
    QSqlDatabase::addDatabase(driver, name);
    QSqlDatabase::removeDatabase(name);
}

Database::~Database() {
    // The socket is libpq's to close: nothing may shut it once it is closed.
    if (wait_) wait_->detach();
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase Database::connection() const { return QSqlDatabase::database(name_, false); }

std::uint32_t Database::changeCounter() const {
    QFile f(target_.file);
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(28) : QByteArray();
    return head.size() == 28 ? bigEndian(head, 24, 4) : 0;
}

bool Database::unchangedSinceOpen() const {
    if (isPostgres()) return true;
    return QFileInfo::exists(target_.file + QStringLiteral("-wal")) == walAtOpen_ &&
           changeCounter() == changeAtOpen_;
}

std::unique_ptr<Database> Database::open(const Target& target, Mode mode, QString* error,
                                         ServerWait* wait) {
    static std::atomic<int> serial{0};
    std::unique_ptr<Database> db(
        new Database(target, QStringLiteral("records-%1").arg(serial.fetch_add(1))));
    db->wait_ = wait;
    if (!db->connect(mode, error)) return nullptr;
    if (wait) wait->arm(kAnswerWithin);
    const bool ok = db->bringUpTo(kSchemaVersion, mode, error) &&
                    (mode == Mode::ReadExisting || db->readIdentity(error));
    if (wait) wait->disarm();
    return ok ? std::move(db) : nullptr;
}

bool Database::readIdentity(QString* error) {
    if (!isPostgres()) {
        // A file reached through a link, or by a path spelled another way, is one file.
        const QString canonical = QFileInfo(target_.file).canonicalFilePath();
        identity_ = canonical.isEmpty() ? target_.file : canonical;
        return true;
    }
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("SELECT value FROM records_schema WHERE name = 'identity'")) ||
        !q.next()) {
        *error =
            QStringLiteral("%1: damaged: %2").arg(target_.display(), failureText(q.lastError()));
        return false;
    }
    identity_ = q.value(0).toString();
    return true;
}

QString Database::failureText(const QSqlError& e) const {
    if (wait_ && isPostgres() && wait_->expired())
        return QStringLiteral("the server did not answer within %1 s").arg(kAnswerWithin.count());
    if (wait_ && isPostgres() && wait_->givenUp())
        return QStringLiteral("the server had not answered when the check ended");
    return safeText(e.text());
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
            if (!soundSqliteFile(target_.file, error)) return false;
        } else if (mode == Mode::ReadExisting) {
            *error = QStringLiteral("%1: no records there").arg(target_.file);
            return false;
        } else if (target_.isDefault) {
            QDir().mkpath(file.absolutePath());
        }
        if (mode == Mode::ReadExisting) {
            if (file.size() == 0) {
                *error = QStringLiteral("%1: no records there").arg(target_.file);
                return false;
            }
            // A reader leaves the file as it found it: no write, and no -wal or -shm file
            // of its own, which would carry the file's permissions and could later shut
            // out the stations that write. With no -wal beside it, no station has the file
            // open, and it is read as it stands; a station that begins meanwhile is seen
            // by unchangedSinceOpen().
            walAtOpen_ = QFileInfo::exists(target_.file + QStringLiteral("-wal"));
            changeAtOpen_ = changeCounter();
            db.setDatabaseName(
                sqliteUri(target_.file, walAtOpen_ ? QStringLiteral("mode=ro")
                                                   : QStringLiteral("mode=ro&immutable=1")));
            db.setConnectOptions(
                QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;"
                               "QSQLITE_BUSY_TIMEOUT=10000"));
        } else {
            db.setDatabaseName(target_.file);
            // Stations sharing one file wait for each other's short writes.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        }
    } else {
        db.setHostName(target_.host);
        db.setPort(target_.port);
        db.setDatabaseName(target_.database);
        if (!target_.user.isEmpty()) db.setUserName(target_.user);
        // No password here: libpq takes it from PGPASSWORD or ~/.pgpass by itself.
        // A server that does not answer holds up no more than this, unless --db says.
        QString settings = target_.settings;
        if (!settings.contains(QLatin1String("connect_timeout=")))
            settings += (settings.isEmpty() ? "" : ";") +
                        QStringLiteral("connect_timeout=%1").arg(target_.connectTimeoutSeconds);
        db.setConnectOptions(settings);
        // Qt's connection blocks until the server answers or its time-out runs out: it is
        // made once the server has shown, in a connection that can be given up, that it
        // answers.
        if (wait_ && !serverAnswers(target_, std::chrono::seconds(target_.connectTimeoutSeconds),
                                    *wait_, error))
            return false;
    }
    if (!db.open()) {
        *error = QStringLiteral("%1: %2").arg(target_.display(), safeText(db.lastError().text()));
        return false;
    }
    if (wait_) wait_->attach(db);
    return true;
}

bool Database::bringUpTo(int version, Mode mode, QString* error) {
    QSqlDatabase db = connection();
    const bool sqlite = !isPostgres();
    auto fail = [&](const QString& what, const QSqlError& e) {
        *error = QStringLiteral("%1: %2: %3").arg(target_.display(), what, failureText(e));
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
    if (mode == Mode::ReadExisting) {
        if (current == 0) {
            *error = QStringLiteral("%1: no records there").arg(target_.display());
            return false;
        }
        if (current < version) {
            *error = QStringLiteral(
                         "%1 holds records of an older relay-board-check (schema %2); a report "
                         "only reads, and the next check that writes there brings it up to "
                         "schema %3")
                         .arg(target_.display())
                         .arg(current)
                         .arg(version);
            return false;
        }
        version_ = current;
        return true;
    }
    QSqlQuery q(db);
    if (sqlite) {
        // Ours or empty: only now may the file be changed. WAL lets readers and one writer
        // work at once; the mode stays with the file.
        // Two stations that open a new file at once both ask for WAL; SQLite tells the one
        // that must wait "locked" at once rather than wait where waiting could deadlock, so
        // it asks again for as long as a station waits for another's write.
        QDeadlineTimer patience(kBusyTimeoutMs);
        while (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            if (!isBusy(q.lastError()) || patience.hasExpired())
                return fail(QStringLiteral("cannot be written"), q.lastError());
            QThread::msleep(20);
        }
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    if (current >= version) {
        version_ = current;
        return true;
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
        for (QString statement : migration(v, sqlite)) {
            statement.replace(QStringLiteral("%ID%"),
                              sqlite ? QStringLiteral("INTEGER PRIMARY KEY")
                                     : QStringLiteral("BIGSERIAL PRIMARY KEY"));
            statement.replace(QStringLiteral("%IDENTITY%"), newRunId());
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

bool Database::write(const RunRecord& run, QString* error, qint64* id) {
    qint64 kept = 0;
    const bool ok = writeAll({run}, error, &kept);
    if (id) *id = kept;
    return ok;
}

bool Database::writeAll(const std::vector<RunRecord>& runs, QString* error, qint64* lastId) {
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    if (wait_) wait_->arm(kAnswerWithin);
    auto fail = [&](const QSqlQuery& failed) {
        *error = QStringLiteral("%1: cannot be written: %2")
                     .arg(target_.display(), failureText(failed.lastError()));
        // A connection that broke (its server gone, or given up) has nothing to roll back.
        if (db.isOpen()) QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        if (wait_) wait_->disarm();
        return false;
    };
    if (!q.exec(isPostgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return fail(q);
    Inserts inserts(db);
    qint64 id = 0;
    for (const RunRecord& run : runs)
        if (const QSqlQuery* failed = inserts.add(run, &id)) return fail(*failed);
    if (beforeCommit) beforeCommit();
    if (!q.exec(QStringLiteral("COMMIT"))) return fail(q);
    if (wait_) wait_->disarm();
    if (lastId) *lastId = id;
    return true;
}

}  // namespace records
