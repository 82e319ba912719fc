// The station's window: a scan field, the day's figures at its head, and one view per
// fixture slot, each slot's checks on a thread of its own. A scanned serial starts the
// check in the slot marked "next scan", and the mark moves on to the next idle slot; the
// keyboard does everything, the mouse nothing that the keyboard cannot.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "check/run.h"
#include "station/record_keeper.h"
#include "station/settings.h"
#include "station/slot_runner.h"

class QLabel;
class QLineEdit;

namespace station {

class SlotView;

class StationWindow : public QWidget {
    Q_OBJECT
  public:
    explicit StationWindow(Settings settings, QWidget* parent = nullptr);
    ~StationWindow() override;

    // The slot the next scan goes to; -1 when every slot is busy or without its adapter.
    int target() const { return target_; }
    const QString& stationName() const { return stationName_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    struct SlotState {
        Slot config;
        QString device;
        SlotView* view = nullptr;
        std::unique_ptr<SlotRunner> runner;
        QString serial;  // the board in it, as scanned
        bool present = true;
    };

    QWidget* makeHead();
    QWidget* makeSlots();
    void makeKeys();

    void scanned();
    void startIn(int index, const QString& serial);
    void ended(int index, const check::RunResult& run, const QString& failure);
    void chooseSlot(int index);
    void stopAll();
    void checkAdapters();
    bool idle(int index) const;
    void setTarget(int index);
    void moveTargetAfter(int index);
    void refuse(const QString& why);
    void say(const QString& text);
    void showFigures(const DayFigures& day);
    bool anyBusy() const;

    Settings settings_;
    QString stationName_;
    // Declared before the slots: the runners hand their last records over as they end.
    std::unique_ptr<RecordKeeper> records_;
    std::unique_ptr<DayFiguresReader> figures_;
    std::vector<SlotState> slots_;
    int target_ = -1;
    bool closing_ = false;

    QLineEdit* scan_ = nullptr;
    QLineEdit* operator_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* figuresLabel_ = nullptr;
    QLabel* recordsLabel_ = nullptr;
    QTimer adapterTimer_;
    QTimer figuresTimer_;
};

}  // namespace station
