/*
 * Writes text and bytes to standard output and reasons to standard error, each call under one
 * process-wide mutex, so lines from several boards' threads do not mix.
 */
#include "check/console.h"

#include <cstdio>
#include <mutex>

#include "check/reports.h"

namespace check {

namespace {

// Recursive, because a thread that holds a ConsoleLock may call out or complain, which lock again.
std::recursive_mutex& consoleMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

ConsoleLock::ConsoleLock() { consoleMutex().lock(); }

ConsoleLock::~ConsoleLock() { consoleMutex().unlock(); }

void out(const QString& line) {
    const ConsoleLock lock;
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void outBytes(const QByteArray& bytes) {
    const ConsoleLock lock;
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void complain(const QString& reason) {
    const ConsoleLock lock;
    std::fprintf(stderr, "relay-board-check: %s\n", qPrintable(reason));
}

int cannotRun(const Options& options, const QString& reason) {
    complain(reason);
    if (options.json) outBytes(jsonError(reason));
    return kCannotRun;
}

}  // namespace check
