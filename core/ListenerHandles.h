// ListenerHandles: what a listener needs to know when an accept fails for want of file handles.
// Linux then fails every accept, whether a connection waits or not, so a listener makes room (as
// for a new connection on a full table, ConnectionRoom) only once one waits, and otherwise waits
// for one. Free functions; used on the listener's thread.
#pragma once

#include <boost/system/error_code.hpp>

namespace vantrel {

// The accept failed for want of file handles, the process's (EMFILE) or the system's (ENFILE).
bool outOfFileHandles(const boost::system::error_code& ec);

// A connection waits to be accepted on the listening socket (its descriptor).
bool connectionWaiting(int listeningSocket);

}  // namespace vantrel
