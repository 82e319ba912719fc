// Copying or saving many lines may take a moment: the pointer says so meanwhile.
#pragma once

#include <QtGlobal>
#include <memory>

#include "gui/kit/busy_cursor.h"

namespace logview {

constexpr qsizetype kBusyLines = 20000;

// The busy pointer for work over `lines` lines, none when they are this few.
inline std::unique_ptr<kit::BusyCursor> busyFor(qsizetype lines) {
    return lines > kBusyLines ? std::make_unique<kit::BusyCursor>() : nullptr;
}

}  // namespace logview
