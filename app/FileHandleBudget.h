// FileHandleBudget: the open files the program may need, against the limit it runs under. A
// service started by the init system or from a login shell gets a soft limit of 1,024, far below
// what the bounds on connections add up to. Every port whose connections are bounded counts at its
// bound times the handles one connection may hold, every other socket (a listening socket, a
// connection the program opens, a UDP socket, a serial port) at one, and a reserve covers the rest.
// At start the soft limit is raised towards the hard one as far as that sum needs; when the hard
// limit is short of it, the ports' bounds are scaled down alike until they fit, and a WARNING says
// so once with the figures. Made and used by the Application on the main thread before anything
// starts.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vantrel {

class FileHandleBudget {
  public:
    // The standard streams and the log file, the I/O contexts' own handles, the databases' files,
    // the name look-ups' sockets (16 at once), a file being read or written.
    static constexpr size_t reserve = 128;

    // A port whose connections are bounded: its name (in the WARNING), its bound, the handles one
    // of its connections may hold, and where the bound it may keep goes.
    void addPort(std::string name, size_t bound, size_t handlesEach, std::function<void(size_t)> setBound);
    // Sockets that are no connections of a bounded port.
    void addHandles(size_t count) { fixedHandles += count; }

    // The handles that everything counted needs.
    size_t needed() const;

    struct Plan {
        rlim_t softLimit = 0;        // what the soft limit is to be
        std::vector<size_t> bounds;  // each port's bound, in the order added
        bool scaled = false;         // the bounds had to be scaled down
    };
    // What fits under these limits: the soft limit raised as far as needed (never lowered, at
    // most the hard one), and the bounds scaled down alike when that is still short, each at
    // least one.
    Plan planFor(rlim_t softLimit, rlim_t hardLimit) const;

    // Reads the process's limit, raises it and sets every port's bound as planFor says, with a
    // WARNING when the bounds were scaled down.
    void apply() const;

  private:
    struct Port {
        std::string name;
        size_t bound;
        size_t handlesEach;
        std::function<void(size_t)> setBound;
    };

    std::vector<Port> ports;
    size_t fixedHandles = 0;
};

}  // namespace vantrel
