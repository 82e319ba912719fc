// Modbus RTU has no transaction number: after a failed request its reply may still be on
// its way, and would pass for the next request's answer. This keeps the books of the
// replies still owed and lets the line settle before the next request goes out, so that
// a late reply is thrown away rather than taken for another's.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace boardlink {

class LateReplies {
  public:
    using Clock = std::chrono::steady_clock;
    // Waits for bytes on the line until a deadline and throws them away: true when bytes
    // came; false when the line stayed quiet or the port failed (then it sets its flag).
    using Drain = std::function<bool(Clock::time_point deadline, bool* portFailed)>;

    // `responseTimeout`: how long a request waits for its reply; a request that failed is
    // then given three such waits to answer late before the next goes out.
    LateReplies(Drain drain, Clock::duration responseTimeout);

    void setResponseTimeout(Clock::duration timeout) { assumedLateness_ = 3 * timeout; }

    // Before a request goes out: lets the line settle if anything went wrong since the
    // last request was answered.
    void beforeRequest();
    // After a request sent at `sent` was answered: lets the line show whether the answer
    // taken was an earlier request's, with this one's own right behind it. Returns true
    // when it was: this one is then owed.
    bool catchStaleReply(Clock::time_point sent);
    // The request sent at `sent` was answered, on time.
    void answered();
    // The request sent at `sent` got no answer, or none that fits: its reply may still come.
    void owe(Clock::time_point sent);
    // Bytes came that no request waits for.
    void strayCame() { lastStray_ = Clock::now(); }

    // Whether a failure left the line to settle: replies still owed, or stray bytes too
    // recent. settleFor() waits for that at most `most`.
    bool owesSettling() const { return settling_; }
    void settleFor(std::chrono::milliseconds most);

    // What a link closing on `device` still owes passes to the next link opened on it,
    // which waits for it as the old one would have.
    void handOver(const std::string& device) const;
    void takeOver(const std::string& device);

  private:
    Clock::time_point settledAt() const;
    bool drainStray(Clock::time_point until, bool* portFailed);
    void settleLine();

    Drain drain_;
    std::deque<Clock::time_point> unanswered_;  // when each request still owed was sent
    Clock::time_point lastStray_{};             // when stray bytes last came in
    Clock::duration lateness_{};                // how late the board has been seen to answer
    Clock::duration assumedLateness_;           // how late a board is thought to answer at most
    bool checkNextReply_ = false;               // the request went out after a failure
    bool owedSinceLastRequest_ = false;         // a request failed since the last went out
    bool settling_ = false;                     // the line has not settled since
};

}  // namespace boardlink
