// The monitor at work: it sits between a master on its own published terminal and the
// real port, passes every byte both ways unchanged, and shows each frame it sees.
#pragma once

#include <poll.h>

#include <optional>
#include <string>
#include <vector>

#include "monitor/frame_cutter.h"
#include "monitor/line_log.h"
#include "monitor/options.h"
#include "monitor/output.h"
#include "monitor/sender.h"
#include "monitor/serial_port.h"
#include "pty/published_pty.h"

namespace monitor {

class Bridge {
  public:
    explicit Bridge(const Options& options);

    // Takes the stop signals, opens the output file, the port and the monitor's own
    // terminal; false after saying why on standard error.
    bool open();
    // Passes and shows the line until a stop signal, then prints the summary.
    void run();

  private:
    enum { kSignals, kMaster, kPort, kWatch, kEnds };
    bool wait(pollfd (&fds)[kEnds]);  // false when the monitor is to stop
    void masterCameOrWent();
    void fromMaster(Clock::time_point now, WallClock::time_point wallNow);
    void fromPort(short events, Clock::time_point now, WallClock::time_point wallNow);
    void losePort(const std::string& why);
    void showFrames();
    void reopenWhenDue();
    void endFrame();

    const Options& options_;
    std::string device_;  // the port as resolved from the command line
    Output out_;
    UniqueFd signals_;
    UniqueFd port_;
    pty::PublishedPty pty_;
    FrameCutter cutter_;
    LineLog log_;
    Sender toPort_, toMaster_;
    std::vector<Frame> frames_;  // completed this turn: shown once their bytes are passed on
    std::optional<Clock::time_point> reopenAt_;
    bool droppedNoticeShown_ = false;
    bool unreadNoticeShown_ = false;
};

}  // namespace monitor
