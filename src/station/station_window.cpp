/*
 * Builds the station's window and routes events between its widgets, the slot runners and the
 * records. A serial entered in the scan field passes the checks in scanned(), becomes a job in
 * startIn(), and comes back through ended() with its result. The target index and each slot's
 * `present` flag tie these together: the adapter poll, the end of a run, a started scan and the
 * operator's choice can all move the mark. Closing with runs in hand only stops them, and the last
 * one to end closes the window.
 */
#include "station/station_window.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "core/gateway_address.h"
#include "core/virtual_ports.h"
#include "records/record.h"
#include "station/slot_view.h"

namespace station {

namespace {

// How often the slots' adapters are looked for: a plugged adapter is usable within this.
constexpr int kAdapterPollMs = 500;
// The command-line check may record runs at this station too: the head reads the day's
// figures again this often, besides after each run of its own.
constexpr int kFiguresRefreshMs = 60'000;

// The device a slot's port stands for. A virtual board's name that is not running yet is
// where that board will appear.
QString deviceOf(const QString& port) {
    // A gateway address keeps its resolved device even when resolving reports an error. Another
    // name that does not resolve becomes a path in the virtual ports' directory, which present()
    // can then watch for.
    const core::ResolvedPort resolved = core::resolvePort(port);
    if (resolved.error.isEmpty() || core::isGatewayAddress(port)) return resolved.device;
    return QDir(core::virtualPortDirectory()).filePath(port);
}

// A device node comes and goes with its adapter. A gateway has none, and Windows names its
// ports without one: there only an opening tells.
bool present(const QString& device) {
#ifdef Q_OS_WIN
    Q_UNUSED(device);
    return true;
#else
    return core::isGatewayAddress(device) || QFileInfo::exists(device);
#endif
}

// Keeps the grid wide rather than tall: 3 slots take two columns, 5 take three, 8 take four in two
// rows. No slots give 0 columns, which is harmless because makeSlots() divides by it only inside
// its loop over the slots.
int columnsFor(std::size_t count) {
    if (count <= 2) return int(count);
    if (count <= 4) return 2;
    if (count <= 6) return 3;
    return 4;
}

}  // namespace

// The order matters: the station name is needed by the head, the keeper by the runners that
// makeSlots() creates, and both the slots and the figures reader by makeKeys(). The body reads
// `settings_`, since the parameter has been moved from.
StationWindow::StationWindow(Settings settings, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)) {
    // Written back into the settings so that the jobs startIn() builds from them carry the same
    // name as the head and the day's figures.
    stationName_ =
        settings_.check.station.isEmpty() ? records::defaultStation() : settings_.check.station;
    settings_.check.station = stationName_;
    // Left empty with --no-record or when the database setting gives no target. The keeper and the
    // reader get the same one, so the figures come from where the runs go.
    std::optional<records::Target> target;
    if (!settings_.check.noRecord) target = records::parseTarget(settings_.check.db).target;
    records_ = std::make_unique<RecordKeeper>(target);
    figures_ = std::make_unique<DayFiguresReader>(target, stationName_);

    setWindowTitle(tr("Relay board station %1").arg(stationName_));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeHead());
    // On a screen too small for every slot at its size (eight slots, or a 2x screen of a
    // laptop), the slots scroll rather than squeeze their words out of sight.
    auto* slotArea = new QScrollArea(this);
    slotArea->setObjectName(QStringLiteral("slotArea"));
    slotArea->setFrameShape(QFrame::NoFrame);
    slotArea->setWidgetResizable(true);
    slotArea->setWidget(makeSlots());
    layout->addWidget(slotArea, 1);
    // Made after makeSlots(), because the text takes its highest slot key from the number of
    // slots.
    auto* keys = new QLabel(tr("Enter: start the scanned serial  \u00B7  Ctrl+1 \u2026 Ctrl+%1: "
                               "choose the slot  \u00B7  Esc: stop every run  \u00B7  F5: "
                               "today's figures  \u00B7  Ctrl+O: operator")
                                .arg(slots_.size()),
                            this);
    keys->setWordWrap(true);
    layout->addWidget(keys);
    makeKeys();
    // First shown with the slots whole where the screen has room for them: the scroll
    // area's own hint offers only a corner of them.
    const QWidget* slotsWidget = slotArea->widget();
    QSize whole = slotsWidget->sizeHint();
    if (slotsWidget->hasHeightForWidth())  // the details wrap: their height at that width
        whole.setHeight(std::max(whole.height(), slotsWidget->heightForWidth(whole.width())));
    // With room for the scroll bars, should the details of a verdict still outgrow it.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // What the slots need beyond the scroll area's own hint. If they want 900x600, a bar is 15 and
    // the hint is 300x200, the window grows by 615x415. A negative difference counts as 0, so the
    // window does not open smaller than its own hint unless the screen is.
    const QSize slotsWhole = whole + QSize(bar, bar) - slotArea->sizeHint();
    if (QScreen* shown = screen())
        resize((sizeHint() + slotsWhole.expandedTo(QSize(0, 0))).boundedTo(shown->availableSize()));

    connect(records_.get(), &RecordKeeper::said, this,
            [this](const QString& line) { recordsLabel_->setText(tr("Records: %1").arg(line)); });
    // A run just written is counted at once, without waiting for the minute's timer.
    connect(records_.get(), &RecordKeeper::runWritten, figures_.get(), &DayFiguresReader::refresh);
    connect(figures_.get(), &DayFiguresReader::figures, this, &StationWindow::showFigures);
    adapterTimer_.setInterval(kAdapterPollMs);
    connect(&adapterTimer_, &QTimer::timeout, this, &StationWindow::checkAdapters);
    adapterTimer_.start();
    figuresTimer_.setInterval(kFiguresRefreshMs);
    connect(&figuresTimer_, &QTimer::timeout, figures_.get(), &DayFiguresReader::refresh);
    figuresTimer_.start();

    // Looked at before a slot is marked: `present` starts out true, so without this the first mark
    // could land on a slot with no adapter. The -1 below makes the search begin at slot 0.
    checkAdapters();
    moveTargetAfter(-1);
    figures_->refresh();
    scan_->setFocus();
}

// The runners are ended in the body, while the window's other members still exist. The slot views
// are child widgets, deleted later by the base class, so they outlive the runners that report to
// them.
StationWindow::~StationWindow() {
    // Each runner stops its run and waits for it; their records still reach the keeper.
    slots_.clear();
}

QWidget* StationWindow::makeHead() {
    auto* head = new QWidget(this);
    auto* title = new QLabel(tr("Station %1").arg(stationName_), head);
    title->setTextFormat(Qt::PlainText);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    figuresLabel_ = new QLabel(tr("Today's figures: reading the records"), head);
    figuresLabel_->setObjectName(QStringLiteral("figures"));
    // Outside text (a database's error, a path, a scanned serial) is never taken as markup.
    figuresLabel_->setTextFormat(Qt::PlainText);
    figuresLabel_->setWordWrap(true);
    // QFont takes a whole point size here; adding 0.5 before the cut rounds to the nearest, so 9
    // pt becomes 10.8 and then 11.
    figuresLabel_->setFont(
        QFont(figuresLabel_->font().family(), int(figuresLabel_->font().pointSizeF() * 1.2 + 0.5)));
    recordsLabel_ = new QLabel(head);
    recordsLabel_->setTextFormat(Qt::PlainText);
    recordsLabel_->setWordWrap(true);
    if (settings_.check.noRecord) {
        recordsLabel_->setText(tr("Records: none are kept (--no-record)"));
        figuresLabel_->setText(tr("Today's figures: none without records"));
    } else {
        // Shown only until the keeper's first message replaces it.
        const auto target = records::parseTarget(settings_.check.db).target;
        recordsLabel_->setText(tr("Records: %1").arg(target ? target->display() : QString()));
    }

    // Only a starting value: startIn() reads the field anew for each run, so a name changed during
    // a run counts from the next one.
    operator_ = new QLineEdit(settings_.check.operatorName.isEmpty() ? records::defaultOperator()
                                                                     : settings_.check.operatorName,
                              head);
    auto* operatorLabel = new QLabel(tr("&Operator:"), head);
    operatorLabel->setBuddy(operator_);
    operator_->setObjectName(QStringLiteral("operator"));
    operator_->setAccessibleName(tr("Operator"));
    // The scan field is created further down; the lambda reads the pointer when Enter is pressed,
    // by which time it is set.
    connect(operator_, &QLineEdit::returnPressed, this, [this] { scan_->setFocus(); });

    scan_ = new QLineEdit(head);
    scan_->setObjectName(QStringLiteral("scan"));
    scan_->setFont(QFont(scan_->font().family(), int(scan_->font().pointSizeF() * 1.5 + 0.5)));
    scan_->setPlaceholderText(tr("Scan or type a serial number, then Enter"));
    auto* scanLabel = new QLabel(tr("&Serial number:"), head);
    scanLabel->setBuddy(scan_);
    scan_->setAccessibleName(tr("Serial number"));
    connect(scan_, &QLineEdit::returnPressed, this, &StationWindow::scanned);
    message_ = new QLabel(head);
    message_->setObjectName(QStringLiteral("message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setFont(QFont(message_->font().family(), message_->font().pointSize(), QFont::Bold));

    auto* grid = new QGridLayout(head);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(title, 0, 0, 1, 2);
    grid->addWidget(operatorLabel, 0, 2, Qt::AlignRight);
    grid->addWidget(operator_, 0, 3);
    grid->addWidget(figuresLabel_, 1, 0, 1, 4);
    grid->addWidget(recordsLabel_, 2, 0, 1, 4);
    grid->addWidget(scanLabel, 3, 0);
    grid->addWidget(scan_, 3, 1, 1, 3);
    grid->addWidget(message_, 4, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    return head;
}

QWidget* StationWindow::makeSlots() {
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    const int columns = columnsFor(settings_.slotList.size());
    // Sized once, before any connection is made. The lambdas below keep the slot's index rather
    // than a reference, and look the slot up when they run.
    slots_.resize(settings_.slotList.size());
    for (int i = 0; i < int(slots_.size()); ++i) {
        SlotState& s = slots_[std::size_t(i)];
        s.config = settings_.slotList[std::size_t(i)];
        s.device = deviceOf(s.config.port);
        s.view = new SlotView(s.config.name, s.config.port, area);
        s.view->setObjectName(QStringLiteral("slot%1").arg(i + 1));
        s.runner = std::make_unique<SlotRunner>(s.config.name, *records_);
        connect(s.runner.get(), &SlotRunner::opened, s.view, &SlotView::showOpened);
        connect(s.runner.get(), &SlotRunner::stepDone, s.view, &SlotView::showStep);
        // The end goes through the window and not straight to the view as the steps do, because it
        // can also change the slot's presence, the mark and a pending close.
        connect(s.runner.get(), &SlotRunner::ended, this,
                [this, i](const check::RunResult& run, const QString& failure) {
                    ended(i, run, failure);
                });
        // A click takes the keyboard focus to the button; it is given back so that the next scan
        // is typed into the scan field.
        connect(s.view, &SlotView::stopClicked, this, [this, i] {
            slots_[std::size_t(i)].runner->stop();
            slots_[std::size_t(i)].view->showStopping();
            scan_->setFocus();
        });
        // Filled row by row: with 5 slots in three columns, index 4 sits in row 1, column 1.
        grid->addWidget(s.view, i / columns, i % columns);
    }
    return area;
}

void StationWindow::makeKeys() {
    // The digit keys have consecutive codes, so index 0 gets Ctrl+1 and index 7 gets Ctrl+8. This
    // holds for up to nine slots.
    for (int i = 0; i < int(slots_.size()); ++i)
        connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this),
                &QShortcut::activated, this, [this, i] { chooseSlot(i); });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &StationWindow::stopAll);
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, figures_.get(),
            &DayFiguresReader::refresh);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, this,
            [this] {
                operator_->setFocus();
                operator_->selectAll();
            });
}

// The checks run from the serial itself to the slot, and the first that fails refuses the scan
// with its reason. Nothing is changed before startIn(), so a refused scan leaves every slot and
// the mark as they were.
void StationWindow::scanned() {
    const QString serial = records::cleanSerial(scan_->text());
    if (serial.isEmpty())
        return refuse(
            tr("No serial number in what was scanned (only spaces, or a control "
               "character)."));
    // The pattern must cover the whole serial: [0-9]{4} takes 1234 but not 12345. An empty pattern
    // lets any serial through, and an invalid one matches nothing, so every serial is refused.
    const QString& pattern = settings_.check.serialPattern;
    if (!pattern.isEmpty() &&
        !QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(serial).hasMatch())
        return refuse(tr("%1 is not a serial number of this station (%2).").arg(serial, pattern));
    // A slot keeps its serial after the run has ended, so busy() is asked as well: a board may be
    // checked again once its run is over.
    for (const SlotState& s : slots_)
        if (s.runner->busy() && s.serial == serial)
            return refuse(tr("%1 is already being checked in %2.").arg(serial, s.config.name));
    if (operator_->text().trimmed().isEmpty())
        return refuse(tr("Type the operator's name first (Ctrl+O)."));
    if (target_ < 0)
        return refuse(
            tr("Every slot is busy or without its adapter: %1 was not started.").arg(serial));
    // The marked slot is not necessarily idle: moveTargetAfter() picks only idle ones, but the
    // operator can choose any slot, and the mark stays where it was put. Hence the two checks
    // below.
    const SlotState& s = slots_[std::size_t(target_)];
    if (s.runner->busy())
        return refuse(tr("%1 is still checking %2: wait for its verdict, or choose another "
                         "slot (Ctrl+1 \u2026 Ctrl+%3).")
                          .arg(s.config.name, s.serial)
                          .arg(slots_.size()));
    // This is the answer of the last look, so an adapter pulled since then still passes here and
    // shows up when the run tries its port.
    if (!s.present)
        return refuse(tr("%1 has no adapter (%2): plug it in, or choose another slot.")
                          .arg(s.config.name, s.device));
    const int index = target_;
    startIn(index, serial);
    scan_->clear();
    say(tr("%1 started in %2.").arg(serial, s.config.name));
    moveTargetAfter(index);
}

// Starts from the station's settings and fills in what belongs to this run: operator, fixture,
// port and serial. The lists hold one entry each, as a slot's run covers one board on one port.
// The job takes the resolved device, while `ports` keeps the name as configured.
void StationWindow::startIn(int index, const QString& serial) {
    SlotState& s = slots_[std::size_t(index)];
    s.serial = serial;
    SlotRunner::Job job{s.device, serial, settings_.check};
    job.options.operatorName = operator_->text().trimmed();
    job.options.fixture = s.config.name;
    job.options.ports = QStringList{s.config.port};
    job.options.serials = QStringList{serial};
    job.options.serial = serial;
    // Shown before the run is handed over, so that it cannot overwrite anything the run reports.
    s.view->showStarting(serial);
    s.runner->start(std::move(job));
}

void StationWindow::ended(int index, const check::RunResult& run, const QString& failure) {
    SlotState& s = slots_[std::size_t(index)];
    // Looked up here because checkAdapters() passes over a busy slot, which leaves the flag as it
    // was before the run.
    s.present = present(s.device);
    s.view->showVerdict(run, failure, !s.present);
    if (!s.present) s.view->showMissing(s.device);
    // Takes the mark only if no slot has it; otherwise the operator's next scan would change slots
    // unannounced.
    if (target_ < 0 && s.present) setTarget(index);
    // Completes the close that closeEvent() put off. Each ending run tries this, and only the one
    // that leaves no other busy gets through.
    if (closing_ && !anyBusy()) close();
}

// Does not ask whether the slot is idle; scanned() refuses with the reason if it still cannot
// start when the serial comes.
void StationWindow::chooseSlot(int index) {
    setTarget(index);
    say(tr("The next scan goes to %1.").arg(slots_[std::size_t(index)].config.name));
    scan_->setFocus();
}

// Only asks the runs to stop; each reports its end later through ended(). With nothing running,
// Esc leaves the last message standing.
void StationWindow::stopAll() {
    if (!anyBusy()) return;
    for (SlotState& s : slots_)
        if (s.runner->busy()) {
            s.runner->stop();
            s.view->showStopping();
        }
    say(tr("Stopping every run: the relays go off."));
}

void StationWindow::checkAdapters() {
    for (int i = 0; i < int(slots_.size()); ++i) {
        SlotState& s = slots_[std::size_t(i)];
        // A run in hand learns of a pulled adapter from its line, and says so as it ends.
        if (s.runner->busy()) continue;
        const bool now = present(s.device);
        // The view is touched only on a change, so a verdict stays on display across polls while
        // its adapter stays plugged in.
        if (now == s.present) continue;
        s.present = now;
        if (now)
            s.view->showReady();
        else
            s.view->showMissing(s.device);
        // `present` is already false here, so the search cannot settle on this slot again. If no
        // other is idle the mark goes to -1, and the next adapter to appear takes it in the line
        // below.
        if (!now && target_ == i) moveTargetAfter(i);
        if (now && target_ < 0) setTarget(i);
    }
}

bool StationWindow::idle(int index) const {
    const SlotState& s = slots_[std::size_t(index)];
    return !s.runner->busy() && s.present;
}

// The one place that changes the target after construction, which keeps the index and the views'
// marks in step. With -1 no view matches and every mark is cleared.
void StationWindow::setTarget(int index) {
    target_ = index;
    for (int i = 0; i < int(slots_.size()); ++i) slots_[std::size_t(i)].view->setTarget(i == index);
}

// Goes round once from the slot after `index` and tries that slot last: with 4 slots and index 1
// the order is 2, 3, 0, 1. Index -1 gives 0, 1, 2, 3. If none is idle, no slot is marked.
void StationWindow::moveTargetAfter(int index) {
    const int n = int(slots_.size());
    for (int step = 1; step <= n; ++step) {
        const int candidate = (index + step + n) % n;
        if (idle(candidate)) return setTarget(candidate);
    }
    setTarget(-1);
}

void StationWindow::refuse(const QString& why) {
    say(why);
    // The next scan replaces what was refused.
    scan_->selectAll();
    // Sent after say() has set the new text, so that a screen reader told of the alert finds the
    // current reason.
    QAccessibleEvent alert(message_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void StationWindow::say(const QString& text) {
    message_->setText(text);
    message_->setAccessibleName(text);
}

void StationWindow::showFigures(const DayFigures& day) {
    if (!day.read) {
        figuresLabel_->setText(tr("Today's figures cannot be read: %1").arg(day.error));
        return;
    }
    const records::Report& r = day.report;
    // Boards without a verdict are left out of the share, and with none at all the division is
    // avoided by saying so in words. 18 first passes of 20 boards read as 90.0 %.
    const QString yield =
        r.boardsWithVerdict > 0
            ? tr("first-pass yield %1 % (%2 of %3 boards)")
                  .arg(100.0 * double(r.firstPass) / double(r.boardsWithVerdict), 0, 'f', 1)
                  .arg(r.firstPass)
                  .arg(r.boardsWithVerdict)
            : tr("first-pass yield: no board has a verdict yet");
    figuresLabel_->setText(tr("Today \u2014 runs: %1, passed: %2, failed: %3, aborted or "
                              "still running: %4; %5")
                               .arg(r.runs)
                               .arg(r.passed)
                               .arg(r.failed)
                               .arg(r.aborted)
                               .arg(yield));
    figuresLabel_->setAccessibleName(figuresLabel_->text());
}

bool StationWindow::anyBusy() const {
    for (const SlotState& s : slots_)
        if (s.runner->busy()) return true;
    return false;
}

// The first attempt with runs in hand is turned down and stops them; ended() calls close() again
// after the last one, and this method then accepts it.
void StationWindow::closeEvent(QCloseEvent* event) {
    if (!anyBusy()) return event->accept();
    // The window goes once every run has switched its relays off and kept its record.
    closing_ = true;
    stopAll();
    event->ignore();
}

}  // namespace station
