#include "app/HeapTrimmer.h"

#include "core/TestSettings.h"

#include <malloc.h>

namespace vantrel {

std::chrono::seconds HeapTrimmer::defaultPeriod() {
    return std::chrono::seconds(testSetting("HEAP_TRIM_SECONDS", 60));
}

HeapTrimmer::HeapTrimmer(boost::asio::io_context& io, std::chrono::seconds period)
    : timer(io), period(period) {}

void HeapTrimmer::start() {
    trimming = true;
    arm();
}

void HeapTrimmer::stop() {
    trimming = false;
    timer.cancel();
}

void HeapTrimmer::arm() {
    timer.expires_after(period);
    timer.async_wait([this](const boost::system::error_code& ec) {
        if (ec) {
            return;  // cancelled by stop() or by the trimmer's destruction: `this` may be gone
        }
        if (!trimming) {
            return;  // the wait had ended when stop() came
        }
        malloc_trim(0);
        arm();
    });
}

}  // namespace vantrel
