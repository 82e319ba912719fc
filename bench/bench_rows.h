// What every benchmark program shares: the row each figure is printed as, the process's
// memory, medians, and progress on stderr.
//
// Row format, read by bench/run.sh and shared by every benchmark program:
//   ROW|<figure>|<measured, with unit>|<baseline name>|<baseline, with unit>|<ratio>|<goal>
#pragma once

#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline void row(const QString& figure, const QString& measured, const QString& baselineName,
                const QString& baseline, double ratio, const QString& goal) {
    std::printf("ROW|%s|%s|%s|%s|%.3f|%s\n", qPrintable(figure), qPrintable(measured),
                qPrintable(baselineName), qPrintable(baseline), ratio, qPrintable(goal));
    std::fflush(stdout);
}

inline void progress(const QString& text) {
    std::fprintf(stderr, "  %s\n", qPrintable(text));
    std::fflush(stderr);
}

// Resident set of this process now, in bytes.
inline long long residentBytes() {
    long long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Peak resident set of this process, in bytes.
inline long long peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long long kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline QString num(double value, int decimals = 2) { return QString::number(value, 'f', decimals); }

inline bool hasArg(int argc, char** argv, const char* arg) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], arg) == 0) return true;
    return false;
}

}  // namespace bench
