// The one way into a window's commands. A command waits for the board on another thread
// while the window goes on painting and answering the desktop; meanwhile no command may
// start, so whatever would start one is held and given again once the wait is over:
// - the user's clicks and keys stay in the platform's queue (the wait's event loop
//   leaves user input alone), exactly as they would behind a busy window;
// - commands entered by code go through enter(), which holds them in the order given;
// - the window's own timers, registered with holdTimer(), have their ticks held, and a
//   held tick fires afterwards only if its timer is still running then.
// What was held is posted back to the event loop when the wait ends, so it runs when
// the waiting command returns to the event loop, as it would have behind a busy window.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <vector>

class QTimer;

namespace kit {

class CommandGate : public QObject {
    Q_OBJECT
  public:
    explicit CommandGate(QObject* parent = nullptr);
    ~CommandGate() override;

    // Runs `command` inside the handler guard now, or after the wait in progress.
    void enter(std::function<void()> command);
    // A slot for connect() that enters `command`.
    template <typename F>
    auto slot(F command) {
        return [this, command = std::move(command)](auto&&...) { enter(command); };
    }

    void holdTimer(QTimer* timer);

    bool waiting() const { return waiting_; }
    // Calls `start` with a function that ends the wait (callable from any thread, once),
    // and keeps the event loop going, without user input, until it is called.
    void waitFor(const std::function<void(std::function<void()> finish)>& start);
    // Lets `duration` pass the same way.
    void pause(std::chrono::milliseconds duration);
    // The window has closed: nothing held or entered later runs, until it opens again.
    void close() { closed_ = true; }
    void open() { closed_ = false; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void release();

    bool waiting_ = false;
    bool closed_ = false;
    std::vector<std::function<void()>> held_;
    std::vector<QTimer*> heldTimers_;
};

}  // namespace kit
