/*
 * Works around one remembered request, pending_. A frame toward the board replaces it; a frame
 * toward the master is tried first as an echo of it, then as its reply. frame() first runs tick()
 * for the moment the frame began, so the notice of an overdue reply stands before the frame that
 * follows it; while the line is silent the caller has to call tick() itself once deadline() has
 * passed. The same steps move the counters and reply times in summary_. The free functions after
 * the class's methods only build or format text and lines, and touch none of this state.
 */
#include "monitor/line_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/modbus_words.h"
#include "monitor/mbap_cutter.h"

namespace monitor {

namespace {

// A frame carries a wall time for its start only, so its wall end is that start plus the length
// measured on Clock.
WallClock::time_point wallEnd(const Frame& frame) {
    return frame.wallStart +
           std::chrono::duration_cast<WallClock::duration>(frame.end - frame.start);
}

// A write to address 0 is a broadcast: no reply is due. This board answers reads there.
bool replyDue(const Bytes& request) {
    if (!crcOk(request)) return false;  // a slave ignores a damaged request
    // Both indexes are in range because frame() asks only about requests of at least 4 bytes.
    const int fc = request[1];
    const bool write = core::isSingleWrite(fc) || fc == core::fc::kWriteMultipleCoils ||
                       fc == core::fc::kWriteMultipleRegisters;
    return request[0] != 0 || !write;
}

std::string stamp(WallClock::time_point t, bool withDate) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    char s[40];
    std::strftime(s, sizeof s, withDate ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", &tm);
    char out[48];
    // The milliseconds are cut off, not rounded, so they belong to the second printed: 1500 ms
    // since the epoch gives second 1 and ".500".
    std::snprintf(out, sizeof out, "%s.%03d", s, static_cast<int>(ms % 1000));
    return out;
}

std::string crcText(CrcState crc) {
    switch (crc) {
        case CrcState::Ok:
            return "CRC ok";
        case CrcState::Bad:
            return "CRC bad";
        default:
            return "no CRC";
    }
}

std::string msText(double ms) {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f ms", ms);
    return s;
}

// Text wider than the column is kept whole and pushes the rest of the line to the right.
std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// Quotes a field only when it holds a comma, a quote or a line feed, and doubles the quotes
// inside: a "b", c becomes "a ""b"", c".
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace

// Needs a pending request; both callers make sure of it through deadline(). Setting missing
// empties deadline(), so a request gets one notice at most.
Line LineLog::missingNotice(std::string why, WallClock::time_point when) {
    pending_->missing = true;
    ++summary_.missingReplies;
    Line line = noticeLine(std::move(why) + " to " + pending_->text);
    // noticeLine() stamps the present moment; the notice belongs to the moment the wait ended.
    line.time = when;
    return line;
}

std::vector<Line> LineLog::tick(Clock::time_point now) {
    std::vector<Line> lines;
    const auto due = deadline();
    // The notice carries the time the wait ran out, not the time of this call: with a timeout of
    // 500 ms and a request that ended at 12:00:00.000 it reads 12:00:00.500, even if tick() runs
    // at 12:00:00.730.
    if (due && now >= *due)
        lines.push_back(missingNotice("no reply within " + std::to_string(timeout_.count()) + " ms",
                                      pending_->wallEnd + timeout_));
    return lines;
}

// Empty means that no reply is being waited for, and frame() uses it in that sense too.
std::optional<Clock::time_point> LineLog::deadline() const {
    if (!pending_ || !pending_->expectReply || pending_->answered || pending_->missing)
        return std::nullopt;
    return pending_->end + timeout_;
}

// A copy of the request from the board's side is the master's adapter handing back what
// it sent, not a reply: a reply to anything but a single write differs from its request.
// A single write's reply is its copy, so there only a second copy shows the first was
// the echo.
std::optional<Line> LineLog::echoLine(const Frame& frame) {
    if (!pending_ || pending_->echoed || frame.bytes != pending_->request) return std::nullopt;
    const int fc = frame.bytes.size() > 1 ? frame.bytes[1] : 0;
    const bool singleWrite = core::isSingleWrite(fc);
    // For a single write the first copy finds answered false, is refused here and becomes the
    // reply; the second finds it true and is the echo. For other requests the copy must come
    // before the reply.
    if (singleWrite != pending_->answered) return std::nullopt;
    // Only echoed is set: a request still waiting goes on waiting, so the real reply can be paired
    // and timed.
    pending_->echoed = true;
    ++summary_.echoes;
    Line line;
    line.kind = Line::Kind::Frame;
    line.time = frame.wallStart;
    line.direction = frame.direction;
    line.bytes = frame.bytes;
    line.crc = crcState(frame.bytes);
    line.text = singleWrite ? "a second copy of the request: the first was the adapter's echo"
                            : "echo of the request (the master's adapter hands back what it sends)";
    return line;
}

// With request 7 waiting and 5 and 6 before it, a reply with id 6 is a late one and clears
// answers; a reply with id 9 is remarked on but still taken as the answer to 7. Without a usable
// id on the request nothing is compared.
std::string LineLog::transactionText(int id, bool& answers) {
    answers = true;
    if (!pending_ || pending_->transactionId < 0 || id == pending_->transactionId) return {};
    ++summary_.otherTransactionIds;
    const std::string ours = std::to_string(pending_->transactionId);
    for (const int earlier : earlierIds_)
        if (earlier == id) {
            // The reply to a request the master has given up on: not this one's.
            answers = false;
            return "transaction id " + std::to_string(id) + " is an earlier request's, not " +
                   ours + ": a late reply; ";
        }
    return "transaction id " + std::to_string(id) + ", not the request's " + ours + "; ";
}

std::vector<Line> LineLog::frame(const Frame& frame) {
    // The frame's start counts, not its end: with a 500 ms timeout a reply that begins at 480 ms
    // and ends at 510 ms is in time.
    std::vector<Line> lines = tick(frame.start);
    Line line;
    line.kind = Line::Kind::Frame;
    line.time = frame.wallStart;
    line.direction = frame.direction;
    line.bytes = frame.bytes;

    // A Modbus TCP frame reads as the RTU frame it stands for; one whose header is out of
    // step, or that stopped short, stands for none.
    const Bytes rtu = frame.mbap ? mbap::rtuFrame(frame.bytes) : frame.bytes;
    const int tid = frame.mbap ? mbap::transactionId(frame.bytes) : -1;
    std::string mbapFault;
    if (frame.mbap && rtu.empty()) {
        const std::string header = mbap::headerFault(frame.bytes);
        mbapFault = !header.empty() ? "MBAP header out of step (" + header + ")"
                                    : "MBAP frame stopped short (" +
                                          std::to_string(frame.bytes.size()) + " bytes)";
    } else if (frame.mbap) {
        line.transactionId = tid;
    }

    Meaning meaning;
    if (frame.direction == Direction::ToBoard) {
        ++summary_.toBoard;
        // tick() has already dealt with a wait that ran out, so a deadline left here means the
        // master sent again before the timeout.
        if (deadline())
            lines.push_back(missingNotice("no reply before the next request", frame.wallStart));
        if (pending_ && pending_->transactionId >= 0) {
            earlierIds_.push_back(pending_->transactionId);
            // Keeps the last 16 ids, dropping the oldest first.
            if (earlierIds_.size() > 16) earlierIds_.erase(earlierIds_.begin());
        }
        meaning = mbapFault.empty() ? describeRequest(rtu) : Meaning{};
        pending_ = Pending{rtu, meaning.text, frame.end, wallEnd(frame), false, false, false};
        // The size is tested before replyDue(), which indexes the bytes.
        pending_->expectReply = mbapFault.empty() && rtu.size() >= 4 && replyDue(rtu);
        pending_->transactionId = mbapFault.empty() ? tid : -1;
        line.text = meaning.text;
    } else if (std::optional<Line> echo = frame.mbap ? std::nullopt : echoLine(frame)) {
        // An echo counts as a frame toward the master, but returning here keeps it out of the
        // reply times and the error counters.
        ++summary_.toMaster;
        lines.push_back(std::move(*echo));
        return lines;
    } else {
        ++summary_.toMaster;
        bool ofThisRequest = true;
        const std::string idText = mbapFault.empty() ? transactionText(tid, ofThisRequest) : "";
        // missing is not tested, so a reply after its notice is still paired and timed, and marked
        // late below.
        const bool answers = pending_ && !pending_->answered && ofThisRequest;
        meaning = describeReply(rtu, answers ? &pending_->request : nullptr);
        line.text = meaning.text;
        if (answers) {
            pending_->answered = true;
            const double ms =
                std::chrono::duration<double, std::milli>(frame.start - pending_->end).count();
            line.replyMs = ms;
            summary_.replyMs.push_back(ms);
            if (pending_->missing) line.text += " (late: after the no-reply notice)";
        } else if (ofThisRequest) {
            line.text = "unsolicited, no request waiting: " + line.text;
        }
        line.text = idText + line.text;
        if (meaning.exception && !meaning.broken) ++summary_.exceptions;
    }
    line.crc = meaning.crc;
    // A frame adds to one of these two counters at most. An MBAP fault comes first and replaces
    // the text made above.
    if (!mbapFault.empty()) {
        line.text = mbapFault;
        ++summary_.otherBroken;
    } else if (meaning.crc == CrcState::Bad) {
        ++summary_.crcErrors;
    } else if (meaning.broken) {
        ++summary_.otherBroken;
    }
    lines.push_back(std::move(line));
    return lines;
}

Line noticeLine(std::string text) {
    Line line;
    line.kind = Line::Kind::Notice;
    line.time = WallClock::now();
    line.text = std::move(text);
    return line;
}

std::string directionText(Direction direction) {
    return direction == Direction::ToBoard ? "master -> board" : "board -> master";
}

// Where no CRC travels (Modbus TCP), the column shows the MBAP transaction id instead.
std::string checkText(const Line& line) {
    return line.transactionId ? "tid " + std::to_string(*line.transactionId) : crcText(line.crc);
}

std::string textLine(const Line& line) {
    if (line.kind == Line::Kind::Notice) return stamp(line.time, false) + "  -- " + line.text;
    // The widths fit the usual content: "CRC bad" fills its 7 places, while "tid 12345" takes 9
    // and shifts what follows.
    return stamp(line.time, false) + "  " + directionText(line.direction) + "  " +
           padded(hexText(line.bytes), 23) + "  " + padded(checkText(line), 7) + "  " +
           padded(line.replyMs ? msText(*line.replyMs) : "", 9) + "  " + line.text;
}

std::string csvHeader() { return "time,direction,bytes,crc,reply_ms,meaning"; }

// Fills the six columns of csvHeader() for both kinds of line; a notice reads time,note,,,,text.
// The time carries the date here, unlike in textLine().
std::string csvLine(const Line& line) {
    std::string reply;
    if (line.replyMs) {
        char s[32];
        std::snprintf(s, sizeof s, "%.3f", *line.replyMs);
        reply = s;
    }
    const bool frame = line.kind == Line::Kind::Frame;
    return stamp(line.time, true) + "," + (frame ? directionText(line.direction) : "note") + "," +
           (frame ? hexText(line.bytes) : "") + "," + (frame ? checkText(line) : "") + "," + reply +
           "," + csvField(line.text);
}

std::string summaryText(const Summary& s) {
    std::string text = "summary:\n";
    text += "  frames master -> board: " + std::to_string(s.toBoard) + "\n";
    text += "  frames board -> master: " + std::to_string(s.toMaster) + "\n";
    text += "  CRC errors:             " + std::to_string(s.crcErrors) + "\n";
    text += "  other broken frames:    " + std::to_string(s.otherBroken) + "\n";
    text += "  exceptions:             " + std::to_string(s.exceptions) + "\n";
    text += "  missing replies:        " + std::to_string(s.missingReplies) + "\n";
    if (s.echoes > 0) text += "  echoed requests:        " + std::to_string(s.echoes) + "\n";
    if (s.otherTransactionIds > 0)
        text += "  other transaction ids:  " + std::to_string(s.otherTransactionIds) + "\n";
    // Returning here keeps front(), back() and the median below from working on an empty list.
    if (s.replyMs.empty()) return text + "  reply time:             no replies\n";
    std::vector<double> sorted = s.replyMs;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // The middle value, or the mean of the two middle ones: 10, 12, 40 gives 12, and 10, 12, 20,
    // 40 gives 16. An even n is at least 2 here, so n / 2 - 1 cannot wrap.
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    return text + "  reply time:             min " + msText(sorted.front()) + ", median " +
           msText(median) + ", max " + msText(sorted.back()) + " (" + std::to_string(n) +
           (n == 1 ? " reply)\n" : " replies)\n");
}

}  // namespace monitor
