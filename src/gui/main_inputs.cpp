// The eight optocoupler inputs, read on demand and every second.
#include <QAction>
#include <QTimer>

#include "core/register_map.h"
#include "gui/call_failed.h"
#include "gui/kit/check_box.h"
#include "gui/main_form.h"

void TForm1::Menu_Operate_Read_InputClick() {
    if (!CheckConnected()) return;
    WindowLink::Channels inputs{};
    if (const auto result = boardLink_->run(&boardlink::BoardLink::readInputs, inputs); !result) {
        // Nothing was read: the boxes keep showing the last inputs that were.
        AddLog(callFailed(result));
        return;
    }
    // Written every second for days: built by plain appends rather than formatting, from
    // each state's words before and after the input's number.
    const QString open = tr("Optocoupler[%1]Open,");
    const QString closed = tr("Optocoupler[%1]Close,");
    const auto before = [](const QString& item) {
        return item.section(QStringLiteral("%1"), 0, 0);
    };
    const auto after = [](const QString& item) { return item.section(QStringLiteral("%1"), 1); };
    const QString openBefore = before(open), openAfter = after(open);
    const QString closedBefore = before(closed), closedAfter = after(closed);
    QString status;
    status.reserve(24 * core::kChannelCount);
    for (int i = 0; i < core::kChannelCount; ++i) {
        kit::CheckBox* box = InputBoxes[i];
        box->setTick(inputs[i]);
        status += box->tick() ? openBefore : closedBefore;
        status += QString::number(box->tag());
        status += box->tick() ? openAfter : closedAfter;
    }
    AddLog(status);
}

void TForm1::Menu_Operate_Auto_Read_InputClick() {
    if (!CheckConnected()) {
        Menu_Operate_Auto_Read_Input->setChecked(false);
        return;
    }
    const bool on = Menu_Operate_Auto_Read_Input->isChecked();
    if (on)
        Timer1->start();
    else
        Timer1->stop();
    AddLog(on ? tr("Turn on the automatic scanning optocoupler input status function!")
              : tr("Turn off the automatic scanning optocoupler input status function!"));
}

void TForm1::Timer1Timer() {
    if (!boardLink_) {
        // The link is gone: a guard box every second would pile up, so reading stops.
        Timer1->stop();
        Menu_Operate_Auto_Read_Input->setChecked(false);
        AddLog(tr("Turn off the automatic scanning optocoupler input status function!"));
        return;
    }
    Menu_Operate_Read_InputClick();
}
