// One fixture slot as the operator sees it: its name and port, whether the next scan goes
// to it, the board's serial, the progress of its check, and a large PASS or FAIL with the
// failed steps in words, kept until the next serial is scanned into the slot. Every state
// is said in words, to the eye and to a screen reader alike; colour only adds to them.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

#include "check/run.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace station {

class SlotView : public QFrame {
    Q_OBJECT
  public:
    SlotView(const QString& name, const QString& port, QWidget* parent = nullptr);

    void setTarget(bool target);
    void showReady();
    void showMissing(const QString& device);
    void showStarting(const QString& serial);
    void showOpened(int steps);
    void showStep(int index, int count, const QString& step, bool failed);
    void showStopping();
    // The run's end. `failure`: the port could not be opened; `adapterGone`: it went away
    // during the run.
    void showVerdict(const check::RunResult& run, const QString& failure, bool adapterGone);

    // The words shown, as a test or a screen reader reads them.
    QString stateText() const;
    QString verdictText() const;
    QString detailText() const;

    // The verdict's own colours: the same under every palette, each with its text at a
    // contrast above 4.5:1.
    static QColor passBackground() { return QColor(0x1e, 0x6b, 0x2e); }
    static QColor failBackground() { return QColor(0xb3, 0x26, 0x1e); }

  signals:
    void stopClicked();

  private:
    enum class Look { Neutral, Pass, Fail };
    void setState(const QString& text);
    void setVerdict(const QString& word, const QString& details, Look look);

    QString name_;
    QString serial_;
    int checkSteps_ = 0;
    QLabel* title_;
    QLabel* next_;
    QLabel* port_;
    QLabel* serialLabel_;
    QLabel* state_;
    QProgressBar* progress_;
    QLabel* verdict_;
    QLabel* details_;
    QPushButton* stop_;
};

}  // namespace station
