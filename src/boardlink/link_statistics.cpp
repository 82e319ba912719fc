/*
 * Counts the outcome of each request on a link and turns the counts into a plain-text report.
 * LinkStatistics::record() adds one result under the mutex, and the duration of an answered one
 * goes on to RoundTrips, which files it in a logarithmic bucket. snapshot() copies the figures out
 * under the same mutex, and figuresText() works on such a copy without a lock. Percentiles and
 * histograms are worked out from the buckets when asked for, so they are estimates held between
 * the exact minimum and maximum.
 */
#include "boardlink/link_statistics.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "core/modbus_words.h"

namespace boardlink {

namespace {
constexpr double kFirstMs = 0.01;
const double kStep = std::log(1.01);

// How many columns of a fixed-width font `text` takes: Chinese characters take two, so
// that the counts stand in one column in every language.
int columns(const QString& text) {
    // Counts UTF-16 units: a character stored as a surrogate pair has both halves outside the wide
    // ranges, so it comes to two columns as well.
    int n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        n += wide ? 2 : 1;
    }
    return n;
}

// Text already wider than `width` is returned whole, with no padding; it pushes its count to the
// right rather than being cut.
QString padded(const QString& text, int width) {
    return text + QString(std::max(0, width - columns(text)), QLatin1Char(' '));
}

}  // namespace

int RoundTrips::bucketOf(double ms) {
    // Written as a negation so that zero, negative and NaN durations land in bucket 0 too and
    // never reach the logarithm.
    if (!(ms > kFirstMs)) return 0;
    // 1 ms gives ln(100) / ln(1.01) = 462.8, so bucket 462, whose middle is about 0.997 ms.
    // Durations beyond the last bucket are counted in it.
    return std::min(kBuckets - 1, int(std::log(ms / kFirstMs) / kStep));
}

double RoundTrips::middleOf(int bucket) { return kFirstMs * std::exp((bucket + 0.5) * kStep); }

void RoundTrips::add(double ms) {
    ++buckets_[std::size_t(bucketOf(ms))];
    // The first round trip sets both bounds, since the initial 0 would otherwise stay the minimum
    // for good. count_ must therefore be raised only after these two lines.
    min_ = count_ == 0 ? ms : std::min(min_, ms);
    max_ = count_ == 0 ? ms : std::max(max_, ms);
    ++count_;
}

double RoundTrips::percentile(double p) const {
    if (count_ == 0) return 0;
    // With 10 round trips the median is the 5th smallest and the 95th percentile the 10th (9.5
    // rounded up). The lower limit of 1 keeps a tiny p from matching an empty first bucket.
    const long rank = std::max(1L, long(std::ceil(p / 100 * double(count_))));
    long seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += buckets_[std::size_t(b)];
        // A bucket's middle can lie outside what was measured: a single round trip of 1 ms would
        // read 0.997 without the clamp.
        if (seen >= rank) return std::clamp(middleOf(b), min_, max_);
    }
    // Reached only when the rank exceeds the count, as with p above 100.
    return max_;
}

std::vector<long> RoundTrips::histogram(int bins) const {
    std::vector<long> counts(std::size_t(std::max(bins, 1)), 0);
    if (count_ == 0) return counts;
    const double width = max_ - min_;
    for (int b = 0; b < kBuckets; ++b) {
        const long n = buckets_[std::size_t(b)];
        if (!n) continue;
        const double ms = std::clamp(middleOf(b), min_, max_);
        // From 10 to 20 ms in 5 bins, 14 ms falls in bin 2. When all round trips are equal the
        // width is 0, and everything goes in bin 0 instead of dividing by it.
        const int bin = width > 0 ? int((ms - min_) / width * double(counts.size())) : 0;
        // A middle clamped to max_ gives an index one past the end, which belongs in the last bin.
        // Each bucket moves whole, so the bins add up to count().
        counts[std::min(counts.size() - 1, std::size_t(bin))] += n;
    }
    return counts;
}

LinkStatistics::LinkStatistics() { figures_.since = QDateTime::currentDateTime(); }

void LinkStatistics::record(const Result& result, Clock::time_point started,
                            Clock::time_point finished, bool lineEchoes) {
    const double ms = std::chrono::duration<double, std::milli>(finished - started).count();
    const std::lock_guard<std::mutex> lock(mutex_);
    LinkFigures& f = figures_;
    ++version_;
    ++f.requests;
    ++f.byFunction[result.function()];
    // Reconnecting and echoing are counted beside the outcome, not instead of it; the switch below
    // then raises one outcome counter.
    if (result.reconnected()) ++f.reconnected;
    if (lineEchoes) ++f.onEchoingLine;
    switch (result.failure()) {
        case Failure::None:
            ++f.answered;
            f.roundTrips.add(ms);
            break;
        case Failure::TimedOut:
            ++f.timedOut;
            break;
        case Failure::BadCrc:
            ++f.badCrc;
            break;
        case Failure::Exception:
            ++f.exceptions[result.code()];
            break;
        case Failure::BadReply:
            ++f.badReply;
            break;
        case Failure::StaleReply:
            ++f.staleReply;
            break;
        case Failure::PortError:
            ++f.portError;
            break;
        case Failure::Refused:
            ++f.refused;
            break;
        case Failure::OtherTransaction:
            ++f.otherTransaction;
            break;
        case Failure::Disconnected:
            ++f.disconnected;
            break;
    }
}

void LinkStatistics::reset() {
    LinkFigures fresh;
    fresh.since = QDateTime::currentDateTime();
    const std::lock_guard<std::mutex> lock(mutex_);
    figures_ = std::move(fresh);
    // Raised, not set back to 0, so that a reader holding an earlier value notices the reset.
    ++version_;
}

LinkFigures LinkStatistics::snapshot() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return figures_;
}

// Read this before snapshot(): a request recorded between the two calls then costs one extra copy,
// while the other order would hide it until the next change.
unsigned long LinkStatistics::version() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

QString figuresText(const LinkFigures& f, const QString& link, const QDateTime& now) {
    const QLocale c = QLocale::c();
    QStringList lines;
    const auto row = [&lines](const QString& name, long count) {
        lines << QStringLiteral("  %1 %2").arg(padded(name, 40)).arg(count, 8);
    };
    const auto hex = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    };
    const auto msRow = [&lines, &c](const QString& name, double ms) {
        lines << QStringLiteral("  %1 %2").arg(padded(name, 40),
                                               c.toString(ms, 'f', 2).rightJustified(8));
    };
    // `since` is wall-clock time, so a clock set back could make the span negative; it then shows
    // as 0. 3725 s reads 1 h 2 min 5 s, and hours run on past 24.
    const qint64 seconds = std::max<qint64>(0, f.since.secsTo(now));
    lines << QCoreApplication::translate("boardlink", "Link statistics: %1").arg(link);
    lines << QCoreApplication::translate("boardlink", "Since %1 (%2 h %3 min %4 s)")
                 .arg(f.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                 .arg(seconds / 3600)
                 .arg(seconds / 60 % 60)
                 .arg(seconds % 60);
    lines << QString();
    lines << QCoreApplication::translate("boardlink", "Requests: %1").arg(f.requests);
    for (const auto& [function, count] : f.byFunction) {
        const std::string name = core::functionName(function);
        row(QStringLiteral("%1 %2").arg(
                hex(function), name.empty()
                                   ? QCoreApplication::translate("boardlink", "unknown function")
                                   : QString::fromStdString(name)),
            count);
    }
    lines << QString();
    lines << QCoreApplication::translate("boardlink", "Outcomes:");
    row(QCoreApplication::translate("boardlink", "answered"), f.answered);
    row(QCoreApplication::translate("boardlink", "time-out"), f.timedOut);
    row(QCoreApplication::translate("boardlink", "bad CRC"), f.badCrc);
    // Exceptions get one row per code seen; without any, a single zero row keeps the outcome
    // visible.
    if (f.exceptions.empty()) row(QCoreApplication::translate("boardlink", "exception"), 0);
    for (const auto& [code, count] : f.exceptions)
        row(QCoreApplication::translate("boardlink", "exception %1: %2")
                .arg(hex(code), QString::fromStdString(core::exceptionName(code))),
            count);
    row(QCoreApplication::translate("boardlink", "reply does not fit the request"), f.badReply);
    row(QCoreApplication::translate("boardlink", "late reply set aside"), f.staleReply);
    row(QCoreApplication::translate("boardlink", "port error"), f.portError);
    // This row and "connected again" repeat requests that already have an outcome row, so the
    // column can add up to more than the requests.
    row(QCoreApplication::translate("boardlink", "on a line that echoes"), f.onEchoingLine);
    row(QCoreApplication::translate("boardlink", "gateway: another transaction id"),
        f.otherTransaction);
    row(QCoreApplication::translate("boardlink", "gateway: connection lost"), f.disconnected);
    row(QCoreApplication::translate("boardlink", "gateway: connected again"), f.reconnected);
    row(QCoreApplication::translate("boardlink", "typed frame refused"), f.refused);
    lines << QString();
    const RoundTrips& r = f.roundTrips;
    lines << QCoreApplication::translate("boardlink", "Round trips (ms):");
    row(QCoreApplication::translate("boardlink", "count"), r.count());
    // Without round trips the minimum and maximum are still 0 and would read as measured times.
    if (r.count()) {
        msRow(QCoreApplication::translate("boardlink", "minimum"), r.minimum());
        msRow(QCoreApplication::translate("boardlink", "median"), r.percentile(50));
        msRow(QCoreApplication::translate("boardlink", "95th percentile"), r.percentile(95));
        msRow(QCoreApplication::translate("boardlink", "maximum"), r.maximum());
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace boardlink
