#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"

namespace tavrino::app {

IdleTimes idle_times() {
    IdleTimes times{std::chrono::duration<double>(60.0), static_cast<double>(IDLE_EXIT)};
    if (FROZEN) return times;
    std::istringstream shortened(environment("TAVRINO_IDLE_TIMES"));
    double period = 0;
    double limit = 0;
    if (shortened >> period >> limit && period > 0 && limit >= 0) {
        times.period = std::chrono::duration<double>(period);
        times.limit_seconds = limit;
    }
    return times;
}

bool idle_expired(double now, double last_seen, double limit_seconds) {
    return now - last_seen > limit_seconds;
}

void _idle_watch(IdleTimes times) {
    for (;;) {
        std::this_thread::sleep_for(times.period);
        // No clean-up and no waiting for requests in flight: the page has been gone for a long time.
        if (!idle_expired(wall_clock_now(), LAST_SEEN.load(), times.limit_seconds)) continue;
        write_end_line(EndHow::Idle);
        platform::exit_now(0);
    }
}

}  // namespace tavrino::app
