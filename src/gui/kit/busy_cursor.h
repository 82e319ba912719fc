// The pointer says the program is busy for as long as this lives: around work on the
// window's thread that may take a moment, or, as Qt::BusyCursor, while a thread works and
// the window goes on.
#pragma once

#include <QGuiApplication>

namespace kit {

struct BusyCursor {
    explicit BusyCursor(Qt::CursorShape shape = Qt::WaitCursor) {
        QGuiApplication::setOverrideCursor(shape);
    }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace kit
