/*
 * Replies to "googleKey" with the configured map key under "key", or refuses with "status" "ERROR"
 * and a message when the key is empty.
 */
#include "web/GoogleKeyCommand.h"

#include <boost/property_tree/ptree.hpp>

namespace vantrel {

void GoogleKeyCommand::execute(const boost::property_tree::ptree&, boost::property_tree::ptree& reply) {
    if (key_.empty()) {
        reply.put("status", "ERROR");
        reply.put("message", "No Google Maps API key provided");
        return;
    }
    reply.put("key", key_);
}

const std::string& GoogleKeyCommand::name() const {
    static const std::string commandName = "googleKey";
    return commandName;
}

}  // namespace vantrel
