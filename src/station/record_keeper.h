// The station's records: every slot's runs written on one thread of their own through the
// check's RecordWriter (one database connection, one spool), and the day's figures read
// from the records on another, so that neither a slow server nor a long report ever holds
// up the window.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "check/recording.h"
#include "records/report.h"
#include "records/target.h"
#include "station/work_thread.h"

namespace station {

class RecordKeeper : public QObject {
    Q_OBJECT
  public:
    // `target`: none when the station keeps no records.
    explicit RecordKeeper(std::optional<records::Target> target, QObject* parent = nullptr);
    // Writes what was handed over, then closes the database.
    ~RecordKeeper() override;

    // From any thread: as a slot's Recording hands each record over.
    void keep(const records::RunRecord& run);
    bool keeps() const { return target_.has_value(); }

  signals:
    // Where the records go, in words: "recorded as run 42 in ...", or spooled and why.
    void said(const QString& line);
    // A run's end was written: the day's figures changed.
    void runWritten();

  private:
    std::optional<records::Target> target_;
    // Used on the writer's thread alone, made there by the first record.
    std::unique_ptr<check::RecordWriter> writer_;
    WorkThread thread_{QStringLiteral("records")};
};

// The day's runs and first-pass yield of one station, read on a thread of their own.
struct DayFigures {
    bool read = false;  // false: `error` says why not
    QString error;
    records::Report report;
};

class DayFiguresReader : public QObject {
    Q_OBJECT
  public:
    DayFiguresReader(std::optional<records::Target> target, QString station,
                     QObject* parent = nullptr);
    ~DayFiguresReader() override;

    // Reads them again; a reading asked for while one goes on follows it, once.
    void refresh();

  signals:
    void figures(const station::DayFigures& figures);

  private:
    void finished(const DayFigures& figures);

    std::optional<records::Target> target_;
    QString station_;
    bool reading_ = false, again_ = false;
    WorkThread thread_{QStringLiteral("day figures")};
};

// Today as the records count days: the UTC day, both bounds included.
records::Filter todayAt(const QString& station);

}  // namespace station
