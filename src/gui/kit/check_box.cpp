#include "gui/kit/check_box.h"

#include "gui/kit/handler_guard.h"

namespace kit {

CheckBox::CheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
    // clicked() comes after Qt has inverted the tick, as the handlers expect.
    connect(this, &QAbstractButton::clicked, this, [this] { runHandler(); });
}

void CheckBox::setTick(bool on) {
    if (on == isChecked()) return;
    setChecked(on);
    runHandler();
}

void CheckBox::runHandler() {
    // Copied: the handler may detach itself while it runs.
    if (Handler handler = onClick_) guarded([&] { handler(this); });
}

}  // namespace kit
