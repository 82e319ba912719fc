// Runs that could not reach their database wait in a spool file, one JSON line each with
// the database it was meant for, until a later run reaches that database.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "records/record.h"

namespace records {

// The database a run is meant for: its address as given, and its identity (what it is,
// however its address is spelled), empty while it has never been reached from here.
struct Destination {
    QString address;
    QString identity;
};

class Spool {
  public:
    explicit Spool(QString file) : file_(std::move(file)) {}

    bool append(const Destination& to, const RunRecord& run, QString* error);

    // Hands the runs waiting for `to` to `send` (oldest first, all in one call) and drops
    // them from the file once `send` says they are kept: the runs kept for its identity,
    // and those kept for an address known to lead there. The file is locked meanwhile, so
    // that two processes never send the same runs. The count sent, or -1 with `error` set.
    using Send = std::function<bool(const std::vector<RunRecord>&)>;
    int replay(const Destination& to, const Send& send, QString* error);

    // How many runs wait for the database at `address`, or of that identity.
    int pending(const QString& addressOrIdentity) const;
    // How many runs wait for each database other than `to`, by the address they were given.
    std::map<QString, int> waitingElsewhere(const Destination& to) const;

    // The database reached at `to.address` is `to.identity`: the runs spooled for that
    // address, before and after, are that database's, however they spell it.
    void remember(const Destination& to);
    // What the address was found to lead to when it was last reached; empty when never.
    QString identityOf(const QString& address) const;

    const QString& file() const { return file_; }

  private:
    QString knownFile() const;
    std::map<QString, QString> known() const;

    QString file_;
};

}  // namespace records
