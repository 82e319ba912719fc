// The end of a timed relay switch. The board times every channel on its own, so each
// relay box has its own single-shot timer; a new timed switch never strands another box.
#pragma once

#include <QObject>
#include <map>

class QTimer;
namespace kit {
class CheckBox;
class CommandGate;
}  // namespace kit

class ModeTimer : public QObject {
    Q_OBJECT
  public:
    // Each timer's ticks are held by `gate` while a command waits for the board.
    explicit ModeTimer(kit::CommandGate& gate, QObject* parent = nullptr)
        : QObject(parent), gate_(gate) {}
    void start(kit::CheckBox* box, int intervalMs);
    void cancel(kit::CheckBox* box);
    void cancelAll();
    bool isPending(const kit::CheckBox* box) const;
    bool isActive() const;  // some box is waiting for its return

  signals:
    void timeout(kit::CheckBox* box);

  private:
    kit::CommandGate& gate_;
    std::map<const kit::CheckBox*, QTimer*> timers_;
};
