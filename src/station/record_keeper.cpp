#include "station/record_keeper.h"

#include <QDateTime>
#include <QFileInfo>

#include "records/database.h"

namespace station {

RecordKeeper::RecordKeeper(std::optional<records::Target> target, QObject* parent)
    : QObject(parent), target_(std::move(target)) {
    // Made on the window's thread: the driver is loaded here, before the writer's thread
    // and the day's figures' thread open the database.
    if (target_) records::loadDriver(*target_);
}

RecordKeeper::~RecordKeeper() {
    // The connection belongs to the thread that opened it.
    thread_.post([this] { writer_.reset(); });
}

void RecordKeeper::keep(const records::RunRecord& run) {
    if (!target_) return;
    thread_.post([this, run] {
        if (!writer_) {
            writer_ = std::make_unique<check::RecordWriter>(*target_, [this](const QString& line) {
                QMetaObject::invokeMethod(
                    this, [this, line] { emit said(line); }, Qt::QueuedConnection);
            });
            writer_->open();
        }
        writer_->write(run);
        if (run.outcome != records::Outcome::Started)
            QMetaObject::invokeMethod(
                this, [this] { emit runWritten(); }, Qt::QueuedConnection);
    });
}

records::Filter todayAt(const QString& station) {
    // The station's own day, from its midnight to the next, whatever UTC day that is.
    const QDate today = QDate::currentDate();
    records::Filter filter;
    filter.since = records::timeText(today.startOfDay());
    filter.before = records::timeText(today.addDays(1).startOfDay());
    filter.station = station;
    return filter;
}

namespace {

DayFigures readDay(const records::Target& target, const QString& station) {
    DayFigures day;
    // No records yet: a fresh station's day, not a fault.
    if (target.kind == records::Target::Kind::SqliteFile && !QFileInfo::exists(target.file)) {
        day.read = true;
        return day;
    }
    const auto db =
        records::Database::open(target, records::Database::Mode::ReadExisting, &day.error);
    if (!db) return day;
    day.read = records::buildReport(*db, todayAt(station), &day.report, &day.error);
    return day;
}

}  // namespace

DayFiguresReader::DayFiguresReader(std::optional<records::Target> target, QString station,
                                   QObject* parent)
    : QObject(parent), target_(std::move(target)), station_(std::move(station)) {}

DayFiguresReader::~DayFiguresReader() = default;

void DayFiguresReader::refresh() {
    if (!target_) return;
    if (reading_) {
        again_ = true;
        return;
    }
    reading_ = true;
    thread_.post([this] {
        const DayFigures day = readDay(*target_, station_);
        QMetaObject::invokeMethod(
            this, [this, day] { finished(day); }, Qt::QueuedConnection);
    });
}

void DayFiguresReader::finished(const DayFigures& figures) {
    reading_ = false;
    emit this->figures(figures);
    if (std::exchange(again_, false)) refresh();
}

}  // namespace station
