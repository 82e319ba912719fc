// Runs that could not reach their database wait in a spool file, one JSON line each with
// the database it was meant for, until a later run reaches that database.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "records/record.h"

namespace records {

class Spool {
  public:
    explicit Spool(QString file) : file_(std::move(file)) {}

    bool append(const QString& target, const RunRecord& run, QString* error);

    // Hands the runs waiting for `target` to `send` (oldest first, all in one call) and
    // drops them from the file once `send` says they are kept. The file is locked
    // meanwhile, so that two processes never send the same runs. The count sent, or -1
    // with `error` set.
    using Send = std::function<bool(const std::vector<RunRecord>&)>;
    int replay(const QString& target, const Send& send, QString* error);

    // How many runs wait for `target`.
    int pending(const QString& target) const;
    // How many runs wait for each database.
    std::map<QString, int> waiting() const;

    const QString& file() const { return file_; }

  private:
    QString file_;
};

}  // namespace records
