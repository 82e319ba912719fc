/*
 * Runs fontconfig's initialisation on a worker thread and lets callers wait for its end through a
 * flag, mutex and condition variable shared at file scope.
 */
#include "gui/font_warmup.h"

#include <condition_variable>
#include <mutex>

#ifdef RELAY_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

std::mutex mutex;
std::condition_variable changed;
bool reading = false;

}  // namespace

FontWarmUp::FontWarmUp() {
#ifdef RELAY_HAVE_FONTCONFIG
    {
        // Set before the thread starts, so that a caller arriving at once already waits.
        const std::lock_guard lock(mutex);
        reading = true;
    }
    thread_ = std::thread([] {
        FcInit();
        {
            const std::lock_guard lock(mutex);
            reading = false;
        }
        changed.notify_all();
    });
#endif
}

FontWarmUp::~FontWarmUp() {
    if (thread_.joinable()) thread_.join();
}

void FontWarmUp::awaitConfiguration() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [] { return !reading; });
}
