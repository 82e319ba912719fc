#include "boardlink/link_thread.h"

namespace boardlink {

namespace {
// A job that comes while the line settles waits at most this long for the thread to
// notice it; short against any response time-out.
constexpr std::chrono::milliseconds kSettleSlice{10};
}  // namespace

LinkThread::LinkThread(std::unique_ptr<BoardLink> link)
    : link_(std::move(link)), thread_([this] { run(); }) {}

LinkThread::~LinkThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LinkThread::post(Job job, std::function<void()> done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.emplace_back(std::move(job), std::move(done));
    }
    wake_.notify_one();
}

bool LinkThread::settleWhileIdle(std::unique_lock<std::mutex>& lock) {
    if (!link_->owesSettling()) return false;
    lock.unlock();
    link_->settleFor(kSettleSlice);
    lock.lock();
    return true;
}

void LinkThread::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!jobs_.empty()) {
            auto [job, done] = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job(*link_);
            done();
            lock.lock();
            continue;
        }
        if (stopping_) break;
        if (settleWhileIdle(lock)) continue;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    }
    lock.unlock();
    // Closed here, where it was used: the port's last bytes never race a request.
    link_.reset();
}

}  // namespace boardlink
