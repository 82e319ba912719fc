// Turns the frames cut from the line into the monitor's lines: pairs each reply with its
// request, notices a missing reply, formats a line as text or CSV, and keeps the figures
// of the summary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "monitor/frame_cutter.h"

namespace monitor {

struct Line {
    enum class Kind { Frame, Notice };
    Kind kind = Kind::Notice;
    WallClock::time_point time;
    Direction direction = Direction::ToBoard;
    Bytes bytes;
    CrcState crc = CrcState::Missing;
    std::optional<double> replyMs;     // for a reply: since the end of its request
    std::optional<int> transactionId;  // Modbus TCP: shown in place of the CRC
    std::string text;
};

struct Summary {
    long toBoard = 0;
    long toMaster = 0;
    long crcErrors = 0;
    long otherBroken = 0;  // too short, or a length or content its function does not allow
    long exceptions = 0;
    long missingReplies = 0;
    long echoes = 0;               // copies of a request the master's own adapter handed back
    long otherTransactionIds = 0;  // Modbus TCP replies whose id is not their request's
    std::vector<double> replyMs;
};

class LineLog {
  public:
    explicit LineLog(std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(500))
        : timeout_(replyTimeout) {}

    std::vector<Line> frame(const Frame& frame);
    // The notice of a reply that has not come in time, once `now` is past it.
    std::vector<Line> tick(Clock::time_point now);
    std::optional<Clock::time_point> deadline() const;

    const Summary& summary() const { return summary_; }

  private:
    struct Pending {
        Bytes request;
        std::string text;
        Clock::time_point end;
        WallClock::time_point wallEnd;
        bool expectReply = true;
        bool answered = false;
        bool missing = false;
        bool echoed = false;
        int transactionId = -1;  // Modbus TCP
    };
    std::optional<Line> echoLine(const Frame& frame);
    // Modbus TCP: how a reply's transaction id stands to its request's, in words (empty
    // when they agree), and whether it answers the request waiting.
    std::string transactionText(int id, bool& answers);
    Line missingNotice(std::string why, WallClock::time_point when);

    std::chrono::milliseconds timeout_;
    std::optional<Pending> pending_;
    std::vector<int> earlierIds_;  // Modbus TCP: the last requests' transaction ids
    Summary summary_;
};

Line noticeLine(std::string text);
std::string directionText(Direction direction);
std::string textLine(const Line& line);
std::string csvHeader();
std::string csvLine(const Line& line);
std::string summaryText(const Summary& summary);

}  // namespace monitor
