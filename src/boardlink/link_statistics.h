// What a link has done since it was opened (or since the figures were last cleared):
// requests by function, outcomes by kind, round trips. Counted on the link's own thread
// through BoardLink's observer; read from any thread as a snapshot, so a window can show
// the figures live without ever waiting for a request. No widgets: the check and the
// burn-in can count the same way.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "boardlink/result.h"

namespace boardlink {

// Round trips are kept in buckets 1 % wide (from 10 µs to about ten minutes), so that the
// memory stays fixed however long the link runs and a snapshot costs the same after an
// afternoon as after a minute; minimum and maximum are kept exactly.
class RoundTrips {
  public:
    static constexpr int kBuckets = 1800;
    void add(double ms);
    long count() const { return count_; }
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    // The nearest-rank percentile (0 < p <= 100), within 1 % of the exact figure and never
    // outside minimum and maximum; 0 without round trips.
    double percentile(double p) const;
    // `bins` counts of equal width from minimum to maximum, for a histogram.
    std::vector<long> histogram(int bins) const;

  private:
    static int bucketOf(double ms);
    static double middleOf(int bucket);
    std::array<long, kBuckets> buckets_{};
    long count_ = 0;
    double min_ = 0;
    double max_ = 0;
};

struct LinkFigures {
    QDateTime since;  // when counting began: the link opened, or the figures cleared
    long requests = 0;
    std::map<int, long> byFunction;  // function code -> requests
    long answered = 0;
    long timedOut = 0;
    long badCrc = 0;
    std::map<int, long> exceptions;  // exception code -> replies
    long badReply = 0;               // a reply that does not fit the request
    long staleReply = 0;             // a late reply to an earlier request, set aside
    long portError = 0;
    long refused = 0;           // a typed frame no line carries
    long otherTransaction = 0;  // a gateway's reply with another request's id
    long disconnected = 0;      // the gateway closed the connection or could not be reached
    long reconnected = 0;       // requests for which the link connected to the gateway again
    long onEchoingLine = 0;     // requests on a line known to echo what it sends
    RoundTrips roundTrips;      // answered requests only
};

class LinkStatistics {
  public:
    using Clock = std::chrono::steady_clock;
    LinkStatistics();

    // One request's outcome, as BoardLink's observer reports it; `lineEchoes` whether the
    // line was known to echo at the time.
    void record(const Result& result, Clock::time_point started, Clock::time_point finished,
                bool lineEchoes = false);
    void reset();
    LinkFigures snapshot() const;
    // Changes with every request and every reset: a reader that has seen this value
    // has nothing new to copy.
    unsigned long version() const;

  private:
    mutable std::mutex mutex_;
    LinkFigures figures_;
    unsigned long version_ = 0;
};

// The figures as text a person can paste into a bug report; `link` names the link.
QString figuresText(const LinkFigures& figures, const QString& link,
                    const QDateTime& now = QDateTime::currentDateTime());

}  // namespace boardlink
