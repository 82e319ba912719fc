// The commands the board program takes on standard input while it serves, and the lines
// it prints: one table of verbs, each carried out by one small function.
#pragma once

#include <string>
#include <vector>

#include "vboard/virtual_board.h"

namespace vboard {

// One whole line on standard output; events come from the serving thread and answers from
// the main one, and neither cuts into the other.
void say(const std::string& line);
void sayError(const std::string& message);  // "error: " and the message

class Commands {
  public:
    explicit Commands(VirtualBoard& board) : board_(board) {}

    // Carries out one command line; false when it asks to leave.
    bool run(const std::string& line);

  private:
    using Words = std::vector<std::string>;
    struct Verb {
        const char* name;
        void (Commands::*run)(const Words&);
    };
    static const Verb kVerbs[];

    void help(const Words&);
    void status(const Words&);
    void in(const Words& w);
    void wire(const Words& w);
    void echo(const Words& w);
    void fault(const Words& w);
    void stuck(const Words& w);
    void noReturn(const Words& w);
    void gateway(const Words& w);
    void connections(const Words& w);
    // `stuck` and `noreturn`: one relay more, or none at all.
    void relayFault(const Words& w, void (VirtualBoard::*set)(int, bool),
                    bool (VirtualBoard::*get)(int) const);

    VirtualBoard& board_;
    std::string fault_ = "none";  // as the last fault command set it, for status
    bool paced_ = false;
};

}  // namespace vboard
