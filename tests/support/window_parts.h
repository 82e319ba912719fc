// The main window's parts as tests and benchmarks reach them: by the object names the
// window gives them, never through its members. A part that is missing, or named twice,
// ends the program with its name, so that a renamed control fails loudly.
#pragma once

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <typeinfo>

#include "gui/crc_form.h"
#include "gui/kit/check_box.h"
#include "gui/kit/picture_label.h"
#include "gui/logview/log_view.h"
#include "gui/main_form.h"
#include "gui/port_list.h"

namespace guitest {

// The one child of `window` of type T named `name`.
template <typename T>
T* find(const QObject& window, const QString& name) {
    const QList<T*> found = window.findChildren<T*>(name);
    if (found.size() != 1)
        qFatal("%s has %d children of type %s named \"%s\", not one",
               qPrintable(window.objectName()), int(found.size()), typeid(T).name(),
               qPrintable(name));
    return found.front();
}

// Relay n's box, "CheckBox1" .. "CheckBox8".
inline kit::CheckBox* relayBox(const QObject& window, int n) {
    return find<kit::CheckBox>(window, QStringLiteral("CheckBox%1").arg(n));
}

// Input n's box, "CheckBox_1" .. "CheckBox_8".
inline kit::CheckBox* inputBox(const QObject& window, int n) {
    return find<kit::CheckBox>(window, QStringLiteral("CheckBox_%1").arg(n));
}

inline std::array<kit::CheckBox*, 8> relayBoxes(const QObject& window) {
    std::array<kit::CheckBox*, 8> boxes{};
    for (int n = 1; n <= 8; ++n) boxes[std::size_t(n - 1)] = relayBox(window, n);
    return boxes;
}

inline std::array<kit::CheckBox*, 8> inputBoxes(const QObject& window) {
    std::array<kit::CheckBox*, 8> boxes{};
    for (int n = 1; n <= 8; ++n) boxes[std::size_t(n - 1)] = inputBox(window, n);
    return boxes;
}

// Whether the window holds a link, as its operator sees it: the button offers "Close".
// The window's close ends the link without changing the caption; a test of that watches
// the port itself (testsupport::descriptorsOn).
inline bool linkOpen(const TForm1& form) {
    return find<QPushButton>(form, "ButtonOpenModbus")->text() == QLatin1String("Close");
}

// The status bar's panel n, "StatusPanel1" .. "StatusPanel3", left to right.
inline QLabel* statusPanel(const QObject& window, int n) {
    return find<QLabel>(window, QStringLiteral("StatusPanel%1").arg(n));
}

// The CRC window: a window of its own, so no child of the main window. The program has
// one main window, and so one CRC window.
inline TCrcForm* crcForm() {
    TCrcForm* only = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* form = qobject_cast<TCrcForm*>(w);
        if (!form || form->objectName() != QLatin1String("CrcForm")) continue;
        if (only) qFatal("more than one window named \"CrcForm\"");
        only = form;
    }
    if (!only) qFatal("no window named \"CrcForm\"");
    return only;
}

}  // namespace guitest
