// Relay switching in the three working modes, the all-relay commands and the
// intelligence test.
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

#include "core/conversion_error.h"
#include "core/integer_text.h"
#include "core/register_map.h"
#include "gui/call_failed.h"
#include "gui/kit/check_box.h"
#include "gui/main_form.h"

namespace {

enum WorkingMode { kNormalMode = 0, kQuicklyCloseMode = 1, kQuicklyDisconnectMode = 2 };

// While a timed switch runs, the board shows the timed state whatever the box is
// clicked to; the click is taken back so the box keeps showing what the board does.
void keepTimedTick(QObject* sender) {
    auto* box = static_cast<kit::CheckBox*>(sender);
    box->setChecked(!box->isChecked());
}

}  // namespace

int TForm1::switchingTime() const {
    const QString text = EditSwitchTime->text();
    const int time = core::integerText(text);
    // A time below one tenth of a second would leave the box waiting for ever.
    if (time < 1) throw core::ConversionError(tr("'%1' is not a valid switching time").arg(text));
    return time;
}

void TForm1::CheckBox1Click(QObject* sender) {
    if (!CheckConnected()) return;
    auto* box = qobject_cast<kit::CheckBox*>(sender);
    if (!box) return;

    box->setEnabled(false);
    // Enabled again on every way out, the refused switching time included.
    struct Enable {
        kit::CheckBox* box;
        ~Enable() { box->setEnabled(true); }
    } enable{box};

    switch (ComboBoxMode->currentIndex()) {
        case kNormalMode:
            SwitchRelayNormal(box);
            break;
        case kQuicklyCloseMode:
            switchingTime();
            StartQuickClose(box);
            break;
        case kQuicklyDisconnectMode:
            switchingTime();
            StartQuickDisconnect(box);
            break;
        default:
            return;
    }
    AddLog(
        (box->tick() ? tr("Turn on the relay[%1]") : tr("Turn off the relay[%1]")).arg(box->tag()));
}

void TForm1::SwitchRelayNormal(kit::CheckBox* box) {
    if (const auto result =
            boardLink_->run(&boardlink::BoardLink::writeRelay, box->tag(), box->tick());
        !result)
        AddLog(callFailed(result));
}

namespace {

void startTimed(TForm1& form, ModeTimer& timer, WindowLink& link, kit::CheckBox* box, bool tick,
                int modeCode, int time) {
    box->detachOnClick();
    box->setTick(tick);
    box->setOnClick(keepTimedTick);
    if (const auto result =
            link.run(&boardlink::BoardLink::startTimedSwitch, box->tag(), modeCode, time);
        !result)
        form.AddLog(callFailed(result));
    // The count starts after the request has returned, as the board's does.
    timer.start(box, time * 100);
}

}  // namespace

void TForm1::StartQuickClose(kit::CheckBox* box) {
    startTimed(*this, *TimerMode, *boardLink_, box, true, core::kModeTimedClose, switchingTime());
}

void TForm1::StartQuickDisconnect(kit::CheckBox* box) {
    startTimed(*this, *TimerMode, *boardLink_, box, false, core::kModeTimedDisconnect,
               switchingTime());
}

void TForm1::TimerModeTimer(kit::CheckBox* box) {
    box->detachOnClick();
    box->setTick(!box->tick());
    box->setOnClick(relayClick());
}

void TForm1::setAllRelays(bool on) {
    // The board cancels a channel's timed switch when its coil is written, and so do we.
    TimerMode->cancelAll();
    for (kit::CheckBox* box : RelayBoxes) {
        box->detachOnClick();
        box->setTick(on);
        box->setOnClick(relayClick());
    }
    if (const auto result = boardLink_->run(&boardlink::BoardLink::writeAllRelays, on); !result)
        AddLog(callFailed(result));
    AddLog(on ? tr("Open all relays!") : tr("Close all relays!"));
}

void TForm1::Menu_Operate_AllOnClick() {
    if (CheckConnected()) setAllRelays(true);
}

void TForm1::Menu_Operate_AllOffClick() {
    if (CheckConnected()) setAllRelays(false);
}

void TForm1::Menu_Operate_SmartTestClick() {
    if (!CheckConnected()) return;
    // The message loop runs between steps, so the link may be closed under the test;
    // it ends there instead of writing to a link it did not start on.
    const unsigned link = boardLink_->serial();
    auto step = [&](int relay, bool on) {
        if (!boardLink_ || boardLink_->serial() != link) return false;
        if (const auto result = boardLink_->run(&boardlink::BoardLink::writeRelay, relay, on);
            !result)
            AddLog(callFailed(result));
        gate_->pause(std::chrono::milliseconds(100));
        QCoreApplication::processEvents();
        return true;
    };
    for (int relay = 1; relay <= core::kChannelCount; ++relay)
        if (!step(relay, true)) return;
    for (int relay = core::kChannelCount; relay >= 1; --relay)
        if (!step(relay, false)) return;
}
