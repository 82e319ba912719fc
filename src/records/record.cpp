#include "records/record.h"

#include <QJsonArray>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace records {

namespace {

// The nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
    const auto rank = std::size_t(std::ceil(p / 100.0 * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

QJsonValue optionalNumber(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

std::optional<double> numberOrNone(const QJsonValue& value) {
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

const struct {
    Outcome outcome;
    const char* text;
} kOutcomes[] = {{Outcome::Passed, "passed"},
                 {Outcome::Failed, "failed"},
                 {Outcome::Aborted, "aborted"},
                 {Outcome::LineProblem, "line problem"}};

}  // namespace

RoundTrips RoundTrips::of(std::vector<double> ms) {
    RoundTrips r;
    if (ms.empty()) return r;
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    r.count = int(n);
    r.minMs = ms.front();
    r.maxMs = ms.back();
    r.medianMs = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    r.p95Ms = percentile(ms, 95);
    return r;
}

QString outcomeText(Outcome outcome) {
    for (const auto& o : kOutcomes)
        if (o.outcome == outcome) return QLatin1String(o.text);
    return {};
}

std::optional<Outcome> outcomeFromText(const QString& text) {
    for (const auto& o : kOutcomes)
        if (text == QLatin1String(o.text)) return o.outcome;
    return std::nullopt;
}

QString newRunId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString timeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime timeFromText(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : time;
}

QJsonObject toJson(const RunRecord& run) {
    QJsonArray steps;
    for (const StepRecord& s : run.steps) {
        QJsonArray measurements;
        for (const Measurement& m : s.measurements)
            measurements.append(QJsonObject{{"name", m.name},
                                            {"value", m.value},
                                            {"unit", m.unit},
                                            {"nominal", optionalNumber(m.nominal)},
                                            {"low", optionalNumber(m.low)},
                                            {"high", optionalNumber(m.high)}});
        const RoundTrips& rt = s.roundTrips;
        steps.append(QJsonObject{{"name", s.name},
                                 {"outcome", s.outcome},
                                 {"detail", s.detail},
                                 {"ms", s.ms},
                                 {"roundTrips", QJsonObject{{"count", rt.count},
                                                            {"min", rt.minMs},
                                                            {"median", rt.medianMs},
                                                            {"p95", rt.p95Ms},
                                                            {"max", rt.maxMs}}},
                                 {"measurements", measurements}});
    }
    return QJsonObject{{"uuid", run.uuid},
                       {"serial", run.serial},
                       {"station", run.station},
                       {"operator", run.operatorName},
                       {"version", run.version},
                       {"port", run.port},
                       {"baud", run.baud},
                       {"address", run.address},
                       {"loopback", run.loopback},
                       {"burnInRun", run.burnInRun},
                       {"burnInRuns", run.burnInRuns},
                       {"started", timeText(run.startedUtc)},
                       {"ended", timeText(run.endedUtc)},
                       {"outcome", outcomeText(run.outcome)},
                       {"note", run.note},
                       {"steps", steps}};
}

std::optional<RunRecord> runFromJson(const QJsonObject& o) {
    RunRecord run;
    run.uuid = o["uuid"].toString();
    const auto outcome = outcomeFromText(o["outcome"].toString());
    run.startedUtc = timeFromText(o["started"].toString());
    run.endedUtc = timeFromText(o["ended"].toString());
    if (run.uuid.isEmpty() || !outcome || !run.startedUtc.isValid() || !run.endedUtc.isValid())
        return std::nullopt;
    run.outcome = *outcome;
    run.serial = o["serial"].toString();
    run.station = o["station"].toString();
    run.operatorName = o["operator"].toString();
    run.version = o["version"].toString();
    run.port = o["port"].toString();
    run.baud = o["baud"].toInt();
    run.address = o["address"].toInt();
    run.loopback = o["loopback"].toBool();
    run.burnInRun = o["burnInRun"].toInt();
    run.burnInRuns = o["burnInRuns"].toInt();
    run.note = o["note"].toString();
    for (const QJsonValue& v : o["steps"].toArray()) {
        const QJsonObject so = v.toObject();
        StepRecord s;
        s.name = so["name"].toString();
        s.outcome = so["outcome"].toString();
        s.detail = so["detail"].toString();
        s.ms = so["ms"].toDouble();
        const QJsonObject rt = so["roundTrips"].toObject();
        s.roundTrips = {rt["count"].toInt(), rt["min"].toDouble(), rt["median"].toDouble(),
                        rt["p95"].toDouble(), rt["max"].toDouble()};
        for (const QJsonValue& mv : so["measurements"].toArray()) {
            const QJsonObject mo = mv.toObject();
            s.measurements.push_back({mo["name"].toString(), mo["value"].toDouble(),
                                      mo["unit"].toString(), numberOrNone(mo["nominal"]),
                                      numberOrNone(mo["low"]), numberOrNone(mo["high"])});
        }
        run.steps.push_back(std::move(s));
    }
    return run;
}

}  // namespace records
