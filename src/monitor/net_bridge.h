// The monitor before a network gateway: it listens for a master on a TCP address of its
// own, opens a connection of its own to the gateway for each master, passes every byte
// both ways unchanged, and shows each frame: Modbus TCP frames cut by their MBAP header
// and shown with their transaction id, RTU over TCP frames cut as on a line.
#pragma once

#include <poll.h>

#include <optional>
#include <string>
#include <vector>

#include "core/gateway_address.h"
#include "monitor/frame_cutter.h"
#include "monitor/line_log.h"
#include "monitor/mbap_cutter.h"
#include "monitor/options.h"
#include "monitor/output.h"
#include "monitor/sender.h"
#include "monitor/tcp_ends.h"

namespace monitor {

class NetBridge {
  public:
    NetBridge(const Options& options, const core::GatewayAddress& gateway);

    // Takes the stop signals, opens the output file, finds the gateway and listens; false
    // after saying why on standard error.
    bool open();
    // Passes and shows the traffic until a stop signal, then prints the summary.
    void run();

  private:
    enum { kSignals, kListen, kMaster, kGateway, kEnds };
    bool wait(pollfd (&fds)[kEnds]);
    void acceptMaster();
    void connectNext(const std::string& lastError);
    void connectDone();
    void fromMaster(Clock::time_point now, WallClock::time_point wallNow);
    void fromGateway(Clock::time_point now, WallClock::time_point wallNow);
    // Closes both ends of the master's connection with a notice, after its last frames.
    void endConnection(const std::string& notice);
    void keep(std::vector<Frame> frames);
    void showFrames();
    void expireFrames();
    std::optional<Clock::time_point> deadline() const;

    const Options& options_;
    const core::GatewayAddress gateway_;
    const bool mbap_;          // Modbus TCP; otherwise RTU over TCP
    const std::string where_;  // the gateway's host and port, for notices
    Output out_;
    UniqueFd signals_;
    UniqueFd listen_;
    std::string bound_;
    std::vector<SocketAddress> addresses_;
    UniqueFd master_;
    std::string masterPeer_;
    UniqueFd gatewayEnd_;
    bool connecting_ = false;
    std::size_t nextAddress_ = 0;
    Clock::time_point connectBy_;
    FrameCutter rtuCutter_;
    MbapCutter mbapCutter_;
    LineLog log_;
    Sender toGateway_, toMaster_;
    std::vector<Frame> frames_;  // completed this turn: shown once their bytes are passed on
};

}  // namespace monitor
