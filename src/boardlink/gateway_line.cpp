#include "boardlink/gateway_line.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "boardlink/socket.h"
#include "core/crc16.h"
#include "core/gateway_frames.h"

namespace boardlink {

namespace {

using Clock = Line::Clock;
using core::ReplyCut;

constexpr std::chrono::milliseconds kLibraryTimeout{500};
// Transaction ids of requests that got no answer of their own, kept to pass their late
// replies over; past this many the oldest is forgotten.
constexpr std::size_t kMostOwedIds = 64;

std::uint16_t crcOf(const std::uint8_t* bytes, std::size_t size) {
    return core::Crc16(bytes, std::uint16_t(size));
}

Bytes withCrc(Bytes frame) {
    const std::uint16_t crc = crcOf(frame.data(), frame.size());
    frame.push_back(std::uint8_t(crc >> 8));
    frame.push_back(std::uint8_t(crc & 0xFF));
    return frame;
}

// A frame's size as the library takes a raw request: slave and function at least, and no
// more than the longest PDU after the slave.
bool carriable(std::size_t size) { return size >= 2 && size <= MODBUS_MAX_PDU_LENGTH + 1; }

// The connection, the bytes come off it and not yet used, and the rules both kinds share:
// connecting again once when the gateway closed it, waiting for a reply until the
// response time-out.
class TcpLine : public Line {
  public:
    explicit TcpLine(core::GatewayAddress address)
        : address_(std::move(address)),
          // The library's TCP context holds the unit id, as the serial line's holds the
          // slave; the frames themselves are this line's own.
          ctx_(modbus_new_tcp_pi(address_.host.toStdString().c_str(),
                                 std::to_string(address_.port).c_str())) {}
    ~TcpLine() override {
        if (ctx_) modbus_free(ctx_);
    }

    int open(Clock::duration timeout) override {
        inbox_.clear();
        return socket_.connect(address_.host.toStdString(), address_.port, Clock::now() + timeout);
    }
    void close() override { socket_.close(); }
    void setSlave(int slave) override {
        if (ctx_) modbus_set_slave(ctx_, slave);
    }
    void setResponseTimeout(Clock::duration timeout) override { responseTimeout_ = timeout; }

    Result makeReady() override {
        reconnectedForRequest_ = false;
        pullWaiting();
        // Nothing that came before the request can be its reply.
        inbox_.clear();
        if (socket_.open()) return {};
        if (const int error = reconnect()) return {Failure::Disconnected, error};
        return {};
    }

    Result send(const Bytes& frame, bool typed) override {
        Result refused;
        wire_ = encode(frame, typed, &refused);
        if (!refused) return refused;
        int error = socket_.send(wire_.data(), wire_.size());
        if (error && !reconnectedForRequest_) {
            // Closed by the gateway since the connection was last looked at.
            if (const int again = reconnect()) return {Failure::Disconnected, again};
            error = socket_.send(wire_.data(), wire_.size());
        }
        if (error) {
            socket_.close();
            return {Failure::Disconnected, error};
        }
        return {};
    }

    Reply receive(const Bytes& frame, bool typed) override {
        (void)frame;
        (void)typed;
        auto deadline = Clock::now() + responseTimeout_;
        auto lastByte = Clock::now();
        bool anyByte = false;
        for (;;) {
            const bool quiet = Clock::now() >= lastByte + kShortQuiet;
            const Taken taken = take(quiet && anyByte);
            if (taken.kind == Taken::Kind::Done) return padded(taken.reply);
            auto until = deadline;
            if (taken.kind == Taken::Kind::Unframed)
                until = std::min(deadline, lastByte + kShortQuiet);
            if (Clock::now() >= deadline) {
                timedOut();
                return {classify(ETIMEDOUT), {}, 0};
            }
            std::uint8_t chunk[512];
            const net::Socket::Read read = socket_.receive(chunk, sizeof chunk, until);
            if (read.count > 0) {
                inbox_.insert(inbox_.end(), chunk, chunk + read.count);
                lastByte = Clock::now();
                anyByte = true;
                continue;
            }
            if (!read.closed) continue;
            socket_.close();
            if (anyByte || reconnectedForRequest_)
                return {{Failure::Disconnected, read.error}, {}, 0};
            // Closed as the request went out, before a byte came back: the gateway had
            // closed the connection; the request goes again on a new one, once.
            if (const int error = reconnect()) return {{Failure::Disconnected, error}, {}, 0};
            if (const int error = socket_.send(wire_.data(), wire_.size())) {
                socket_.close();
                return {{Failure::Disconnected, error}, {}, 0};
            }
            deadline = Clock::now() + responseTimeout_;
            lastByte = Clock::now();
        }
    }

    bool drainUntil(Clock::time_point deadline, bool* failed) override {
        if (!inbox_.empty()) {
            inbox_.clear();
            return true;
        }
        if (!socket_.open()) {
            *failed = true;
            return false;
        }
        std::uint8_t sink[512];
        const net::Socket::Read read = socket_.receive(sink, sizeof sink, deadline);
        if (read.count > 0) return true;
        if (read.closed) {
            socket_.close();
            *failed = true;
        }
        return false;
    }

    unsigned reconnections() const override { return reconnections_; }

  protected:
    struct Taken {
        enum class Kind {
            NeedMore,  // no whole reply yet
            Unframed,  // a reply whose end only the stream's quiet tells
            Done,      // `reply` is the answer, or why there is none
        };
        Kind kind = Kind::NeedMore;
        Reply reply;
    };

    // The bytes that go on the connection for `frame`; a failure in `*refused` when the
    // frame cannot go.
    virtual Bytes encode(const Bytes& frame, bool typed, Result* refused) = 0;
    // Takes the reply off the front of the inbox, if it is there; `quiet`: the stream has
    // been quiet since the last byte for the short quiet time.
    virtual Taken take(bool quiet) = 0;
    // No reply came in time.
    virtual void timedOut() {}
    // A new connection: what was owed on the old one is gone with it.
    virtual void connectedAgain() {}

    static Taken done(Bytes frame) {
        Taken taken;
        taken.kind = Taken::Kind::Done;
        taken.reply.length = int(frame.size());
        taken.reply.bytes = std::move(frame);
        return taken;
    }
    static Taken failed(Result result) {
        Taken taken;
        taken.kind = Taken::Kind::Done;
        taken.reply.result = result;
        return taken;
    }

    Bytes inbox_;

  private:
    // Reads what has come without waiting; notices a connection the gateway closed.
    void pullWaiting() {
        while (socket_.open()) {
            std::uint8_t chunk[512];
            const net::Socket::Read read =
                socket_.receive(chunk, sizeof chunk, Clock::time_point{});
            if (read.closed) socket_.close();
            if (read.count == 0) return;
            inbox_.insert(inbox_.end(), chunk, chunk + read.count);
        }
    }

    int reconnect() {
        socket_.close();
        inbox_.clear();
        reconnectedForRequest_ = true;
        const int error = socket_.connect(address_.host.toStdString(), address_.port,
                                          Clock::now() + responseTimeout_);
        if (!error) {
            ++reconnections_;
            connectedAgain();
        }
        return error;
    }

    // The reply as the receive buffer holds it: the frame first, zeros after it.
    static Reply padded(Reply reply) {
        if (reply.result && reply.bytes.size() < MODBUS_RTU_MAX_ADU_LENGTH)
            reply.bytes.resize(MODBUS_RTU_MAX_ADU_LENGTH, 0);
        return reply;
    }

    core::GatewayAddress address_;
    modbus_t* ctx_;
    net::Socket socket_;
    Clock::duration responseTimeout_ = kLibraryTimeout;
    Bytes wire_;  // the request as it went on the connection
    unsigned reconnections_ = 0;
    bool reconnectedForRequest_ = false;
};

// Modbus TCP: each request carries a transaction id of its own (1 to 65535, never 0, so
// that a 0 in a reply can only be a gateway that does not echo it).
class ModbusTcpLine : public TcpLine {
  public:
    using TcpLine::TcpLine;

    bool tellsLateReplies() const override { return ids_ == Ids::Echoed; }

  protected:
    Bytes encode(const Bytes& frame, bool typed, Result* refused) override {
        Bytes pdu = frame;
        if (typed) {
            // The typed frame reads as on a serial line, slave and PDU, where the library
            // adds the CRC. One typed with its CRC already (its last two bytes hold) has the
            // CRC taken off: the MBAP header goes in its place.
            if (!carriable(frame.size())) {
                *refused = {Failure::Refused, EINVAL};
                return {};
            }
            if (frame.size() >= 4) {
                const std::uint16_t crc = crcOf(frame.data(), frame.size() - 2);
                if (frame[frame.size() - 2] == (crc >> 8) && frame.back() == (crc & 0xFF))
                    pdu.resize(frame.size() - 2);
            }
        }
        id_ = id_ == 0xFFFF ? 1 : id_ + 1;
        return core::mbap::requestOf(id_, pdu);
    }

    Taken take(bool) override {
        for (;;) {
            const ReplyCut cut = core::cutModbusTcpReply(inbox_.data(), inbox_.size());
            if (cut.kind == ReplyCut::Kind::NeedMore) return {};
            if (cut.kind == ReplyCut::Kind::Broken) {
                // Not a Modbus TCP header: nothing after it can be read in step.
                inbox_.clear();
                owe(id_);
                return failed(classify(EMBBADDATA));
            }
            const std::uint16_t id = core::mbap::transactionId(inbox_.data());
            Bytes frame = core::mbap::rtuFrameOf(inbox_.data(), cut.length);
            inbox_.erase(inbox_.begin(), inbox_.begin() + std::ptrdiff_t(cut.length));
            if (id == id_ || (id == 0 && (ids_ != Ids::Echoed || owed_.empty()))) {
                // A gateway that answers 0 does not echo: late replies then settle as on a
                // serial line.
                ids_ = id == 0 ? Ids::Zero : Ids::Echoed;
                return done(std::move(frame));
            }
            if (std::find(owed_.begin(), owed_.end(), id) != owed_.end()) continue;  // late
            // Another request's id; or a 0 from a gateway that echoed until now, with a
            // late reply owed that this may be. From here on 0 is taken as its way.
            if (id == 0) ids_ = Ids::Zero;
            owe(id_);
            return failed({Failure::OtherTransaction, int(std::uint32_t(id) << 16 | id_)});
        }
    }

    void timedOut() override { owe(id_); }
    void connectedAgain() override { owed_.clear(); }

  private:
    enum class Ids { Unknown, Echoed, Zero };

    void owe(std::uint16_t id) {
        owed_.push_back(id);
        if (owed_.size() > kMostOwedIds) owed_.pop_front();
    }

    std::uint16_t id_ = 0;  // of the request sent last
    Ids ids_ = Ids::Unknown;
    std::deque<std::uint16_t> owed_;
};

// RTU over TCP: the frame as on a serial line, the CRC after it, as the library puts a
// raw request on a serial line; replies cut by their function's length and checked.
class RtuTcpLine : public TcpLine {
  public:
    using TcpLine::TcpLine;

  protected:
    Bytes encode(const Bytes& frame, bool typed, Result* refused) override {
        if (!carriable(frame.size())) {
            *refused =
                typed ? Result{Failure::Refused, EINVAL} : Result{Failure::PortError, EINVAL};
            return {};
        }
        return withCrc(frame);
    }

    Taken take(bool quiet) override {
        const ReplyCut cut = core::cutRtuReply(inbox_.data(), inbox_.size());
        std::size_t length = cut.length;
        if (cut.kind == ReplyCut::Kind::Unframed) {
            if (!quiet) return {Taken::Kind::Unframed, {}};
            length = inbox_.size();
        } else if (cut.kind != ReplyCut::Kind::Whole) {
            return {};
        }
        Bytes frame(inbox_.begin(), inbox_.begin() + std::ptrdiff_t(length));
        inbox_.erase(inbox_.begin(), inbox_.begin() + std::ptrdiff_t(length));
        const std::uint16_t crc = frame.size() >= 4 ? crcOf(frame.data(), frame.size() - 2) : 0;
        if (frame.size() < 4 || frame[frame.size() - 2] != (crc >> 8) ||
            frame.back() != (crc & 0xFF))
            return failed(classify(EMBBADCRC));
        return done(std::move(frame));
    }
};

}  // namespace

std::unique_ptr<Line> makeGatewayLine(const core::GatewayAddress& address) {
    if (address.kind == core::GatewayKind::ModbusTcp)
        return std::make_unique<ModbusTcpLine>(address);
    return std::make_unique<RtuTcpLine>(address);
}

}  // namespace boardlink
