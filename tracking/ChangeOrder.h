// ChangeOrder: the aircraft table's records in the order of their last change, the one changed
// longest ago first, so that a poll reads only the records changed after its serial instead of
// every record. A record's node carries the serial of its last change; the table moves the node
// to the back whenever it changes a field the browser sees. A reply that lets the table's lock go
// between turns keeps its place in the order with a node of its own (serial 0), which the records
// moved to the back pass by. Lives in the AircraftTable and is used under its mutex only.
#pragma once

#include "tracking/Versioned.h"

#include <boost/intrusive/list.hpp>

namespace vantrel {

struct ChangeOrderTag;
using ChangeOrderHook =
    boost::intrusive::list_base_hook<boost::intrusive::tag<ChangeOrderTag>,
                                     boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

class ChangeOrderNode : public ChangeOrderHook {
  public:
    // Serial of the record's last change; 0 for a reply's place.
    ChangeSerial changedAt = 0;
};

using ChangeOrder = boost::intrusive::list<ChangeOrderNode, boost::intrusive::base_hook<ChangeOrderHook>,
                                           boost::intrusive::constant_time_size<false>>;

}  // namespace vantrel
