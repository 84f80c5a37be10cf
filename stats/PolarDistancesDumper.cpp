#include "stats/PolarDistancesDumper.h"

#include "core/Logger.h"
#include "core/TextAppend.h"
#include "http/JsonBodyReader.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vantrel {

namespace {

using boost::property_tree::ptree;

// A value's text as a number, as the C library's atof reads it (leading blanks and a "+" pass;
// the longest number at the front counts; no number gives 0), without the locale.
double numberOf(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && std::isspace(static_cast<unsigned char>(*first))) {
        ++first;
    }
    if (first != last && *first == '+') {
        ++first;
    }
    double value = 0;
    if (std::from_chars(first, last, value).ec != std::errc{}) {
        return 0;
    }
    return value;
}

// One entry as it was read: kept only when the program could have written it for a degree heard
// (a range of 0 is a degree never heard, whatever position it names).
bool plausible(float lat, float lon, float range, float rangeLimit) {
    return std::isfinite(lat) && std::fabs(lat) <= 90.0f && std::isfinite(lon) && std::fabs(lon) <= 180.0f &&
           range > 0.0f && range < rangeLimit;
}

void appendValueLine(std::string& out, float value, bool last) {
    out += "            \"";
    appendFixed(out, value, 6);
    out += last ? "\"\n" : "\",\n";
}

// Writes the whole text to the file and forces it to the disk; false when any step fails.
bool writeWhole(const std::string& fileName, const std::string& text) {
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        written += static_cast<size_t>(n);
    }
    const bool good = written == text.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && good;
}

}  // namespace

PolarDistancesDumper::PolarDistancesDumper(boost::asio::io_context& io, std::string fileName,
                                           std::chrono::seconds period, Reader read)
    : timer_(io), fileName_(std::move(fileName)), period_(period), read_(std::move(read)) {}

PolarDistancesDumper::~PolarDistancesDumper() {
    stop();
}

std::optional<PolarDistances> PolarDistancesDumper::loadOrCreate(float rangeLimit) {
    std::error_code error;
    const auto status = std::filesystem::status(fileName_, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        Logger::log(LOG_INFO, "no " + fileName_ + " provided");
        dump();
        return std::nullopt;
    }
    try {
        return load(fileName_, rangeLimit);
    } catch (const std::exception& e) {
        logError(e.what());
    }
    // Anything but a folder is moved aside (a FIFO too), so that the fresh file can be written.
    if (!std::filesystem::is_directory(status)) {
        keepBadFile();
    }
    dump();
    return std::nullopt;
}

void PolarDistancesDumper::keepBadFile() {
    const std::string kept = fileName_ + ".bad";
    if (std::rename(fileName_.c_str(), kept.c_str()) == 0) {
        Logger::log(LOG_WARNING, "the unreadable " + fileName_ + " is kept as " + kept);
    } else {
        logError("unable to keep " + fileName_ + " as " + kept + ": " + std::strerror(errno));
    }
}

void PolarDistancesDumper::startTimer() {
    if (!*armed_) {
        armed_ = std::make_shared<bool>(true);
    }
    armWait();
}

void PolarDistancesDumper::armWait() {
    timer_.expires_after(period_);
    timer_.async_wait([this, armed = armed_](const boost::system::error_code& error) {
        if (error) {
            // Cancelled at stop (the dumper may be gone): only the log line.
            if (Logger::enabled(LOG_DEBUG)) {
                Logger::log(LOG_DEBUG, "PolarDistancesDumper::timerHandler(): " + error.message());
            }
            return;
        }
        if (!*armed) {
            return;  // the wait had ended when stop() came, which wrote the file a last time
        }
        dump();
        armWait();
    });
}

void PolarDistancesDumper::stop() {
    if (!*armed_) {
        return;
    }
    *armed_ = false;
    timer_.cancel();
    dump();
}

bool PolarDistancesDumper::dump() {
    const std::string text = toText(read_());
    const std::string temporary = fileName_ + ".tmp";
    if (!writeWhole(temporary, text) || std::rename(temporary.c_str(), fileName_.c_str()) != 0) {
        logError("unable to dump polar distances to file");
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::string PolarDistancesDumper::toText(const PolarDistances& distances) {
    std::string out;
    out.reserve(PolarDistances::degrees * 128);
    out += "{\n    \"polarDistances\": [\n";
    for (size_t degree = 0; degree < PolarDistances::degrees; ++degree) {
        out += "        [\n";
        appendValueLine(out, distances.latitude[degree], false);
        appendValueLine(out, distances.longitude[degree], false);
        appendValueLine(out, distances.range[degree], true);
        out += degree + 1 < PolarDistances::degrees ? "        ],\n" : "        ]\n";
    }
    out += "    ]\n}\n";
    return out;
}

PolarDistances PolarDistancesDumper::parse(const std::string& text, float rangeLimit,
                                           const std::string& name) {
    ptree tree;
    try {
        readJsonBody(text, tree);  // refuses deep nesting before the recursive reader sees it
    } catch (const boost::property_tree::json_parser_error& e) {
        throw std::runtime_error("unable to load " + name + ": " + e.message());
    }
    // A missing member throws the tree library's own error.
    const ptree& entries = tree.get_child("polarDistances");
    PolarDistances distances;
    size_t degree = 0;
    for (const auto& entry : entries) {
        if (degree == PolarDistances::degrees) {
            break;  // entries beyond the 360th are not read
        }
        std::array<float, 3> values{};  // latitude, longitude, range; missing ones 0
        size_t index = 0;
        for (const auto& value : entry.second) {
            if (index == values.size()) {
                break;
            }
            values[index++] = static_cast<float>(numberOf(value.second.data()));
        }
        if (plausible(values[0], values[1], values[2], rangeLimit)) {
            distances.latitude[degree] = values[0];
            distances.longitude[degree] = values[1];
            distances.range[degree] = values[2];
        }
        ++degree;
    }
    return distances;
}

PolarDistances PolarDistancesDumper::load(const std::string& fileName, float rangeLimit) {
    // Opened without waiting: a FIFO in the file's place must not hold up the start.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("unable to load " + fileName);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw std::runtime_error("unable to load " + fileName + ": not a regular file");
    }
    std::string text(maxFileBytes + 1, '\0');
    size_t length = 0;
    bool failed = false;
    while (length < text.size()) {
        const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    if (failed) {
        throw std::runtime_error("unable to load " + fileName);
    }
    text.resize(length);
    if (text.size() > maxFileBytes) {
        throw std::runtime_error("unable to load " + fileName + ": larger than " +
                                 std::to_string(maxFileBytes) + " bytes");
    }
    return parse(text, rangeLimit, fileName);
}

}  // namespace vantrel
