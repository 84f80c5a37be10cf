// Logger: the one process-wide log. Every component, on any thread, writes through Logger::log.
// A line goes to the console (standard output) and to an optional log file, each with its own
// switch and level; the newest 1000 lines at or below the console level are remembered for the
// web API, which reads them back as plain records. Texts that cost something are built only for
// a sink that keeps their level: the console when on, the file when open, the remembered lines
// only once something reads them (setMemoryRead); the two-line DEBUG dump of every frame only for
// the console or the file, so that it never fills the remembered lines alone. All state is static
// and guarded by one mutex (the innermost lock of the program), so it may be called from any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

enum LogLevel : int { LOG_ERROR = 1, LOG_WARNING = 2, LOG_NOTICE = 3, LOG_INFO = 4, LOG_DEBUG = 5 };

struct LogEntry {
    uint32_t sequence = 0;
    std::string line;
    int level = 0;
};

class Logger {
  public:
    static constexpr size_t capacity = 1000;

    static void log(int level, const std::string& text);
    static void setConsole(bool on, int level);
    static void setLogFile(const std::string& fileName, int level);
    static void close();
    static void clear();

    // A copy of every remembered line whose sequence is above index, oldest first (an index
    // above the newest sequence counts as 0).
    static std::vector<LogEntry> getLog(uint32_t index);

    // Whether something reads the remembered lines (the web API's log, a test); until then they
    // are kept all the same, but do not count for enabled().
    static void setMemoryRead(bool read);
    static bool memoryRead();

    // True when a line of this level would be printed, written, or remembered for a reader.
    // Callers test it before building a text that costs something.
    static bool enabled(int level);
    // True when a line of this level would be printed on the console or written to the file,
    // whoever reads the remembered lines: for the frame dump, which only someone watching the
    // console or the file asks for.
    static bool printedOrWritten(int level);

    static bool consoleOn();
    static int consoleLevel();
    static bool fileOn();
    static int fileLevel();

    // Formats one line for the given time: "YYYY-MM-DD HH:MM:SS.mmm  TAG      text" (local time).
    static std::string formatLine(int64_t unixMillis, int level, const std::string& text);
};

inline void logError(const std::string& text) {
    Logger::log(LOG_ERROR, text);
}

}  // namespace vantrel
