// The board link as the window uses it: any job on boardlink::BoardLink (a request, a
// setting) runs on the link's own thread while the window goes on painting and answering
// the desktop. run() returns when the job is done, so a command still reads as parse,
// request, show, log; the command gate holds every other command meanwhile.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "boardlink/board_link.h"
#include "boardlink/link_statistics.h"
#include "boardlink/link_thread.h"

namespace kit {
class CommandGate;
}

class WindowLink {
  public:
    using Result = boardlink::Result;
    using Channels = boardlink::BoardLink::Channels;

    // Null when the library cannot make a link for that name or rate.
    static std::unique_ptr<WindowLink> create(kit::CommandGate& gate, const QString& device,
                                              int baud);

    int connect();  // the errno on failure
    unsigned serial() const { return serial_; }
    bool setSlave(int address);
    void setEchoExpected(bool on);

    // Talks to address 0 for as long as it lives; then the link is back at its address.
    class AddressZero {
      public:
        explicit AddressZero(WindowLink& link);
        ~AddressZero();
        AddressZero(const AddressZero&) = delete;
        AddressZero& operator=(const AddressZero&) = delete;

      private:
        WindowLink& link_;
        std::unique_ptr<boardlink::BoardLink::AddressZero> scope_;
    };

    // Runs `job` on the link's thread and waits for it, with the message loop running and
    // every other command held.
    template <typename Job>
    auto run(Job job) -> decltype(job(std::declval<boardlink::BoardLink&>()));
    // The same for one request: link->run(&BoardLink::writeRelay, 3, true).
    template <typename... Params, typename... Args>
    Result run(Result (boardlink::BoardLink::*request)(Params...), Args&&... args) {
        return run([&](boardlink::BoardLink& link) { return (link.*request)(args...); });
    }

    // What this link has done since it opened, counted on its own thread; shared, so that
    // a window may go on showing the figures after the link is closed.
    std::shared_ptr<boardlink::LinkStatistics> statistics() const { return statistics_; }

    // Called on the window's thread when a job is done during which a gateway that had
    // closed the connection was connected to again, so that the log can say so once.
    void setReconnectionNote(std::function<void()> note) { reconnectionNote_ = std::move(note); }

  private:
    WindowLink(kit::CommandGate& gate, std::unique_ptr<boardlink::BoardLink> link);
    // Waits for `job`, posted to the link's thread, with the message loop running.
    void await(boardlink::LinkThread::Job job);

    kit::CommandGate& gate_;
    // Set on the link's thread by the link's observer, read after each job.
    std::shared_ptr<std::atomic<bool>> reconnected_ = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> reconnectionNote_;
    // Counted on the link's thread by the same observer; the window reads snapshots.
    std::shared_ptr<boardlink::LinkStatistics> statistics_ =
        std::make_shared<boardlink::LinkStatistics>();
    unsigned serial_ = 0;
    boardlink::LinkThread thread_;
};

template <typename Job>
auto WindowLink::run(Job job) -> decltype(job(std::declval<boardlink::BoardLink&>())) {
    decltype(job(std::declval<boardlink::BoardLink&>())) result{};
    await([&](boardlink::BoardLink& link) { result = job(link); });
    return result;
}
