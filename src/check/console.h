// What the command line writes, and where: a line or a document on standard output, a
// reason on standard error; one line at a time, whichever board's thread writes it. And
// the exit status it ends with.
#pragma once

#include <QByteArray>
#include <QString>

#include "check/options.h"

namespace check {

enum ExitCode { kPassed = 0, kFailed = 1, kCannotRun = 2 };

void out(const QString& line);
void outBytes(const QByteArray& bytes);
// "relay-board-check: " and the reason, on standard error.
void complain(const QString& reason);
// The check could not run: says why (as JSON too when asked for it); kCannotRun.
int cannotRun(const Options& options, const QString& reason);

// Holds the lines back while a progress bar is redrawn.
class ConsoleLock {
  public:
    ConsoleLock();
    ~ConsoleLock();
    ConsoleLock(const ConsoleLock&) = delete;
    ConsoleLock& operator=(const ConsoleLock&) = delete;
};

}  // namespace check
