// Helpers for matching the program's log lines in end-to-end tests: a text's end, a text made
// safe to use inside a regular expression of VantrelProcess::waitForLine, the line of a TCP
// test client's session, the failed logins a line counts, and the clean stop every test ends
// with.
#pragma once

#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/VantrelProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

inline bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The text with every regular-expression special character escaped.
inline std::string escapeRegex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// A pattern for a line that ends with the text.
inline std::string lineEnding(const std::string& text) {
    return escapeRegex(text) + "$";
}

// A pattern for the log line of a session event: "<server> 127.0.0.1:<client port> <event>".
inline std::string sessionLine(const std::string& server, const TcpTestClient& client,
                               const std::string& event) {
    return lineEnding(server + " 127.0.0.1:" + std::to_string(client.localPort()) + " " + event);
}

// The index of the first line from `from` on that ends with the text, or lines.size().
inline size_t lineIndex(const std::vector<std::string>& lines, const std::string& end, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        if (endsWith(lines[i], end)) {
            return i;
        }
    }
    return lines.size();
}

// The failed logins of the web server that a log line stands for: none when it is not a "failed
// login" line, one for a line naming the address, the count of one that tells how many more.
inline uint64_t failedLoginsOf(const std::string& line) {
    if (line.find("failed login") == std::string::npos) {
        return 0;
    }
    const size_t more = line.find(" more");
    if (more == std::string::npos) {
        return 1;
    }
    const size_t count = line.find_last_of(" :", more - 1) + 1;
    return std::stoull(line.substr(count, more - count));
}

// Stops the program with SIGTERM and checks how it ends: exit status 0 and "Closed
// successfully" as its last line.
inline void expectCleanStop(VantrelProcess& vantrel) {
    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
}

}  // namespace vantrel::test
