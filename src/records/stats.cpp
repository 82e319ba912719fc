/*
 * Draws order statistics by partial sorting and a capability index from sums. Spread::of() works
 * on its own copy, so the reordering by median() and percentile() stays inside it;
 * Capability::of() reduces its values to sums and leaves the formulas to ofSums().
 */
#include "records/stats.h"

#include <algorithm>
#include <cmath>

namespace records {

double median(std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n == 0) return 0;
    // The middle for an odd count, the upper middle for an even one: index 2 for both 5 and 4
    // values.
    const auto upper = values.begin() + std::ptrdiff_t(n / 2);
    std::nth_element(values.begin(), upper, values.end());
    if (n % 2) return *upper;
    // nth_element leaves the smaller half in front: its largest is the lower middle.
    return (*upper + *std::max_element(values.begin(), upper)) / 2;
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    // Ranks count from 1: p = 95 of 10 values gives ceil(9.5) = 10, the largest. p = 0 gives rank
    // 0, which the clamp lifts to 1.
    const auto rank = std::size_t(std::ceil(p / 100.0 * double(values.size())));
    const auto nth =
        values.begin() + std::ptrdiff_t(std::clamp<std::size_t>(rank, 1, values.size()) - 1);
    std::nth_element(values.begin(), nth, values.end());
    return *nth;
}

Spread Spread::of(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    s.count = int(values.size());
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    s.min = *low;
    s.max = *high;
    s.p95 = percentile(values, 95);
    // Qualified because the member of the same name hides the function here.
    s.median = records::median(values);
    return s;
}

Capability Capability::of(const std::vector<double>& values, std::optional<double> low,
                          std::optional<double> high) {
    double sum = 0, squares = 0;
    for (double v : values) sum += v;
    const double mean = values.empty() ? 0 : sum / double(values.size());
    // About the mean, so that values far from zero lose no digits.
    for (double v : values) squares += (v - mean) * (v - mean);
    return ofSums(long(values.size()), sum, squares + mean * mean * double(values.size()), low,
                  high);
}

Capability Capability::ofSums(long count, double sum, double squares, std::optional<double> low,
                              std::optional<double> high) {
    Capability c;
    c.count = int(count);
    if (count == 0) return c;
    c.mean = sum / double(count);
    // Rounding can push the difference just below zero, and its root would be NaN. For 1, 2, 3 it
    // is 14 - 3 * 4 = 2, so sd is 1.
    const double spread = std::max(0.0, squares - double(count) * c.mean * c.mean);
    c.sd = count > 1 ? std::sqrt(spread / double(count - 1)) : 0;
    // With mean 5.0, sd 0.1 and limits 4.4 and 5.3, the nearer limit decides: 0.3 / 0.3 = 1.
    if (c.count >= kCpkRuns && low && high && c.sd > 0)
        c.cpk = std::min(*high - c.mean, c.mean - *low) / (3 * c.sd);
    return c;
}

}  // namespace records
