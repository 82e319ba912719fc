// A thread of its own that runs the work handed to it, in order: a slot's checks, the
// records' writes, the day's figures. The window only hands work over and hears back
// through queued calls, so it never waits on any of it.
#pragma once

#include <QObject>
#include <QThread>
#include <memory>
#include <utility>

namespace station {

class WorkThread {
  public:
    explicit WorkThread(const QString& name) : context_(std::make_unique<QObject>()) {
        thread_.setObjectName(name);
        context_->moveToThread(&thread_);
        thread_.start();
    }
    // Runs what was handed over before, then ends the thread.
    ~WorkThread() {
        post([] { QThread::currentThread()->quit(); });
        thread_.wait();
    }
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;

    template <typename Work>
    void post(Work&& work) {
        QMetaObject::invokeMethod(context_.get(), std::forward<Work>(work), Qt::QueuedConnection);
    }

  private:
    QThread thread_;
    std::unique_ptr<QObject> context_;  // lives on thread_; deleted once it has ended
};

}  // namespace station
