/*
 * Gives a test the receiver's side of a pseudo-terminal: only the master is kept, and the program
 * under test opens the slave by its path or by the optional link. write() loops over partial
 * writes, and read() alternates pollReadable and read until the count or the deadline. unplug()
 * removes the link and then closes the master, and the destructor calls it. Once the master is -1,
 * write() returns false and read() returns empty.
 */
#include "tests/support/processes/PseudoTerminal.h"

#include "tests/support/processes/PollReadable.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vantrel::test {

PseudoTerminal::PseudoTerminal(std::string linkPath) {
    int slave = -1;
    char name[256] = {};
    // The name buffer receives the slave's device path, which becomes `path`.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    // The program opens the slave itself; the master is never the program's controlling terminal.
    close(slave);
    // Keeps the master out of programs the test starts with exec, so that the close in unplug() is
    // not left behind by a copy held elsewhere.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    path = name;
    if (!linkPath.empty()) {
        if (symlink(path.c_str(), linkPath.c_str()) != 0) {
            // errno is saved first because close() may overwrite it before the message is built.
            const int error = errno;
            close(master);
            throw std::runtime_error("symlink " + linkPath + ": " + std::strerror(error));
        }
        link = std::move(linkPath);
    }
}

PseudoTerminal::~PseudoTerminal() {
    unplug();
}

bool PseudoTerminal::write(const std::string& bytes) {
    size_t written = 0;
    while (master >= 0 && written < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<size_t>(n);
    }
    // Empty bytes give true on an open pair, and false once unplugged.
    return master >= 0;
}

std::string PseudoTerminal::read(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string data;
    while (master >= 0 && data.size() < count) {
        // No POLLIN: the deadline, or the slave side is not open (a read would fail).
        if ((pollReadable(master, deadline) & POLLIN) == 0) {
            break;
        }
        char chunk[4096];
        // Never asks for more than is still missing: with count 10 and 7 bytes held, at most 3 are
        // read. For readFor, each chunk holds at most 4096 bytes.
        const ssize_t n = ::read(master, chunk, std::min(sizeof chunk, count - data.size()));
        // An end or any failure stops reading and returns what has arrived so far.
        if (n <= 0) {
            break;
        }
        data.append(chunk, static_cast<size_t>(n));
    }
    return data;
}

std::string PseudoTerminal::readFor(std::chrono::milliseconds period) {
    // SIZE_MAX is never reached, so only the deadline or a failed read ends it.
    return read(SIZE_MAX, period);
}

void PseudoTerminal::unplug() {
    // The link goes first, so the device path is gone before the master's number can be handed out
    // again.
    if (!link.empty()) {
        unlink(link.c_str());
        link.clear();
    }
    if (master >= 0) {
        close(master);
        master = -1;
    }
}

}  // namespace vantrel::test
