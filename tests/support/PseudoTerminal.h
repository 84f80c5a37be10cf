// PseudoTerminal: a pseudo-terminal pair that stands in for a serial receiver in tests. The
// program under test opens the slave by its path (slavePath()); the test plays the receiver on
// the master: it reads what the program writes and writes the receiver's stream. Closing the
// master is unplugging the receiver: the slave's reads fail and its path disappears. Bytes are
// held in std::string (binary safe). Used by one test thread.
#pragma once

#include <chrono>
#include <string>

namespace vantrel::test {

class PseudoTerminal {
  public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    // Opens a new pair; throws std::runtime_error when the system has none to give.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& slavePath() const { return path; }

    // Writes every byte to the master; false on failure.
    bool write(const std::string& bytes);
    // Reads from the master until `count` bytes have arrived or the deadline passed, and returns
    // what arrived.
    std::string read(size_t count, std::chrono::milliseconds timeout = defaultTimeout);
    // Whatever arrives within the period (for checking that nothing more came).
    std::string readFor(std::chrono::milliseconds period);

    void closeMaster();

  private:
    int master = -1;
    std::string path;
};

}  // namespace vantrel::test
