#include "gui/window_link.h"

#include "gui/kit/command_gate.h"

using boardlink::BoardLink;

std::unique_ptr<WindowLink> WindowLink::create(kit::CommandGate& gate, const QString& device,
                                               int baud) {
    // Only memory is taken here; the port is opened by connect(), on the link's thread.
    std::unique_ptr<BoardLink> link = BoardLink::create(device, baud);
    if (!link) return nullptr;
    return std::unique_ptr<WindowLink>(new WindowLink(gate, std::move(link)));
}

namespace {

// The link, told to raise `reconnected` when a gateway is connected to again, and to count
// each request into `statistics`: both on the link's thread, as each request ends.
std::unique_ptr<BoardLink> watched(std::unique_ptr<BoardLink> link,
                                   std::shared_ptr<std::atomic<bool>> reconnected,
                                   std::shared_ptr<boardlink::LinkStatistics> statistics) {
    using TimePoint = std::chrono::steady_clock::time_point;
    link->setObserver([reconnected, statistics, board = link.get()](
                          const boardlink::Result& result, TimePoint started, TimePoint finished) {
        if (result.reconnected()) *reconnected = true;
        statistics->record(result, started, finished, board->echoes());
    });
    return link;
}

}  // namespace

WindowLink::WindowLink(kit::CommandGate& gate, std::unique_ptr<BoardLink> link)
    : gate_(gate), thread_(watched(std::move(link), reconnected_, statistics_)) {}

void WindowLink::await(boardlink::LinkThread::Job job) {
    gate_.waitFor(
        [&](std::function<void()> finish) { thread_.post(std::move(job), std::move(finish)); });
    if (reconnected_->exchange(false) && reconnectionNote_) reconnectionNote_();
}

void WindowLink::setEchoExpected(bool on) {
    // Posted: the setting reaches the link before its next request, and the window never waits.
    thread_.post([on](BoardLink& link) { link.setEchoExpected(on); }, [] {});
}

int WindowLink::connect() {
    const int error = run([](BoardLink& link) { return link.connect(); });
    if (!error) serial_ = run([](BoardLink& link) { return link.serial(); });
    return error;
}

bool WindowLink::setSlave(int address) {
    return run([address](BoardLink& link) { return link.setSlave(address); });
}

WindowLink::AddressZero::AddressZero(WindowLink& link) : link_(link) {
    link_.run([this](BoardLink& board) {
        scope_ = std::make_unique<BoardLink::AddressZero>(board);
        return true;
    });
}

WindowLink::AddressZero::~AddressZero() {
    link_.run([this](BoardLink&) {
        scope_.reset();
        return true;
    });
}
