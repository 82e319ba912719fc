// Title bar of a window the user cannot resize: system menu, minimise and close, no
// maximise.
#pragma once

#include <Qt>

namespace kit {

inline Qt::WindowFlags fixedWindowFlags(Qt::WindowType kind) {
    return kind | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

}  // namespace kit
