/*
 * Passes the fixed line to the throttle, which limits how often it appears.
 */
#include "core/TablePressureLog.h"

namespace vantrel {

void TablePressureLog::logRoomMade() {
    throttle.log(LOG_WARNING, [this] { return text; });
}

}  // namespace vantrel
