// PseudoTerminal: a pseudo-terminal pair that stands in for a serial receiver in tests. The
// program under test opens the slave by its device path (devicePath()); the test plays the
// receiver on the master: it reads what the program writes and writes the receiver's stream.
// Unplugging closes the master: the slave's reads fail. Tests that unplug give the pair a link
// path to use as the device: unplug() removes the link before it closes the master, so the
// program's later attempts find no device, never a pair that the system has since handed to
// another test under the same number. Bytes are held in std::string (binary safe). Used by one
// test thread.
#pragma once

#include <chrono>
#include <string>

namespace vantrel::test {

class PseudoTerminal {
  public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    // Opens a new pair, with a symbolic link to its slave at linkPath when one is given; throws
    // std::runtime_error when the system has no pair to give or the link cannot be made.
    explicit PseudoTerminal(std::string linkPath = "");
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The link when one was given, else the slave's own path.
    const std::string& devicePath() const { return link.empty() ? path : link; }

    // Writes every byte to the master; false on failure.
    bool write(const std::string& bytes);
    // Reads from the master until `count` bytes have arrived or the deadline passed, and returns
    // what arrived.
    std::string read(size_t count, std::chrono::milliseconds timeout = defaultTimeout);
    // Whatever arrives within the period (for checking that nothing more came).
    std::string readFor(std::chrono::milliseconds period);

    // Removes the link, then closes the master.
    void unplug();

  private:
    int master = -1;
    std::string path;
    std::string link;
};

}  // namespace vantrel::test
