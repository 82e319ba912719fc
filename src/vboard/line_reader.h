// Cuts standard input into command lines. A line that is too long, or holds bytes that
// are not text, is refused whole with one error line; what follows it is served as usual.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "vboard/commands.h"

namespace vboard {

class LineReader {
  public:
    // Longer lines are no command of ours: refused whole rather than cut into pieces.
    static constexpr std::size_t kMaxLine = 256;

    // Calls `run` for each complete line; stops and returns false when `run` does.
    template <typename Run>
    bool feed(const char* data, std::size_t size, Run run) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                if (!finish(run)) return false;
                continue;
            }
            if (overLong_) continue;
            if (line_.size() == kMaxLine) {
                overLong_ = true;
                line_.clear();
                continue;
            }
            line_ += c;
        }
        return true;
    }

    // The end of input ends a last line without its newline.
    template <typename Run>
    bool finishLast(Run run) {
        return (line_.empty() && !overLong_) || finish(run);
    }

  private:
    template <typename Run>
    bool finish(Run run) {
        std::string line;
        line.swap(line_);
        if (std::exchange(overLong_, false)) {
            sayError("line longer than " + std::to_string(kMaxLine) + " characters; ignored");
            return true;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();  // typed on a terminal that ends lines with CR LF
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\t') || u >= 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", u);
                sayError(std::string("line holds byte ") + hex +
                         ", which is no text of a command; ignored");
                return true;
            }
        }
        return run(line);
    }

    std::string line_;
    bool overLong_ = false;
};

}  // namespace vboard
