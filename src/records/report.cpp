/*
 * Turns the stored runs into a report: one SQL query per topic, its rows read into the caller's
 * Report, which is then laid out as lines of text. The queries carry placeholders for the filter
 * and for the board's identity; a shared helper fills these in, binds the values and reports a
 * failure through `error`. The yields build on nested queries that first fold runs into checks and
 * then number the checks of a board. buildReport goes through the topics in a fixed order, because
 * the failure shares divide by the board count that the yields leave in the Report. The histogram
 * bars are a separate step that needs the measurements already there, and the text is made from
 * the filled Report without touching the database.
 */
#include "records/report.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <map>

#include "records/stats.h"

namespace records {

namespace {

// The board a run checked: its serial, or the check that made it when it carries none.
const char kBoard[] = "CASE WHEN r.serial = '' THEN 'session ' || r.session ELSE r.serial END";

// The filter as a condition on runs `r`, every value bound, never pasted into the text.
struct Condition {
    // Holds one `?` for each entry of `values`, in the same order: the values are bound by
    // position.
    QString sql;
    QVariantList values;
};

// Started times are compared as text, which works because ISO times sort in time order. The
// conditions name the alias `r`, so a query that takes the filter must call its runs table `r`.
Condition condition(const Filter& f) {
    // A condition that is true for any run, so that each test can be added with a leading AND and
    // an empty filter still gives a valid WHERE.
    Condition c{QStringLiteral("1 = 1"), {}};
    auto add = [&c](const char* test, const QVariant& value) {
        c.sql += QLatin1String(" AND ") + QLatin1String(test);
        c.values << value;
    };
    if (!f.since.isEmpty()) add("r.started_utc >= ?", f.since);
    if (!f.until.isEmpty()) {
        // The whole last day is wanted, so the bound is the start of the day after, exclusive:
        // until the 31st of March becomes `<` the 1st of April, and a run late in the evening of
        // the 31st still counts.
        const QDate next = QDate::fromString(f.until, Qt::ISODate).addDays(1);
        add("r.started_utc < ?", next.toString(Qt::ISODate));
    }
    if (!f.before.isEmpty()) add("r.started_utc < ?", f.before);
    if (!f.station.isEmpty()) add("r.station = ?", f.station);
    if (!f.serial.isEmpty()) add("r.serial = ?", f.serial);
    // Has no value to bind, so it goes past `add`, which would put an entry in `values` without a
    // `?` for it.
    if (f.withoutBurnIns) c.sql += QLatin1String(" AND r.burn_in_runs = 0");
    return c;
}

// Runs `sql`, where %WHERE% stands for the filter's condition; false with `error` set.
bool run(Database& db, QSqlQuery& q, QString sql, const Filter& filter, QString* error) {
    const Condition c = condition(filter);
    // A query must hold %WHERE% exactly once: the replacement would fill in a second one too, but
    // the values are bound a single time. The placeholders have no digits after the percent sign,
    // so they pass untouched through the QString::arg calls that callers make before this.
    sql.replace(QStringLiteral("%WHERE%"), c.sql);
    sql.replace(QStringLiteral("%BOARD%"), QLatin1String(kBoard));
    // Replaces whatever the caller's query held, so one QSqlQuery can serve two queries in turn,
    // as in runsOf, once the first one's rows are read.
    q = QSqlQuery(db.connection());
    // Has to be set before prepare. Rows need not be cached for going back, which keeps a large
    // result small in memory; in return, callers may step through it with next() and not
    // otherwise.
    q.setForwardOnly(true);
    // A failed prepare and a failed exec both fall through to the same message, since lastError
    // tells of whichever came last.
    if (q.prepare(sql)) {
        for (const QVariant& v : c.values) q.addBindValue(v);
        if (q.exec()) return true;
    }
    *error = QStringLiteral("%1: cannot be read: %2")
                 .arg(db.target().display(), safeText(q.lastError().text()));
    return false;
}

// A single pass over the runs gives the totals. A CASE without ELSE yields NULL, which
// COUNT(DISTINCT ...) skips: that keeps line problems out of the boards and single runs out of the
// burn-ins. A run still marked 'started' has no end on record and is counted with the aborted
// ones.
bool counts(Database& db, const Filter& f, Report* r, QString* error) {
    QSqlQuery q;
    if (!run(db, q,
             QStringLiteral(
                 "SELECT COUNT(*), "
                 "COUNT(DISTINCT CASE WHEN r.outcome <> 'line problem' THEN %BOARD% END), "
                 "SUM(CASE WHEN r.outcome = 'passed' THEN 1 ELSE 0 END), "
                 "SUM(CASE WHEN r.outcome = 'failed' THEN 1 ELSE 0 END), "
                 "SUM(CASE WHEN r.outcome IN ('aborted', 'started') THEN 1 ELSE 0 END), "
                 "SUM(CASE WHEN r.outcome = 'line problem' THEN 1 ELSE 0 END), "
                 "MIN(r.started_utc), MAX(r.started_utc), "
                 "COUNT(DISTINCT CASE WHEN r.burn_in_runs > 0 THEN r.session END) "
                 "FROM runs r WHERE %WHERE%"),
             f, error))
        return false;
    // An aggregate without GROUP BY gives one row even when no run matches. Its sums and times are
    // then NULL, which read below as 0 and empty text, so an empty database makes a report of
    // zeros and not an error.
    if (!q.next()) return true;
    r->runs = q.value(0).toLongLong();
    r->boards = q.value(1).toLongLong();
    r->passed = q.value(2).toLongLong();
    r->failed = q.value(3).toLongLong();
    r->aborted = q.value(4).toLongLong();
    r->lineProblems = q.value(5).toLongLong();
    r->first = q.value(6).toString();
    r->last = q.value(7).toString();
    r->burnIns = q.value(8).toLongLong();
    return true;
}

// One result per board and check: a single run, or a burn-in's runs together. A burn-in
// passes only when every one of its runs passed; one that was stopped, killed or cut
// short before its last run has not passed, and is a failure when a run of it failed.
// Runs that reached no board are no result on a board.
const char kSessions[] =
    "SELECT %BOARD% AS board, MIN(r.station) AS station, MIN(r.started_utc) AS started_utc, "
    "MIN(r.id) AS id, CASE WHEN SUM(CASE WHEN r.outcome = 'failed' THEN 1 ELSE 0 END) > 0 "
    "THEN 'failed' WHEN SUM(CASE WHEN r.outcome IN ('aborted', 'started') THEN 1 ELSE 0 END) "
    "> 0 OR COUNT(*) < MAX(r.burn_in_runs) THEN 'aborted' ELSE 'passed' END AS outcome "
    "FROM runs r WHERE %WHERE% AND r.outcome <> 'line problem' GROUP BY r.session, %BOARD%";

// Each board's verdicts numbered from its first (first_n) and from its last (last_n).
const char kVerdicts[] =
    "SELECT v.board, v.station, v.started_utc, v.outcome, "
    "FIRST_VALUE(v.station) OVER (PARTITION BY v.board ORDER BY v.started_utc, v.id) "
    "AS first_station, "
    "ROW_NUMBER() OVER (PARTITION BY v.board ORDER BY v.started_utc, v.id) AS first_n, "
    "ROW_NUMBER() OVER (PARTITION BY v.board ORDER BY v.started_utc DESC, v.id DESC) AS last_n "
    "FROM (%1) v WHERE v.outcome IN ('passed', 'failed')";

// Puts the per-check query inside the numbering query and leaves %WHERE% and %BOARD% for run() to
// fill. The filter therefore acts on the innermost runs, and a board's first and last verdicts are
// those within the filter, not of its whole life. Aborted checks are dropped before the numbering:
// a board aborted, then failed, then passed has the failure as first_n = 1 and the pass as last_n
// = 1.
QString verdicts() { return QLatin1String(kVerdicts).arg(QLatin1String(kSessions)); }

// Both yields come from the same numbered verdicts. A board that failed first and passed last adds
// 1 to the boards and to the final passes and 0 to the first passes; one with a single passed
// check has first_n and last_n both 1 and adds to all three.
bool yields(Database& db, const Filter& f, Report* r, QString* error) {
    QSqlQuery q;
    if (!run(db, q,
             QStringLiteral("SELECT first_station, SUM(CASE WHEN first_n = 1 THEN 1 ELSE 0 END), "
                            "SUM(CASE WHEN first_n = 1 AND outcome = 'passed' THEN 1 ELSE 0 END), "
                            "SUM(CASE WHEN last_n = 1 AND outcome = 'passed' THEN 1 ELSE 0 END) "
                            "FROM (%1) w GROUP BY first_station ORDER BY first_station")
                 .arg(verdicts()),
             f, error))
        return false;
    // A board is counted at the station of its first check.
    while (q.next()) {
        const StationYield y{q.value(0).toString(), q.value(1).toLongLong(),
                             q.value(2).toLongLong(), q.value(3).toLongLong()};
        // The totals are summed from the stations without counting a board twice, because
        // first_station is the same on all of a board's rows and so puts them in one group. They
        // are added to what the Report holds, so it must come in with zeros.
        r->boardsWithVerdict += y.boards;
        r->firstPass += y.firstPass;
        r->finalPass += y.finalPass;
        r->stations.push_back(y);
    }
    return true;
}

// Boards, each under the first step that failed in its first failed check: one board with
// a stuck relay is one failure, however often it was checked.
bool failures(Database& db, const Filter& f, Report* r, QString* error) {
    // The inner query numbers a board's failed steps by run start, run id and step position, and
    // the outer one keeps number 1. If a board failed steps 3 and 5 in one run and step 2 in a
    // later one, it is counted under step 3.
    QSqlQuery q;
    if (!run(db, q,
             QStringLiteral(
                 "SELECT name, COUNT(*) FROM (SELECT s.name, ROW_NUMBER() OVER (PARTITION BY "
                 "%BOARD% ORDER BY r.started_utc, r.id, s.position) AS n FROM steps s JOIN "
                 "runs r ON r.id = s.run_id WHERE %WHERE% AND r.outcome = 'failed' AND "
                 "s.outcome = 'failed') firsts WHERE n = 1 GROUP BY name "
                 "ORDER BY COUNT(*) DESC, name"),
             f, error))
        return false;
    while (q.next()) {
        const long count = q.value(1).toLongLong();
        // Relies on yields() having set boardsWithVerdict: 3 boards of 40 give a share of 0.075.
        // With no verdicts the share is 0 and nothing is divided by zero.
        r->failuresByStep.push_back(
            {q.value(0).toString(), count,
             r->boardsWithVerdict ? double(count) / double(r->boardsWithVerdict) : 0});
    }
    return true;
}

// Each step's median over runs of its runs' median round trips (and the 95th percentile of
// their 95th percentiles): one pass over the steps, each figure found in linear time.
bool speeds(Database& db, const Filter& f, Report* r, QString* error) {
    // Steps without an answered request are left out by rt_count > 0, as they have no times and
    // would pull the medians down. Rows arrive in no set order, so they are gathered by step name
    // here.
    QSqlQuery q;
    if (!run(db, q,
             QStringLiteral("SELECT s.name, s.position, s.rt_min, s.rt_median, s.rt_p95, s.rt_max "
                            "FROM steps s JOIN runs r ON r.id = s.run_id "
                            "WHERE %WHERE% AND s.rt_count > 0"),
             f, error))
        return false;
    struct Figures {
        int position = 0;
        SpeedTally tally;
    };
    std::map<QString, Figures> byName;
    while (q.next()) {
        Figures& fig = byName[q.value(0).toString()];
        // Must come before add(): the tally is empty only until its first row, and that row's
        // position is the one kept for the step.
        if (fig.tally.empty()) fig.position = q.value(1).toInt();
        // The leading 1 fills the first field of the aggregate, which SpeedTally::add does not
        // read; a row here stands for one run whatever its number of requests.
        fig.tally.add({1, q.value(2).toDouble(), q.value(3).toDouble(), q.value(4).toDouble(),
                       q.value(5).toDouble()});
    }
    for (auto& [name, fig] : byName) r->stepSpeeds.push_back(fig.tally.result(name, fig.position));
    std::sort(r->stepSpeeds.begin(), r->stepSpeeds.end(),
              [](const StepSpeed& a, const StepSpeed& b) {
                  // Slowest first; equal medians go by name, so the same records give the same
                  // order each time.
                  return a.medianMs != b.medianMs ? a.medianMs > b.medianMs : a.name < b.name;
              });
    return true;
}

// Each measurement over the passed and failed runs: added up by the database, so that a
// year of runs is never read value by value.
bool measurements(Database& db, const Filter& f, Report* r, QString* error) {
    // The values' count, sum and sum of squares are enough for a mean and a spread, so the
    // database returns one row per step and measurement. A NULL value makes the limit comparisons
    // neither true nor false and lands in ELSE 0: it counts as missing, not as outside. A NULL
    // limit likewise puts no value outside, and `outside` is judged against the limits kept with
    // the run itself.
    QSqlQuery q;
    if (!run(db, q,
             QStringLiteral(
                 "SELECT s.name, m.name, MIN(m.unit), MIN(m.low_limit), MIN(m.high_limit), "
                 "COUNT(*), SUM(CASE WHEN m.value IS NULL THEN 1 ELSE 0 END), "
                 "SUM(CASE WHEN m.value < m.low_limit OR m.value > m.high_limit THEN 1 ELSE 0 "
                 "END), MIN(m.value), MAX(m.value), SUM(m.value), SUM(m.value * m.value), "
                 "MIN(s.position), MAX(m.missing) FROM measurements m JOIN steps s ON s.run_id = "
                 "m.run_id AND "
                 "s.position = m.step_position JOIN runs r ON r.id = m.run_id WHERE %WHERE% AND "
                 "r.outcome IN ('passed', 'failed') GROUP BY s.name, m.name "
                 "ORDER BY MIN(s.position), m.name"),
             f, error))
        return false;
    auto number = [&q](int i) {
        return q.value(i).isNull() ? std::nullopt : std::optional<double>(q.value(i).toDouble());
    };
    while (q.next()) {
        MeasurementFigures m;
        m.step = q.value(0).toString();
        m.name = q.value(1).toString();
        m.unit = q.value(2).toString();
        m.low = number(3);
        m.high = number(4);
        m.count = q.value(5).toLongLong();
        m.missing = q.value(6).toLongLong();
        m.outside = q.value(7).toLongLong();
        m.min = q.value(8).toDouble();
        m.max = q.value(9).toDouble();
        m.missingText = q.value(13).toString();
        // The sums skip NULL values while COUNT(*) does not, so the missing runs are taken off
        // first: 50 runs with 2 missing give 48 values.
        m.capability = Capability::ofSums(m.count - m.missing, q.value(10).toDouble(),
                                          q.value(11).toDouble(), m.low, m.high);
        r->measurements.push_back(m);
    }
    return true;
}

}  // namespace

// Needs the report's measurements filled by buildReport first, since bars are attached to entries
// found by step and measurement name. It adds to the bars, so call it once per report.
bool measurementBins(Database& db, const Filter& f, Report* r, QString* error) {
    // A tenth of the span between the limits; the first bar begins five of them below.
    const QString width = QStringLiteral("((m.high_limit - m.low_limit) / 10.0)");
    // With limits 0 and 10 a bar is 1 wide: a value of 0 falls in bar 5, 3 in bar 8 and 10 in bar
    // 15. That leaves five bars on either side of the limits. The query asks for high_limit >
    // low_limit, which keeps the width from being zero in this division.
    const QString bin =
        QStringLiteral("CAST((m.value - m.low_limit + 5 * %1) / %1 AS INTEGER)").arg(width);
    QSqlQuery q;
    if (!run(db, q,
             QStringLiteral("SELECT s.name, m.name, CASE WHEN m.value < m.low_limit - 5 * %1 "
                            "THEN 0 ELSE %2 END AS bin, COUNT(*) FROM measurements m JOIN steps "
                            "s ON s.run_id = m.run_id AND s.position = m.step_position JOIN runs "
                            "r ON r.id = m.run_id WHERE %WHERE% AND r.outcome IN ('passed', "
                            "'failed') AND m.value IS NOT NULL AND m.high_limit > m.low_limit "
                            "GROUP BY s.name, m.name, bin")
                 .arg(width, bin),
             f, error))
        return false;
    while (q.next()) {
        // Several rows can belong to one measurement, one for each bar that holds values.
        // Measurements without a usable pair of limits get no row and keep an empty `bins`.
        for (MeasurementFigures& m : r->measurements) {
            if (m.step != q.value(0).toString() || m.name != q.value(1).toString()) continue;
            // Makes the bars on the measurement's first row; on later rows the size is already
            // right and the counts stay.
            m.bins.resize(kBins);
            // Values far above the high limit come back under different bar numbers, which are
            // clamped to the last bar and added up there: with limits 0 and 10, a value of 20
            // gives 25 and goes to bar 19.
            m.bins[std::size_t(std::clamp(q.value(2).toInt(), 0, kBins - 1))] +=
                long(q.value(3).toLongLong());
        }
    }
    return true;
}

namespace {

// Runs with their failed steps, newest or oldest first.
bool runsOf(Database& db, const Filter& f, bool newestFirst, int limit,
            std::vector<HistoryRun>* runs, QString* error) {
    // The direction and the row limit are pasted into the text, as a keyword cannot be bound; both
    // come from a bool and an int, not from the user's text. A limit of 0 or less means no limit.
    const QString order = newestFirst ? QStringLiteral("DESC") : QStringLiteral("ASC");
    const QString cap = limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString();
    QSqlQuery q;
    if (!run(db, q,
             QStringLiteral("SELECT r.id, r.uuid, r.started_utc, r.ended_utc, r.serial, r.station, "
                            "r.operator, r.outcome, r.note FROM runs r WHERE %WHERE% "
                            "ORDER BY r.started_utc %1, r.id %1%2")
                 .arg(order, cap),
             f, error))
        return false;
    // Finds a run's place in `runs` from its row id. It keeps an index, not a pointer, because
    // push_back may move the vector's elements.
    std::map<qint64, std::size_t> byId;
    while (q.next()) {
        // Taken before the push_back, when the size is still the index that the new run will get.
        byId[q.value(0).toLongLong()] = runs->size();
        runs->push_back({q.value(1).toString(),
                         q.value(2).toString(),
                         q.value(3).toString(),
                         q.value(4).toString(),
                         q.value(5).toString(),
                         q.value(6).toString(),
                         q.value(7).toString(),
                         q.value(8).toString(),
                         {}});
    }
    if (runs->empty()) return true;
    // One query fetches the failed steps of the whole filter instead of one query per run. It
    // carries no row limit, so it can return steps of runs beyond the cap, or of runs written
    // since the first query; the find() below passes over those.
    if (!run(db, q,
             QStringLiteral("SELECT s.run_id, s.name FROM steps s JOIN runs r ON r.id = s.run_id "
                            "WHERE %WHERE% AND s.outcome = 'failed' ORDER BY s.run_id, s.position"),
             f, error))
        return false;
    while (q.next())
        if (const auto it = byId.find(q.value(0).toLongLong()); it != byId.end())
            (*runs)[it->second].failedSteps << q.value(1).toString();
    return true;
}

// For example, 3 of 40 gives "7.5 %". With nothing to divide by it gives a dash, so that no boards
// does not look like a yield of zero.
QString percent(long part, long whole) {
    return whole ? QString::number(100.0 * double(part) / double(whole), 'f', 1) +
                       QStringLiteral(" %")
                 : QStringLiteral("-");
}

// 19 characters are the date and the time to the second; fractions and a zone mark after them are
// cut off.
QString shortTime(const QString& utc) { return utc.left(19).replace(QLatin1Char('T'), ' '); }

QString ms(double value) { return QString::number(value, 'f', value < 10 ? 2 : 1) + " ms"; }

}  // namespace

void SpeedTally::add(const RoundTrips& trips) {
    // An empty medians_ marks the first run, whose figures replace the initial zeros; a minimum
    // starting from 0 would stay there. So medians_ must grow after both lines, not before.
    min_ = medians_.empty() ? trips.minMs : std::min(min_, trips.minMs);
    max_ = medians_.empty() ? trips.maxMs : std::max(max_, trips.maxMs);
    medians_.push_back(trips.medianMs);
    p95s_.push_back(trips.p95Ms);
}

StepSpeed SpeedTally::result(const QString& name, int position) {
    // Filled by position: the order has to follow the fields of StepSpeed, several of which are
    // doubles that could be swapped without a compile error.
    return {name,    long(medians_.size()), min_, median(medians_), percentile(p95s_, 95), max_,
            position};
}

// Runs the parts one after another and stops at the first that fails. The Report then holds what
// the earlier parts read, and `error` says why, so it is to be used only on true. The Report
// should come in fresh, as the parts append to its lists.
bool buildReport(Database& db, const Filter& filter, Report* report, QString* error,
                 const Progress& progress) {
    report->source = db.target().display();
    using Part = bool (*)(Database&, const Filter&, Report*, QString*);
    // The order matters: "failures" reads the boardsWithVerdict that "yields" adds up, and before
    // it the shares would come out as 0.
    const std::pair<const char*, Part> parts[] = {
        {"runs", counts},
        {"yields", yields},
        {"failures", failures},
        {"round trips", speeds},
        {"measurements", measurements},
        {"history",
         [](Database& d, const Filter& f, Report* r, QString* e) {
             // Without a serial the part succeeds at once with an empty history. With one, limit 0
             // takes in the board's every run within the filter, oldest first.
             return f.serial.isEmpty() || runsOf(d, f, false, 0, &r->history, e);
         }},
    };
    const int total = int(std::size(parts));
    for (int i = 0; i < total; ++i) {
        // Told before the part runs, so `i` is the number already done; the call after the loop
        // reports the full count.
        if (progress) progress(i, total, QLatin1String(parts[i].first));
        if (!parts[i].second(db, filter, report, error)) return false;
    }
    if (progress) progress(total, total, QStringLiteral("done"));
    return true;
}

// Keeps first_n = 1, so a board appears once, on the day and at the station of its first verdict
// within the filter; a later repeat adds nothing. The day is the first ten characters of the UTC
// start, which for a burn-in is the start of its earliest run.
bool dailyYield(Database& db, const Filter& filter, std::vector<DayYield>* days, QString* error) {
    QSqlQuery q;
    if (!run(db, q,
             QStringLiteral("SELECT SUBSTR(started_utc, 1, 10) AS day, station, COUNT(*), "
                            "SUM(CASE WHEN outcome = 'passed' THEN 1 ELSE 0 END) FROM (%1) w "
                            "WHERE first_n = 1 GROUP BY SUBSTR(started_utc, 1, 10), station "
                            "ORDER BY day, station")
                 .arg(verdicts()),
             filter, error))
        return false;
    while (q.next())
        days->push_back({q.value(0).toString(), q.value(1).toString(),
                         long(q.value(2).toLongLong()), long(q.value(3).toLongLong())});
    return true;
}

// Appends to `runs`; a maxRuns of 0 or less lists the runs without a cap.
bool runList(Database& db, const Filter& filter, int maxRuns, std::vector<HistoryRun>* runs,
             QString* error) {
    return runsOf(db, filter, true, maxRuns, runs, error);
}

// Works from the Report alone. The filter must be the one it was built with, as it gives the scope
// in the heading and decides whether a history is printed.
QStringList reportLines(const Report& r, const Filter& f) {
    QStringList lines;
    QStringList scope;
    if (!f.since.isEmpty()) scope << QStringLiteral("since %1").arg(f.since);
    if (!f.until.isEmpty()) scope << QStringLiteral("until %1").arg(f.until);
    if (!f.station.isEmpty()) scope << QStringLiteral("station %1").arg(f.station);
    if (!f.serial.isEmpty()) scope << QStringLiteral("serial %1").arg(f.serial);
    if (f.withoutBurnIns) scope << QStringLiteral("burn-ins left out");
    // Both texts go in with one arg() call, so a percent sign followed by a digit in the source or
    // the scope is not taken for a marker.
    lines << QStringLiteral("Records: %1%2")
                 .arg(r.source, scope.isEmpty() ? QString() : ", " + scope.join(", "));
    // Stops here, as the times would be blank and the yields dashes.
    if (r.runs == 0) {
        lines << QStringLiteral("Runs: 0");
        return lines;
    }
    lines << QStringLiteral(
                 "Runs: %1 (passed %2, failed %3, aborted %4, line problems %5), "
                 "%6 to %7 UTC")
                 .arg(r.runs)
                 .arg(r.passed)
                 .arg(r.failed)
                 .arg(r.aborted)
                 .arg(r.lineProblems)
                 .arg(shortTime(r.first), shortTime(r.last));
    lines << QStringLiteral(
                 "Boards: %1, %2 with a verdict (a burn-in is one check of its board; "
                 "%3 burn-ins)")
                 .arg(r.boards)
                 .arg(r.boardsWithVerdict)
                 .arg(r.burnIns);
    // The percentage goes in first and itself ends in a percent sign; the space after it in the
    // format keeps the next arg() from reading it as a marker.
    lines << QStringLiteral("First-pass yield: %1 (%2 of %3 boards passed their first check)")
                 .arg(percent(r.firstPass, r.boardsWithVerdict))
                 .arg(r.firstPass)
                 .arg(r.boardsWithVerdict);
    lines << QStringLiteral("Final yield: %1 (%2 of %3 boards passed their last check)")
                 .arg(percent(r.finalPass, r.boardsWithVerdict))
                 .arg(r.finalPass)
                 .arg(r.boardsWithVerdict);
    if (r.lineProblems > 0)
        lines << QStringLiteral(
                     "Outside the yields: %1 run(s) that reached no board (the port "
                     "could not be opened)")
                     .arg(r.lineProblems);
    // With a single station the table would repeat the two yields above.
    if (r.stations.size() > 1) {
        lines << QStringLiteral("Yield per station (boards at the station of their first check):");
        for (const StationYield& y : r.stations)
            lines << QStringLiteral("  %1 first pass %2, final %3, of %4 boards")
                         .arg(y.station.leftJustified(22),
                              percent(y.firstPass, y.boards).rightJustified(7),
                              percent(y.finalPass, y.boards))
                         .arg(y.boards);
    }
    lines << QStringLiteral(
                 "Failures by step (each board under the first step it failed), of "
                 "the %1 boards with a verdict:")
                 .arg(r.boardsWithVerdict);
    if (r.failuresByStep.empty()) lines << QStringLiteral("  none");
    // Names are padded to 22 characters so that the columns line up; a longer name is not cut but
    // pushes its line to the right.
    for (const StepCount& s : r.failuresByStep)
        lines << QStringLiteral("  %1 %2  %3")
                     .arg(s.name.leftJustified(22))
                     .arg(s.count, 6)
                     .arg(percent(s.count, r.boardsWithVerdict), 7);
    lines << QStringLiteral("Slowest steps by median round trip:");
    if (r.stepSpeeds.empty()) lines << QStringLiteral("  no answered requests");
    // The list was sorted slowest first by speeds(), so the first entries are the ones wanted.
    for (std::size_t i = 0; i < r.stepSpeeds.size() && i < std::size_t(kSlowestListed); ++i) {
        const StepSpeed& s = r.stepSpeeds[i];
        lines << QStringLiteral("  %1 %2  (95th percentile %3, max %4, %5 runs)")
                     .arg(s.name.leftJustified(22), ms(s.medianMs).rightJustified(9), ms(s.p95Ms),
                          ms(s.maxMs))
                     .arg(s.runs);
    }
    if (!r.measurements.empty())
        lines << QStringLiteral(
                     "Measurements in the passed and failed runs (Cpk from %1 values "
                     "on):")
                     .arg(kCpkRuns);
    for (const MeasurementFigures& m : r.measurements) {
        const auto number = [&m](double v) { return QString::number(v, 'f', 3) + ' ' + m.unit; };
        QString line = QStringLiteral("  %1 %2: %3 runs").arg(m.step, m.name).arg(m.count);
        // When no run gave a value, the mean, spread, minimum and maximum are placeholders of 0
        // and would read as measured.
        if (m.count > m.missing)
            line += QStringLiteral(", mean %1, sd %2, %3 to %4")
                        .arg(number(m.capability.mean), number(m.capability.sd), number(m.min),
                             number(m.max));
        // Printed when both limits exist. A measurement with one limit gets no limits text, though
        // its values beyond that limit still count in "outside".
        if (m.low && m.high)
            line += QStringLiteral(", limits %1 to %2").arg(number(*m.low), number(*m.high));
        line += QStringLiteral(", outside %1").arg(m.outside);
        if (m.missing) line += QStringLiteral(", %1 %2").arg(m.missingText).arg(m.missing);
        // Cpk is optional and left out when there is none, instead of being shown as 0.
        if (m.capability.cpk) line += QStringLiteral(", Cpk %1").arg(*m.capability.cpk, 0, 'f', 2);
        lines << line;
    }
    if (!f.serial.isEmpty()) {
        lines << QStringLiteral("History of board %1:").arg(f.serial);
        for (const HistoryRun& h : r.history) {
            QString line = QStringLiteral("  %1  %2  %3  %4")
                               .arg(shortTime(h.started), h.station, h.operatorName, h.outcome);
            if (!h.failedSteps.isEmpty()) line += ": " + h.failedSteps.join(", ");
            if (!h.note.isEmpty()) line += QStringLiteral(" (%1)").arg(h.note);
            lines << line;
        }
    }
    return lines;
}

}  // namespace records
