#include "records/recorder.h"

namespace records {

Recorder::Recorder(Target target, Say say, QString spool)
    : target_(std::move(target)), say_(std::move(say)), spool_(std::move(spool)) {}

Recorder::~Recorder() = default;

void Recorder::open() {
    opened_ = true;
    db_ = Database::open(target_, Database::Mode::Write, &openError_);
    if (!db_) return;
    db_->beforeCommit = beforeCommit;
    QString error;
    const int sent = spool_.replay(
        target_.display(),
        [this, &error](const std::vector<RunRecord>& runs) { return db_->writeAll(runs, &error); },
        &error);
    if (sent > 0)
        say_(QStringLiteral("sent %1 spooled record(s) to %2").arg(sent).arg(target_.display()));
    else if (sent < 0)
        say_(QStringLiteral("the spooled records wait on: %1").arg(error));
    // Records that wait for another database are named, so that a station pointed
    // elsewhere does not leave them there unseen.
    for (const auto& [other, count] : spool_.waiting())
        if (other != target_.display())
            say_(QStringLiteral("%1 spooled record(s) wait in %2 for %3, which this check does "
                                "not reach")
                     .arg(count)
                     .arg(spool_.file(), other));
}

void Recorder::started(const RunRecord& run) {
    if (!opened_) open();
    if (!db_) return;
    if (!db_->write(run, &openError_)) db_.reset();
}

Kept Recorder::record(const RunRecord& run) {
    if (!opened_) open();
    QString error = openError_;
    qint64 id = 0;
    if (db_ && db_->write(run, &error, &id))
        return {id,
                {},
                id ? QStringLiteral("recorded as run %1 in %2").arg(id).arg(target_.display())
                   : QStringLiteral("recorded in %1").arg(target_.display())};
    return keep(run, error);
}

Kept Recorder::keep(const RunRecord& run, const QString& reason) {
    QString error;
    if (!spool_.append(target_.display(), run, &error))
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
