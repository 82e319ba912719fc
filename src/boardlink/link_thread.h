// A board link that lives on a thread of its own. Every request, and every wait on the
// line, happens there; the caller hands over one job at a time and is told when it is
// done. Between jobs, after a failure, the thread lets the line settle in the
// background, so that the wait for a late reply overlaps whatever the caller does
// meanwhile instead of delaying its next request.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "boardlink/board_link.h"

namespace boardlink {

class LinkThread {
  public:
    using Job = std::function<void(BoardLink&)>;

    explicit LinkThread(std::unique_ptr<BoardLink> link);
    // Ends the thread once the job it runs is done; the link (and so the port) is
    // closed and freed on that thread.
    ~LinkThread();
    LinkThread(const LinkThread&) = delete;
    LinkThread& operator=(const LinkThread&) = delete;

    // Runs `job` on the link's thread after the jobs posted before it, then calls
    // `done` there.
    void post(Job job, std::function<void()> done);

  private:
    void run();
    bool settleWhileIdle(std::unique_lock<std::mutex>& lock);

    std::unique_ptr<BoardLink> link_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<Job, std::function<void()>>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace boardlink
