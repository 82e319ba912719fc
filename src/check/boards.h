// The command line's check of one board, or of several at the same time: each board on its
// own port, link and thread, its own lines (naming its port when there are several), its
// own records, its own suite in the reports.
#pragma once

#include <QString>
#include <vector>

#include "check/options.h"

namespace check {

struct BoardPort {
    QString name;    // as typed, for the lines that name the board
    QString device;  // as opened
    QString error;   // not empty: the port cannot be used, and why
    QString serial;  // the board's, when given
};

// Checks every board in `ports` (options.repeat runs each) and reports; the exit status:
// 0 every board passed, 1 a board failed (or could not be checked while another could),
// 2 no board could be checked. One board is reported as the check always reported one.
int checkBoards(const Options& options, const std::vector<BoardPort>& ports);

}  // namespace check
