#include "tests/support/processes/ClosingSendQueues.h"

#include <fstream>
#include <sstream>
#include <string>

namespace vantrel::test {

namespace {

// The kernel's numbers of the states whose sending side is shut: FIN-WAIT-1, LAST-ACK, CLOSING.
bool sendingSideShut(unsigned state) {
    return state == 0x04 || state == 0x09 || state == 0x0B;
}

// Adds the closing sockets of the port listed in one table ("sl local_address rem_address st
// tx_queue:rx_queue ...", addresses and numbers in hexadecimal).
void addFrom(const char* table, uint16_t localPort, ClosingSendQueues& queues) {
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queued;
        if (!(fields >> slot >> local >> remote >> state >> queued)) {
            continue;
        }
        const size_t colon = local.rfind(':');
        if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != localPort ||
            !sendingSideShut(std::stoul(state, nullptr, 16))) {
            continue;
        }
        const size_t bytes = std::stoul(queued.substr(0, queued.find(':')), nullptr, 16);
        if (bytes != 0) {
            ++queues.sockets;
            queues.bytes += bytes;
        }
    }
}

}  // namespace

ClosingSendQueues closingSendQueues(uint16_t localPort) {
    ClosingSendQueues queues;
    addFrom("/proc/net/tcp", localPort, queues);
    addFrom("/proc/net/tcp6", localPort, queues);
    return queues;
}

}  // namespace vantrel::test
