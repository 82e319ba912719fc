/*
 * Formats the monitor's lines as text or CSV and writes them to standard output and to an optional
 * file. openFile comes before the first line, since a file not yet open is skipped without a word.
 */
#include "monitor/output.h"

#include <cerrno>
#include <cstring>

namespace monitor {

namespace {

void put(std::FILE* f, const std::string& s) {
    std::fputs(s.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

}  // namespace

bool Output::openFile(std::string* error) {
    if (options_.output.empty()) return true;
    file_.reset(std::fopen(options_.output.c_str(), "w"));
    if (!file_) {
        *error = "cannot write " + options_.output + ": " + std::strerror(errno);
        return false;
    }
    if (options_.csv) put(file_.get(), csvHeader());
    return true;
}

// Quiet silences standard output except for notices; the file still gets the line. With CSV and a
// file, the screen shows text.
void Output::line(const Line& line) {
    const bool csvOnStdout = options_.csv && options_.output.empty();
    if (!options_.quiet || line.kind == Line::Kind::Notice)
        put(stdout, csvOnStdout ? csvLine(line) : textLine(line));
    if (file_) put(file_.get(), options_.csv ? csvLine(line) : textLine(line));
}

void Output::lines(const std::vector<Line>& all) {
    for (const Line& l : all) line(l);
}

void Output::notice(std::string text) { line(noticeLine(std::move(text))); }

void Output::summary(const Summary& s) {
    const std::string text = summaryText(s);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    // The summary is free text and would break the rows of a CSV file.
    if (file_ && !options_.csv) {
        std::fputs(text.c_str(), file_.get());
        std::fflush(file_.get());
    }
}

}  // namespace monitor
