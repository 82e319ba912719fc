/*
 * Turns a check run into JSON and back, and holds the small rules on limits, outcomes, serials and
 * times that go with it. toJson and runFromJson mirror each other key by key, with helpers for
 * steps and measurements, so a key changed on one side must be changed on the other. Reading
 * refuses a run without an id, a known outcome or two valid times, and fills other gaps with plain
 * defaults. The functions share only constant tables of outcome words.
 */
#include "records/record.h"

#include <QJsonArray>
#include <QUuid>
#include <algorithm>

#include "records/stats.h"

namespace records {

namespace {

// None is written as null, which numberOrNone reads back as none; a measured 0 stays 0.
QJsonValue optionalNumber(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

// A missing key, a null and a text all give none, since only a JSON number counts as a value.
std::optional<double> numberOrNone(const QJsonValue& value) {
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// Used in both directions. The words are what stored records hold: if one is changed, runFromJson
// refuses records written with the old word.
const struct {
    Outcome outcome;
    const char* text;
} kOutcomes[] = {{Outcome::Passed, "passed"},
                 {Outcome::Failed, "failed"},
                 {Outcome::Aborted, "aborted"},
                 {Outcome::LineProblem, "line problem"},
                 {Outcome::Started, "started"}};

// Indexed by the value of StepOutcome, so the order must match the enum; a new outcome also needs
// the loop bound in stepOutcomeFromText raised.
const char* const kStepOutcomes[] = {"passed", "failed", "skipped"};

StepOutcome stepOutcomeFromText(const QString& text) {
    for (int i = 0; i < 3; ++i)
        if (text == QLatin1String(kStepOutcomes[i])) return StepOutcome(i);
    // An unknown word does not reject the run: the step counts as neither passed nor failed, and
    // everyStepPassed is then false.
    return StepOutcome::Skipped;
}

// The outcome is worked out from the value and limits for whoever reads the JSON; stepFromJson
// ignores it, and passed() decides afresh.
QJsonObject measurementJson(const Measurement& m) {
    QJsonObject o{
        {"name", m.name},
        {"value", optionalNumber(m.value)},
        {"unit", m.unit},
        {"nominal", optionalNumber(m.nominal)},
        {"low", optionalNumber(m.low)},
        {"high", optionalNumber(m.high)},
        {"outcome", stepOutcomeText(m.passed() ? StepOutcome::Passed : StepOutcome::Failed)}};
    // Left out when empty; the reader turns an absent key into an empty string, so nothing is
    // lost.
    if (!m.missing.isEmpty()) o.insert("missing", m.missing);
    return o;
}

QJsonObject stepJson(const StepRecord& s) {
    QJsonArray measurements;
    for (const Measurement& m : s.measurements) measurements.append(measurementJson(m));
    const RoundTrips& rt = s.roundTrips;
    return QJsonObject{{"name", s.name},
                       {"outcome", stepOutcomeText(s.outcome)},
                       {"ms", s.ms},
                       {"detail", s.detail},
                       {"roundTrips", QJsonObject{{"count", rt.count},
                                                  {"min", rt.minMs},
                                                  {"median", rt.medianMs},
                                                  {"p95", rt.p95Ms},
                                                  {"max", rt.maxMs}}},
                       {"measurements", measurements}};
}

StepRecord stepFromJson(const QJsonObject& so) {
    StepRecord s;
    s.name = so["name"].toString();
    s.outcome = stepOutcomeFromText(so["outcome"].toString());
    s.detail = so["detail"].toString();
    s.ms = so["ms"].toDouble();
    const QJsonObject rt = so["roundTrips"].toObject();
    // Filled by position, so these must follow the order of the fields in RoundTrips; a missing
    // object gives zeros.
    s.roundTrips = {rt["count"].toInt(), rt["min"].toDouble(), rt["median"].toDouble(),
                    rt["p95"].toDouble(), rt["max"].toDouble()};
    for (const QJsonValue& mv : so["measurements"].toArray()) {
        const QJsonObject mo = mv.toObject();
        // By position as well, in the field order of Measurement: two limits exchanged here would
        // still compile.
        s.measurements.push_back({mo["name"].toString(), numberOrNone(mo["value"]),
                                  mo["unit"].toString(), numberOrNone(mo["nominal"]),
                                  numberOrNone(mo["low"]), numberOrNone(mo["high"]),
                                  mo["missing"].toString()});
    }
    return s;
}

}  // namespace

bool Measurement::passed() const {
    return value && (!low || *value >= *low) && (!high || *value <= *high);
}

RoundTrips RoundTrips::of(std::vector<double> ms) {
    const Spread s = Spread::of(std::move(ms));
    return {s.count, s.min, s.median, s.p95, s.max};
}

QString stepOutcomeText(StepOutcome outcome) { return QLatin1String(kStepOutcomes[int(outcome)]); }

// A value that is not in the table gives an empty string.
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

// True for a run without steps; one skipped step makes it false.
bool RunRecord::everyStepPassed() const {
    return std::all_of(steps.begin(), steps.end(),
                       [](const StepRecord& s) { return s.outcome == StepOutcome::Passed; });
}

// Names come in the order of the steps, and a name that failed twice is listed twice.
QStringList RunRecord::failedSteps() const {
    QStringList names;
    for (const StepRecord& s : steps)
        if (s.outcome == StepOutcome::Failed) names << s.name;
    return names;
}

// Zero or less means the run was not timed. Two overlapping steps of 200 and 300 ms in a run timed
// at 350 give 350; without that time they give 500.
double RunRecord::totalMs() const {
    if (ms > 0) return ms;
    double sum = 0;
    for (const StepRecord& s : steps) sum += s.ms;
    return sum;
}

QString cleanSerial(const QString& text) {
    // Control characters are tested apart from whitespace, because a reader's prefix such as 0x02
    // is not a space.
    const auto noise = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && noise(text[begin])) ++begin;
    while (end > begin && noise(text[end - 1])) --end;
    const QString serial = text.mid(begin, end - begin);
    // Inner spaces are kept, control characters are not: " AB 12" with an Enter gives "AB 12",
    // while a tab between AB and 12 gives an empty serial.
    for (QChar c : serial)
        if (c.category() == QChar::Other_Control) return {};
    return serial;
}

QString newRunId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The final Z is plain text in the format, so the conversion to UTC has to come first: 10:15 at
// UTC+2 is written as 08:15.
QString timeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// An invalid time is handed back as it is, for the caller to test with isValid(). A text without a
// zone is read as local time and then converted.
QDateTime timeFromText(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : time;
}

QJsonObject toJson(const RunRecord& run) {
    QJsonArray steps;
    for (const StepRecord& s : run.steps) steps.append(stepJson(s));
    return QJsonObject{{"uuid", run.uuid},
                       {"session", run.session},
                       {"serial", run.serial},
                       {"station", run.station},
                       {"operator", run.operatorName},
                       {"fixture", run.fixture},
                       {"version", run.version},
                       {"stepsVersion", run.stepsVersion},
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
                       {"ms", run.ms},
                       {"steps", steps}};
}

std::optional<RunRecord> runFromJson(const QJsonObject& o) {
    RunRecord run;
    run.uuid = o["uuid"].toString();
    const auto outcome = outcomeFromText(o["outcome"].toString());
    run.startedUtc = timeFromText(o["started"].toString());
    run.endedUtc = timeFromText(o["ended"].toString());
    // Checked before the remaining fields are read, so a damaged object never yields a half-filled
    // run. An end time is required even of a started run.
    if (run.uuid.isEmpty() || !outcome || !run.startedUtc.isValid() || !run.endedUtc.isValid())
        return std::nullopt;
    run.outcome = *outcome;
    // A record spooled before runs had sessions is a session of its own.
    run.session = o["session"].toString(run.uuid);
    run.serial = o["serial"].toString();
    run.station = o["station"].toString();
    run.operatorName = o["operator"].toString();
    run.fixture = o["fixture"].toString();
    run.version = o["version"].toString();
    run.stepsVersion = o["stepsVersion"].toString();
    run.port = o["port"].toString();
    // A missing number reads as 0 and replaces the struct's default, so a record without "baud"
    // has 0, not 9600.
    run.baud = o["baud"].toInt();
    run.address = o["address"].toInt();
    run.loopback = o["loopback"].toBool();
    run.burnInRun = o["burnInRun"].toInt();
    run.burnInRuns = o["burnInRuns"].toInt();
    run.note = o["note"].toString();
    run.ms = o["ms"].toDouble();
    // The array's order is the order of the steps, which failedSteps and the pages rely on.
    for (const QJsonValue& v : o["steps"].toArray())
        run.steps.push_back(stepFromJson(v.toObject()));
    return run;
}

}  // namespace records
