/*
 * Shows one fixture slot: its name and port, the board's serial, a line of state, the progress,
 * the verdict and its details. A run is shown by showStarting, then showOpened, showStep for each
 * step, and showVerdict; showStarting keeps the serial and showOpened the number of steps that the
 * verdict's words use later. setState and setVerdict change the visible text and the accessible
 * one together, so that a screen reader follows what the eye sees.
 */
#include "station/slot_view.h"

#include <QAccessible>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace station {

namespace {

// Past this many, the failed steps are counted rather than listed: the verdict must stay
// readable from a step away.
constexpr int kListedFailures = 5;

// Sizes are multiples of the widget's own font, so they follow the user's choice of font size.
QFont scaled(QFont font, double factor, bool bold) {
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// Builds the details of a FAIL. With 7 failed and 2 skipped of 20 steps it gives "7 of 20 steps
// failed:", five lines with a step each, then 2 failed steps not listed, then 2 skipped.
QString failedSteps(const check::RunResult& run) {
    QStringList lines;
    int failed = 0, skipped = 0;
    for (const check::StepResult& step : run.steps) {
        if (step.outcome == check::Outcome::Skipped) ++skipped;
        if (step.outcome != check::Outcome::Failed) continue;
        // Counts each failure but lists only the first five, so the heading's number stays the
        // full one.
        if (++failed <= kListedFailures)
            lines << SlotView::tr("%1: %2").arg(step.name, step.detail);
    }
    if (failed > kListedFailures)
        lines << SlotView::tr("failed steps not listed: %1").arg(failed - kListedFailures);
    if (skipped > 0)
        lines << SlotView::tr("steps skipped, since they cannot run without an answer: %1")
                     .arg(skipped);
    return SlotView::tr("%1 of %2 steps failed:").arg(failed).arg(run.steps.size()) +
           QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

}  // namespace

SlotView::SlotView(const QString& name, const QString& port, QWidget* parent)
    : QFrame(parent), name_(name) {
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setAccessibleName(name);
    setAccessibleDescription(tr("Fixture slot on port %1").arg(port));

    title_ = new QLabel(name, this);
    title_->setFont(scaled(font(), 1.4, true));
    next_ = new QLabel(tr("\u25B6 Next scan"), this);
    next_->setFont(scaled(font(), 1.1, true));
    next_->setAccessibleName(tr("%1 takes the next scan").arg(name));
    // Coming and going, the marker must not shift the slot's other lines.
    QSizePolicy keep = next_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    next_->setSizePolicy(keep);
    next_->hide();
    port_ = new QLabel(port, this);
    port_->setTextFormat(Qt::PlainText);
    port_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A scanned serial, a device's name and a step's details are shown as they are: text
    // that looks like markup is no markup here.
    serialLabel_ = new QLabel(this);
    serialLabel_->setTextFormat(Qt::PlainText);
    serialLabel_->setFont(scaled(font(), 1.2, true));
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("state"));
    state_->setTextFormat(Qt::PlainText);
    state_->setWordWrap(true);
    progress_ = new QProgressBar(this);
    // An empty bar. A range from 0 to 0 would make Qt show a busy indicator instead.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(tr("%v of %m steps"));
    progress_->setAccessibleName(tr("%1: progress").arg(name));
    verdict_ = new QLabel(this);
    verdict_->setObjectName(QStringLiteral("verdict"));
    verdict_->setAlignment(Qt::AlignCenter);
    verdict_->setFont(scaled(font(), 3.0, true));
    verdict_->setFrameShape(QFrame::StyledPanel);
    // Half as high again as a line of its large font, so that the label keeps its place while it
    // has no word to show.
    verdict_->setMinimumHeight(verdict_->fontMetrics().height() * 3 / 2);
    details_ = new QLabel(this);
    details_->setObjectName(QStringLiteral("details"));
    details_->setTextFormat(Qt::PlainText);
    details_->setWordWrap(true);
    details_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Room for a failure's heading and its first steps without the slot growing.
    details_->setMinimumHeight(details_->fontMetrics().lineSpacing() * 7);
    stop_ = new QPushButton(tr("Stop"), this);
    stop_->setAccessibleName(tr("Stop %1").arg(name));
    // Enabled from showStarting to showVerdict only; showStopping reads this state to know whether
    // a run is in hand.
    stop_->setEnabled(false);
    // A click does not take the keyboard focus, so typing goes on where it was; the button is
    // still reached with Tab.
    stop_->setFocusPolicy(Qt::TabFocus);
    connect(stop_, &QPushButton::clicked, this, &SlotView::stopClicked);

    auto* head = new QGridLayout;
    head->addWidget(title_, 0, 0);
    head->addWidget(next_, 0, 1, Qt::AlignRight);
    head->addWidget(port_, 1, 0, 1, 2);
    head->setColumnStretch(0, 1);
    auto* running = new QGridLayout;
    running->addWidget(progress_, 0, 0);
    running->addWidget(stop_, 0, 1);
    running->setColumnStretch(0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(serialLabel_);
    layout->addWidget(state_);
    layout->addLayout(running);
    layout->addWidget(verdict_);
    // The details alone stretch, so spare height goes below the verdict and the lines above stay
    // together.
    layout->addWidget(details_, 1);
    setVerdict(QString(), QString(), Look::Neutral);
    showReady();
    // Wide enough that a failed step's words wrap once rather than at every word.
    setMinimumWidth(fontMetrics().averageCharWidth() * 46);
}

void SlotView::setTarget(bool target) {
    next_->setVisible(target);
    // The thicker frame repeats what the words say, for a glance from afar.
    setLineWidth(target ? 3 : 1);
}

void SlotView::showReady() { setState(tr("Ready: scan a board's serial number")); }

void SlotView::showMissing(const QString& device) {
    setState(tr("No adapter: %1 is not there. Plug it in; the slot is ready again as soon as "
                "it is back.")
                 .arg(device));
}

// The last board's verdict stays on view until this call clears it. The number of steps is not
// known before the port is open, so the bar stands empty until showOpened.
void SlotView::showStarting(const QString& serial) {
    serial_ = serial;
    serialLabel_->setText(serial);
    serialLabel_->setAccessibleName(tr("%1: board %2").arg(name_, serial));
    progress_->setRange(0, 1);
    progress_->setValue(0);
    stop_->setEnabled(true);
    setVerdict(QString(), QString(), Look::Neutral);
    setState(tr("Opening the port"));
}

void SlotView::showOpened(int steps) {
    // Kept for a stopped run, whose own list of steps is shorter than the whole check.
    checkSteps_ = steps;
    progress_->setRange(0, steps);
    progress_->setValue(0);
    setState(tr("Checking"));
}

void SlotView::showStep(int index, int count, const QString& step, bool failed) {
    progress_->setRange(0, count);
    // The index counts from 0, so the first of 20 steps sets the bar to 1 and reads "Step 1 of
    // 20".
    progress_->setValue(index + 1);
    // The step's name is filled in last, so a percent sign and digit within it are not taken for a
    // place to fill.
    setState(failed ? tr("Step %1 of %2: %3 failed").arg(index + 1).arg(count).arg(step)
                    : tr("Step %1 of %2: %3").arg(index + 1).arg(count).arg(step));
}

void SlotView::showStopping() {
    // Without a run in hand the request changes nothing, and the slot keeps its present state.
    if (stop_->isEnabled()) setState(tr("Stopping: switching every relay off"));
}

void SlotView::showVerdict(const check::RunResult& run, const QString& failure, bool adapterGone) {
    stop_->setEnabled(false);
    using records::Outcome;
    // The order of the cases matters. A failure to open comes first, as no step ran, and a pulled
    // adapter counts only when the run neither passed nor failed, so it never hides a verdict that
    // was reached.
    if (!failure.isEmpty()) {
        setVerdict(tr("NOT CHECKED"), tr("The port could not be opened: %1").arg(failure),
                   Look::Neutral);
    } else if (run.outcome == Outcome::Passed) {
        // The time comes in milliseconds: 12340 is shown as 12.34 s.
        setVerdict(tr("PASS"),
                   tr("All %1 steps passed in %2 s")
                       .arg(run.steps.size())
                       .arg(run.totalMs() / 1000.0, 0, 'f', 2),
                   Look::Pass);
    } else if (run.outcome == Outcome::Failed) {
        setVerdict(tr("FAIL"), failedSteps(run), Look::Fail);
    } else if (adapterGone) {
        setVerdict(tr("NO VERDICT"),
                   tr("The adapter went away during the check; the run is kept as aborted. "
                      "Scan the board again once the adapter is back."),
                   Look::Neutral);
    } else {
        // With 3 steps in the run and 20 announced by showOpened this reads "Stopped after step 3
        // of 20".
        setVerdict(tr("STOPPED"),
                   tr("Stopped after step %1 of %2: every relay is off and the run is kept as "
                      "aborted.")
                       .arg(run.steps.size())
                       .arg(checkSteps_),
                   Look::Neutral);
    }
    setState(tr("Done: scan the next board's serial number"));
}

QString SlotView::stateText() const { return state_->text(); }
QString SlotView::verdictText() const { return verdict_->text(); }
QString SlotView::detailText() const { return details_->text(); }

void SlotView::setState(const QString& text) {
    // The same text again is dropped, so that a screen reader is not told of a change that did not
    // happen.
    if (state_->text() == text) return;
    state_->setText(text);
    // setAccessibleName tells a screen reader that the name changed.
    state_->setAccessibleName(tr("%1: %2").arg(name_, text));
}

void SlotView::setVerdict(const QString& word, const QString& details, Look look) {
    verdict_->setText(word);
    details_->setText(details);
    // Starts from the slot's own palette each time, so a neutral verdict also removes the last
    // board's colour.
    QPalette palette = this->palette();
    if (look != Look::Neutral) {
        palette.setColor(QPalette::Window,
                         look == Look::Pass ? passBackground() : failBackground());
        palette.setColor(QPalette::WindowText, Qt::white);
    }
    verdict_->setPalette(palette);
    // A label does not paint its palette's window colour unless it fills its background, so PASS
    // and FAIL need this to show theirs.
    verdict_->setAutoFillBackground(look != Look::Neutral);
    verdict_->setAccessibleName(word.isEmpty() ? tr("%1: no verdict yet").arg(name_)
                                               : tr("%1: %2, board %3").arg(name_, word, serial_));
    verdict_->setAccessibleDescription(details);
    details_->setAccessibleName(tr("%1: details").arg(name_));
    // An empty word only clears the last verdict, which calls for no announcement.
    if (!word.isEmpty()) {
        // A verdict is worth an announcement, wherever the focus is.
        QAccessibleEvent alert(verdict_, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

}  // namespace station
