/*
 * Keeps every sink's settings and the remembered lines in one lazily built static state behind a
 * mutex. log() gives each call a sequence number, formats the line once, then prints it, appends
 * it to the file and pushes it into a deque bounded by capacity. Every setter recomputes two
 * atomic ceilings under the mutex, so enabled() and printedOrWritten() can answer without locking.
 * getLog() copies the remembered lines newer than the sequence a reader passes.
 */
#include "core/Logger.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>

namespace vantrel {

namespace {

struct LoggerState {
    std::mutex mutex;
    std::deque<LogEntry> entries;  // oldest first
    bool consoleOn = false;
    int consoleLevel = 5;
    bool fileOn = false;
    int fileLevel = 5;
    std::ofstream file;
    uint32_t nextSequence = 0;
    bool memoryRead = false;
    // Highest level that a sink shows or a reader of the memory gets, and the highest that the
    // console or the file shows; read without the mutex by enabled() and printedOrWritten().
    std::atomic<int> highestKept{0};
    std::atomic<int> highestShown{0};

    // Example: console off at level 5, memory unread, file on at 3 gives kept 3 and shown 3; once
    // memoryRead is set, kept becomes 5 while shown stays 3.
    void updateHighestKept() {
        const int file = fileOn ? fileLevel : 0;
        highestKept.store(std::max(consoleOn || memoryRead ? consoleLevel : 0, file));
        highestShown.store(std::max(consoleOn ? consoleLevel : 0, file));
    }
};

// A function-local static is built on first use, and that first use is thread-safe since C++11.
LoggerState& state() {
    static LoggerState s;
    return s;
}

// Each tag is padded to nine characters, which is the 9 reserved in formatLine; an unknown level
// gets no tag.
const char* levelTag(int level) {
    switch (level) {
        case LOG_ERROR:
            return "ERROR    ";
        case LOG_WARNING:
            return "WARNING  ";
        case LOG_NOTICE:
            return "NOTICE   ";
        case LOG_INFO:
            return "INFO     ";
        case LOG_DEBUG:
            return "DEBUG    ";
        default:
            return "";
    }
}

int64_t nowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string Logger::formatLine(int64_t unixMillis, int level, const std::string& text) {
    // Division truncates toward zero, so -1500 ms gives seconds -1 and millis -500; the correction
    // makes that seconds -2 and millis 500, which is the same instant.
    time_t seconds = static_cast<time_t>(unixMillis / 1000);
    int millis = static_cast<int>(unixMillis % 1000);
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    struct tm local {};
    localtime_r(&seconds, &local);
    char head[48];
    int n = std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d  ", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
    std::string line;
    line.reserve(static_cast<size_t>(n) + 9 + text.size());
    line.append(head, static_cast<size_t>(n));
    line.append(levelTag(level));
    line.append(text);
    return line;
}

void Logger::log(int level, const std::string& text) {
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The number is taken before the level checks, so a dropped line still uses one. Remembered
    // sequences can therefore skip numbers.
    const uint32_t sequence = s.nextSequence++;
    // Remembering depends only on the console level, not on consoleOn or memoryRead, so lines are
    // kept even while the console is off.
    const bool toMemory = level <= s.consoleLevel;
    const bool toConsole = toMemory && s.consoleOn;
    const bool toFile = s.fileOn && level <= s.fileLevel;
    if (!toMemory && !toFile) {
        return;
    }
    // The line is formatted once and shared by all sinks.
    std::string line = formatLine(nowMillis(), level, text);
    if (toConsole) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (toFile) {
        s.file << line << '\n';
        s.file.flush();
        // A failed write (disk full) is not reported, but must not stop every later line.
        s.file.clear();
    }
    if (toMemory) {
        // With 1000 lines held, the oldest is dropped before the new one is pushed, so the deque
        // never grows past capacity.
        if (s.entries.size() >= capacity) {
            s.entries.pop_front();
        }
        s.entries.push_back(LogEntry{sequence, std::move(line), level});
    }
}

void Logger::setMemoryRead(bool read) {
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.memoryRead = read;
    s.updateHighestKept();
}

bool Logger::memoryRead() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().memoryRead;
}

// A relaxed load may see a setter's change a moment late. That only affects whether text is built,
// because log() checks the levels again under the mutex.
bool Logger::enabled(int level) {
    return level <= state().highestKept.load(std::memory_order_relaxed);
}

bool Logger::printedOrWritten(int level) {
    return level <= state().highestShown.load(std::memory_order_relaxed);
}

void Logger::setConsole(bool on, int level) {
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.consoleOn = on;
    s.consoleLevel = level;
    s.updateHighestKept();
}

void Logger::setLogFile(const std::string& fileName, int level) {
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The file is switched off before it is reopened, so a failed open leaves file logging off
    // with the old fileLevel.
    if (s.file.is_open()) {
        s.file.close();
    }
    s.fileOn = false;
    s.updateHighestKept();
    s.file.clear();
    s.file.open(fileName, std::ios::out | std::ios::app);
    if (!s.file.is_open()) {
        std::cerr << "Can't open logfile " << fileName << std::endl;
        return;
    }
    s.fileOn = true;
    s.fileLevel = level;
    s.updateHighestKept();
}

// This stops the console and the file only; consoleLevel is unchanged, so log() still remembers
// lines at or below it.
void Logger::close() {
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.consoleOn = false;
    s.updateHighestKept();
    if (s.fileOn) {
        s.fileOn = false;
        s.updateHighestKept();
        s.file.close();
        if (s.file.fail()) {
            std::cerr << "Can't close Logger::fileStream" << std::endl;
        }
    }
}

void Logger::clear() {
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.entries.clear();
}

std::vector<LogEntry> Logger::getLog(uint32_t index) {
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A reader passes the last sequence it received and gets only strictly newer entries.
    if (index > s.nextSequence) {
        index = 0;
    }
    std::vector<LogEntry> out;
    for (const LogEntry& entry : s.entries) {
        if (entry.sequence > index) {
            out.push_back(entry);
        }
    }
    return out;
}

bool Logger::consoleOn() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().consoleOn;
}

int Logger::consoleLevel() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().consoleLevel;
}

bool Logger::fileOn() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().fileOn;
}

int Logger::fileLevel() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().fileLevel;
}

}  // namespace vantrel
