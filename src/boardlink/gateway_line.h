// The lines through a network gateway, over one TCP connection each: Modbus TCP (the
// gateway translates: MBAP header, no CRC) and RTU over TCP (a transparent gateway passes
// RTU frames as they are). Both carry every request the link has, typed frames too, and
// hand back every reply as an RTU frame with its CRC, so that BoardLink checks it as it
// checks the serial line's.
//
// What real gateways do, and what these lines do about it:
// - a reply split across TCP segments, or merged with the next, is cut by its length
//   (core/gateway_frames.h) and only then checked, never taken for a bad CRC;
// - a late reply after a time-out: on Modbus TCP it carries its request's transaction id,
//   and is passed over; on RTU over TCP the link lets it settle as on a serial line;
// - a gateway that never echoes the transaction id (answers with 0): its replies are
//   taken, and late replies settle as on a serial line;
// - a reply with another transaction id fails its request in words, and the next request
//   is in step again;
// - a gateway that closed the connection (an idle time-out): the next request connects
//   again, once, and says so in its result;
// - connecting waits at most the link's time-out, never the system's.
#pragma once

#include <memory>

#include "boardlink/line.h"
#include "core/gateway_address.h"

namespace boardlink {

std::unique_ptr<Line> makeGatewayLine(const core::GatewayAddress& address);

}  // namespace boardlink
