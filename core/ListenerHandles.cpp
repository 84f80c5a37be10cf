/*
 * Tells whether an accept failed because the descriptor table was full, and checks for a pending
 * connection without blocking.
 */
#include "core/ListenerHandles.h"

#include <poll.h>

#include <cerrno>

namespace vantrel {

bool outOfFileHandles(const boost::system::error_code& ec) {
    return ec.category() == boost::system::system_category() &&
           (ec.value() == EMFILE || ec.value() == ENFILE);
}

bool connectionWaiting(int listeningSocket) {
    pollfd entry{listeningSocket, POLLIN, 0};
    // A timeout of 0 makes poll return at once; a poll error (-1) reads as nothing waiting.
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

}  // namespace vantrel
