#include "boardlink/late_replies.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "boardlink/line.h"

namespace boardlink {

namespace {

using std::chrono::milliseconds;

// However late a board has been seen to answer, no request waits longer than this for
// the line to settle.
constexpr milliseconds kLongestLateness{5000};
// Requests still owed beyond this many are forgotten, the oldest first.
constexpr std::size_t kMostOwed = 64;

struct Owed {
    std::deque<LateReplies::Clock::time_point> unanswered;
    LateReplies::Clock::duration lateness{};
};

// Links live on threads of their own; one closing and another opening on the same port
// meet here.
std::map<std::string, Owed>& owedByDevice(std::unique_lock<std::mutex>& lock) {
    static std::mutex mutex;
    static std::map<std::string, Owed> owed;
    lock = std::unique_lock<std::mutex>(mutex);
    return owed;
}

}  // namespace

LateReplies::LateReplies(Drain drain, Clock::duration responseTimeout)
    : drain_(std::move(drain)), assumedLateness_(3 * responseTimeout) {}

LateReplies::Clock::time_point LateReplies::settledAt() const {
    // Replies come in the order of their requests: the newest request still owed is the
    // last to be waited for.
    Clock::time_point deadline = lastStray_ + kShortQuiet;
    if (!unanswered_.empty()) {
        // A reply due just as the window closes may still be on its way: the quiet that
        // ends a stray frame is part of the window too.
        const Clock::duration late = std::max<Clock::duration>(lateness_, assumedLateness_);
        deadline = std::max(deadline, unanswered_.back() + late + kShortQuiet);
    }
    return deadline;
}

bool LateReplies::drainStray(Clock::time_point until, bool* portFailed) {
    if (!drain_(until, portFailed)) return false;
    const auto now = Clock::now();
    lastStray_ = now;
    if (!unanswered_.empty()) {
        // The oldest request still owed has been answered, this late.
        lateness_ = std::min<Clock::duration>(
            std::max<Clock::duration>(lateness_, now - unanswered_.front() + kShortQuiet),
            kLongestLateness);
        unanswered_.pop_front();
    }
    return true;
}

void LateReplies::settleLine() {
    bool portFailed = false;
    while (!portFailed && drainStray(settledAt(), &portFailed)) {
    }
    // What has not come by now is taken as dropped.
    unanswered_.clear();
    settling_ = false;
}

void LateReplies::settleFor(milliseconds most) {
    bool portFailed = false;
    if (drainStray(std::min(settledAt(), Clock::now() + most), &portFailed)) return;
    if (portFailed || Clock::now() >= settledAt()) {
        unanswered_.clear();
        settling_ = false;
    }
}

void LateReplies::beforeRequest() {
    // The line may have settled in the background since the failure: what decides is
    // whether anything went wrong since the last request was answered.
    checkNextReply_ = owedSinceLastRequest_ || lastStray_ != Clock::time_point{};
    owedSinceLastRequest_ = false;
    if (checkNextReply_) settleLine();
}

bool LateReplies::catchStaleReply(Clock::time_point sent) {
    if (!checkNextReply_) return false;
    bool portFailed = false;
    // A board that was late answers in order: the reply just taken may have been an
    // earlier request's, with this request's own right behind it.
    if (!drain_(Clock::now() + kShortQuiet, &portFailed)) return false;
    lastStray_ = Clock::now();
    settling_ = true;
    owe(sent);
    return true;
}

void LateReplies::answered() {
    lastStray_ = {};
    lateness_ = {};
}

void LateReplies::owe(Clock::time_point sent) {
    unanswered_.push_back(sent);
    if (unanswered_.size() > kMostOwed) unanswered_.pop_front();
    owedSinceLastRequest_ = true;
    settling_ = true;
}

void LateReplies::handOver(const std::string& device) const {
    if (unanswered_.empty()) return;
    std::unique_lock<std::mutex> lock;
    owedByDevice(lock)[device] = Owed{unanswered_, lateness_};
}

void LateReplies::takeOver(const std::string& device) {
    std::unique_lock<std::mutex> lock;
    auto& owed = owedByDevice(lock);
    const auto it = owed.find(device);
    if (it == owed.end()) return;
    unanswered_ = std::move(it->second.unanswered);
    lateness_ = it->second.lateness;
    owed.erase(it);
    owedSinceLastRequest_ = settling_ = true;
}

}  // namespace boardlink
