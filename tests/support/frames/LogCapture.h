// LogCapture: collects the log lines written while it lives, for tests that check a log text.
// It turns the console off and keeps every level in the Logger's memory (1000 lines at most),
// which it reads (so DEBUG texts are built); the settings come back when it goes. LogSinks sets
// the console and the file as a row of a test table asks.
#pragma once

#include "core/Logger.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace vantrel::test {

// The console and file sinks of one row of a test table: the console on or off at its level
// (the remembered lines follow that level too), and the log file at its level, or none for 0.
struct LogSinks {
    bool consoleOn = false;
    int consoleLevel = LOG_INFO;
    int fileLevel = 0;

    void apply(const std::string& fileName) const {
        Logger::setConsole(consoleOn, consoleLevel);
        if (fileLevel != 0) {
            Logger::setLogFile(fileName, fileLevel);
        }
    }
};

class LogCapture {
  public:
    LogCapture()
        : savedConsoleOn(Logger::consoleOn()),
          savedConsoleLevel(Logger::consoleLevel()),
          savedMemoryRead(Logger::memoryRead()) {
        Logger::setConsole(false, LOG_DEBUG);
        Logger::setMemoryRead(true);
        Logger::clear();
        // The memory returns lines above a sequence number: this marker takes the first one.
        Logger::log(LOG_DEBUG, "log capture");
    }
    ~LogCapture() {
        Logger::clear();
        Logger::setConsole(savedConsoleOn, savedConsoleLevel);
        Logger::setMemoryRead(savedMemoryRead);
    }

    // The captured lines, oldest first, each without its date, time and level tag; only those of
    // the given level when one is given.
    std::vector<std::string> texts(int level = 0) const {
        std::vector<std::string> out;
        for (const LogEntry& entry : Logger::getLog(0)) {
            if (level != 0 && entry.level != level) {
                continue;
            }
            const std::string& line = entry.line;
            out.push_back(line.size() > textOffset ? line.substr(textOffset) : line);
        }
        return out;
    }

    size_t count(const std::string& text) const {
        const auto all = texts();
        return static_cast<size_t>(std::count(all.begin(), all.end(), text));
    }

    bool contains(const std::string& text) const { return count(text) > 0; }

  private:
    bool savedConsoleOn;
    int savedConsoleLevel;
    bool savedMemoryRead;
    // "YYYY-MM-DD HH:MM:SS.mmm  " (25 characters) and the nine-character level tag.
    static constexpr size_t textOffset = 25 + 9;
};

}  // namespace vantrel::test
