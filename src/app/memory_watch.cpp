/*
 * Loops forever, sleeping MEMORY_CHECK_PERIOD, then asking the platform to give back memory held
 * after a burst.
 */
#include <thread>

#include "app/app.hpp"
#include "platform/memory.hpp"

namespace tavrino::app {

void _memory_watch() {
    for (;;) {
        std::this_thread::sleep_for(MEMORY_CHECK_PERIOD);
        platform::give_back_memory_after_burst();
    }
}

}  // namespace tavrino::app
