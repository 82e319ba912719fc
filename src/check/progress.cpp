/*
 * Keeps the latest count and note, so that a message can wipe the bar, print its own line to
 * standard output and have the bar redrawn from what was kept. Whether standard error is a
 * terminal is asked once, at construction. Messages are printed even when the progress display is
 * disabled.
 */
#include "check/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace check {

namespace {
constexpr int kBarWidth = 30;
}

Progress::Progress(QString label, long total, bool enabled)
    : label_(std::move(label)),
      total_(std::max(total, 1L)),
      enabled_(enabled),
      terminal_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    if (enabled_ && terminal_ && drawn_) std::fputs("\n", stderr);
}

void Progress::update(long done, const QString& note) {
    done_ = std::clamp(done, 0L, total_);
    note_ = note;
    if (!enabled_) return;
    if (terminal_) {
        draw();
        return;
    }
    // With 7 of 20 done this is 70 / 20 = 3; lastTenth_ starts at -1, so tenth 0 is printed too.
    const long tenth = done_ * 10 / total_;
    if (tenth == lastTenth_) return;
    lastTenth_ = tenth;
    std::fprintf(stderr, "%s %ld/%ld %s\n", qPrintable(label_), done_, total_, qPrintable(note_));
}

void Progress::message(const QString& line) {
    if (enabled_ && terminal_) clear();
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
    if (enabled_ && terminal_ && drawn_) draw();
}

void Progress::draw() {
    // Never divides by zero, as total_ is at least 1.
    const int filled = int(done_ * kBarWidth / total_);
    const QString bar =
        QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char('.'));
    std::fprintf(stderr, "\r\033[K%s [%s] %ld/%ld %s", qPrintable(label_), qPrintable(bar), done_,
                 total_, qPrintable(note_));
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

}  // namespace check
