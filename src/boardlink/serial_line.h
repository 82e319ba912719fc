// The serial line: Modbus RTU through the library's RTU backend on a serial port, with the
// echo of a two-wire adapter read past (echo_line.h).
#pragma once

#include <QString>
#include <memory>

#include "boardlink/echo_line.h"
#include "boardlink/line.h"

struct _modbus;
typedef struct _modbus modbus_t;

namespace boardlink {

class SerialLine : public Line, private EchoPort {
  public:
    // Null when the library cannot make a context for that name (an impossible baud rate).
    static std::unique_ptr<SerialLine> create(const QString& device, int baud);
    ~SerialLine() override;

    int open(Clock::duration timeout) override;
    void close() override;
    void setSlave(int slave) override;
    void setResponseTimeout(Clock::duration timeout) override;
    bool reviewLastReply() override;
    Result makeReady() override;
    Result send(const Bytes& frame, bool typed) override;
    Reply receive(const Bytes& frame, bool typed) override;
    void replyFailed(const Bytes& frame) override;
    bool drainUntil(Clock::time_point deadline, bool* failed) override;
    void setEchoExpected(bool on) override { echo_.setExpected(on); }
    bool echoes() const override { return echo_.echoes(); }

  private:
    SerialLine(modbus_t* ctx, int baud);

    // EchoPort: the port as the echo line reaches it.
    int sendFrame(const Bytes& frame) override;
    EchoTaken takeEcho(const Bytes& line, Clock::duration timeout) override;
    int bytesWaiting() override;
    int receiveReply(std::uint8_t* reply, int* error) override;
    int receiveRequest(std::uint8_t* frame, Clock::duration timeout, int* error) override;
    void skipFrameSetAside() override;

    modbus_t* ctx_;
    int baud_;
    Clock::duration responseTimeout_;
    EchoLine echo_;
    bool onEchoLine_ = false;  // the request sent went the way that reads past the echo
    bool typed_ = false;       // the request sent was typed by hand
    Bytes taken_;              // what the reply reader took for the request sent
};

}  // namespace boardlink
