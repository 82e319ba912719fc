// Where the monitor's lines go: standard output (unless quiet) and the file, each flushed
// per line so that a monitor stopped by a signal has lost nothing.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "monitor/line_log.h"
#include "monitor/options.h"

namespace monitor {

class Output {
  public:
    explicit Output(const Options& o) : options_(o) {}

    bool openFile(std::string* error);
    void line(const Line& line);
    void lines(const std::vector<Line>& all);
    void notice(std::string text);
    void summary(const Summary& s);

  private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    const Options& options_;
    std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace monitor
