// The figures drawn from a set of values, written once for every place that shows them:
// the round trips of a step, the burn-in's response times, the report's slowest steps and
// the measurements against their limits.
#pragma once

#include <optional>
#include <vector>

namespace records {

// The median (the mean of the two middle values for an even count). Linear time; `values`
// is reordered. 0 for no values.
double median(std::vector<double>& values);
// The nearest-rank percentile `p` (0..100). Linear time; `values` is reordered. 0 for none.
double percentile(std::vector<double>& values, double p);

// Lowest, median, 95th percentile and highest of a set of values.
struct Spread {
    int count = 0;
    double min = 0, median = 0, p95 = 0, max = 0;
    static Spread of(std::vector<double> values);
};

// Mean, standard deviation and process capability of values against their limits.
struct Capability {
    int count = 0;
    double mean = 0, sd = 0;
    // min(high - mean, mean - low) / 3 sd: how many times the spread fits between the
    // mean and the nearer limit. Only from kCpkRuns values on, since fewer say little, and
    // only when both limits are known and the values vary.
    std::optional<double> cpk;
    static Capability of(const std::vector<double>& values, std::optional<double> low,
                         std::optional<double> high);
    // From a count, a sum and a sum of squares, as a database adds them up.
    static Capability ofSums(long count, double sum, double squares, std::optional<double> low,
                             std::optional<double> high);
};

// Below about thirty values a capability index swings too far to be read.
constexpr int kCpkRuns = 30;

}  // namespace records
