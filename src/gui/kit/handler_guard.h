// The boundary of every event handler. A value typed wrongly ends the running command
// with a ConversionError; here it is shown in the error box and the program goes on.
// Exceptions must never unwind through Qt's signal code, so every connection to a
// handler of ours goes through guarded().
#pragma once

#include <exception>
#include <utility>

#include "core/conversion_error.h"
#include "gui/kit/message_boxes.h"

namespace kit {

template <typename F>
void guarded(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (const core::ConversionError& e) {
        showError(e.message());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
}

// A slot for connect(): the handler runs inside guarded().
template <typename F>
auto guard(F handler) {
    return [handler = std::move(handler)](auto&&...) { guarded(handler); };
}

}  // namespace kit
