// A progress bar on standard error for the long jobs (burn-in, scan). On a terminal it
// redraws one line; into a file or a pipe it writes a plain line every tenth, so that a
// script's log stays readable.
#pragma once

#include <QString>

namespace check {

class Progress {
  public:
    Progress(QString label, long total, bool enabled);
    ~Progress();  // ends the bar's line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(long done, const QString& note = {});
    // Prints a line above the bar, which is then drawn again.
    void message(const QString& line);

  private:
    void draw();
    void clear();

    QString label_;
    long total_;
    bool enabled_;
    bool terminal_;
    long done_ = 0;
    long lastTenth_ = -1;
    QString note_;
    bool drawn_ = false;
};

}  // namespace check
