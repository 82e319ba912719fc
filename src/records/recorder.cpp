#include "records/recorder.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace records {

namespace {

// Often enough that a burn-in's records go back to a server soon after it answers again.
constexpr std::chrono::seconds kTryAgainAfter{5};

// An SQLite file is what its path leads to, links followed: known before it is opened.
QString fileIdentity(const QString& file) {
    const QFileInfo info(file);
    if (info.exists()) return info.canonicalFilePath();
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? file : folder + QLatin1Char('/') + info.fileName();
}

}  // namespace

Recorder::Recorder(Target target, Say say, QString spool)
    : target_(std::move(target)), say_(std::move(say)), spool_(std::move(spool)) {
    if (target_.kind == Target::Kind::SqliteFile) identity_ = fileIdentity(target_.file);
}

Recorder::~Recorder() = default;

Destination Recorder::destination() const { return {target_.display(), identity_}; }

void Recorder::open() {
    opened_ = true;
    reach();
    // Records that wait for another database are named, so that a station pointed
    // elsewhere does not leave them there unseen.
    for (const auto& [other, count] : spool_.waitingElsewhere(destination()))
        say_(QStringLiteral("%1 spooled record(s) wait in %2 for %3, which this check does "
                            "not reach")
                 .arg(count)
                 .arg(spool_.file(), other));
}

bool Recorder::reach() {
    if (db_) return true;
    // A local file is not given up: its waits are bounded by SQLite's own busy time-out.
    if (wait_.givenUp() && target_.kind == Target::Kind::Postgres) {
        if (openError_.isEmpty())
            openError_ = QStringLiteral("%1: not reached before the check ended").arg(target());
        return false;
    }
    if (std::chrono::steady_clock::now() < tryAgainAt_) return false;
    db_ = Database::open(target_, Database::Mode::Write, &openError_, &wait_);
    if (!db_) {
        tryAgainAt_ = std::chrono::steady_clock::now() + kTryAgainAfter;
        return false;
    }
    db_->beforeCommit = beforeCommit;
    identity_ = db_->identity();
    if (target_.kind == Target::Kind::Postgres) spool_.remember(destination());
    QString error;
    const int sent = spool_.replay(
        destination(),
        [this, &error](const std::vector<RunRecord>& runs) { return db_->writeAll(runs, &error); },
        &error);
    const QString spooled =
        sent > 0   ? QStringLiteral("sent %1 spooled record(s) to %2").arg(sent).arg(target())
        : sent < 0 ? QStringLiteral("the spooled records wait on: %1").arg(error)
                   : QString();
    // The database came back in the middle of a burn-in: one line says so, with what the
    // spool sent it.
    if (lost_)
        say_(QStringLiteral("%1 answers again; the records go there again%2")
                 .arg(target(), spooled.isEmpty() ? QString() : QStringLiteral("; ") + spooled));
    else if (!spooled.isEmpty())
        say_(spooled);
    lost_ = false;
    sent_ += std::max(sent, 0);
    return true;
}

void Recorder::lose() {
    db_.reset();
    lost_ = true;
    tryAgainAt_ = std::chrono::steady_clock::now() + kTryAgainAfter;
}

void Recorder::started(const RunRecord& run) {
    if (!opened_) open();
    // A started record is only worth a connection that is there: the run's end is written
    // or spooled whole anyway.
    if (!db_) return;
    if (!db_->write(run, &openError_)) lose();
}

Kept Recorder::record(const RunRecord& run) {
    if (!opened_) open();
    QString error;
    qint64 id = 0;
    if (reach()) {
        if (db_->write(run, &error, &id))
            return {id,
                    {},
                    id ? QStringLiteral("recorded as run %1 in %2").arg(id).arg(target())
                       : QStringLiteral("recorded in %1").arg(target()),
                    std::exchange(sent_, 0)};
        lose();
    } else {
        error = openError_;
    }
    return keep(run, error);
}

Kept Recorder::keep(const RunRecord& run, const QString& reason) {
    QString error;
    if (!spool_.append(destination(), run, &error))
        return {0, reason,
                QStringLiteral("the record of this run is lost: %1; the spool cannot be written "
                               "either: %2")
                    .arg(reason, error)};
    return {0, reason,
            QStringLiteral("spooled: the record cannot be written (%1); it waits in %2 for the "
                           "next run that reaches the database")
                .arg(reason, spool_.file())};
}

}  // namespace records
