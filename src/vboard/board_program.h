// The board program while it serves: the board on its published terminal, commands from
// standard input, and a stop signal or a lost line to end it.
#pragma once

#include <string>

#include "pty/unique_fd.h"
#include "vboard/commands.h"
#include "vboard/line_reader.h"
#include "vboard/virtual_board.h"

namespace vboard {

class BoardProgram {
  public:
    BoardProgram(const Config& config, bool quiet) : board_(config), quiet_(quiet) {}

    // Takes the stop signals and starts serving; false after saying why on stderr.
    bool open();
    // Serves until a signal, "quit", or the line is lost; returns the exit code.
    int run();

  private:
    enum class Turn { GoOn, Stop, LineLost };
    Turn waitAndServe();
    bool readCommands();  // false when a command asks to leave

    VirtualBoard board_;
    const bool quiet_;
    pty::UniqueFd signals_;
    // The serving thread tells the main loop through this pipe that the line is lost.
    pty::UniqueFd lostRead_, lostWrite_;
    Commands commands_{board_};
    LineReader reader_;
    bool stdinOpen_ = true;
};

}  // namespace vboard
