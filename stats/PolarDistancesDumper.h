// PolarDistancesDumper: keeps the per-degree maxima of the statistics (PolarDistances) in the
// file "distances.json" across restarts: read once at start, written at once when it is absent
// or unreadable, then every hour and a last time at stop. The file is written to a temporary
// file that is renamed over the old one, so that a crash or a full disk during a write never
// leaves a cut or empty file; a file that cannot be read is kept as "distances.json.bad" before
// the fresh one is written. A loaded value the program could not have written (not a number,
// a range that is negative or at or beyond the range limit, a latitude or longitude off the
// globe) empties its degree, as does a range of 0; a file of other than 360 entries of three
// values loads what fits.
// Owned by the statistics, made only with a fixed receiver location; runs on the main thread
// (its timer on the main I/O context). It reads the maxima through the statistics' copy function,
// which takes their lock; the file is written outside any lock.
#pragma once

#include "stats/PolarDistances.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

class PolarDistancesDumper {
  public:
    static constexpr std::chrono::seconds defaultPeriod{3600};
    // A larger file is refused unread (the program writes about 45 KB).
    static constexpr size_t maxFileBytes = 1 << 20;

    using Reader = std::function<PolarDistances()>;

    // fileName is where the file lies ("distances.json" in the working directory); read copies
    // the maxima to write.
    PolarDistancesDumper(boost::asio::io_context& io, std::string fileName, std::chrono::seconds period,
                         Reader read);
    // stop().
    ~PolarDistancesDumper();
    PolarDistancesDumper(const PolarDistancesDumper&) = delete;
    PolarDistancesDumper& operator=(const PolarDistancesDumper&) = delete;

    // The maxima of the file, read at start. nullopt when there is none (INFO "no <file>
    // provided") or it cannot be read (ERROR with the reason, the file kept as "<file>.bad"); in
    // both cases the file is written at once from what read gives. rangeLimit: loaded ranges at
    // or beyond it empty their degree.
    std::optional<PolarDistances> loadOrCreate(float rangeLimit);

    // Arms the periodic write; from now on stop() writes the file a last time.
    void startTimer();

    // Cancels the periodic write and, when it was armed, writes the file a last time. Acts once;
    // a wait that has already ended then writes nothing and arms nothing again.
    void stop();

    // Writes the file from what read gives; false (after an ERROR line) when it could not.
    bool dump();

    const std::string& fileName() const { return fileName_; }

    // The file's text: the object {"polarDistances": [...]} indented by four blanks a level, one
    // value a line, each entry the texts "%f" of latitude, longitude and range.
    static std::string toText(const PolarDistances& distances);

    // Reads the file's text; throws std::runtime_error with the reason ("unable to load <name>:
    // " and the parser's message; the tree library's text for a missing "polarDistances").
    static PolarDistances parse(const std::string& text, float rangeLimit, const std::string& name);

    // Reads the file; throws std::runtime_error "unable to load <name>" when it cannot be opened
    // or read, with ": not a regular file" for anything else in its place (a FIFO is opened without
    // waiting for a writer), and what parse throws.
    static PolarDistances load(const std::string& fileName, float rangeLimit);

  private:
    // Starts one period's wait; its end writes the file and starts the next, unless stop() came
    // first (also when the wait had already ended and only its handler was still to run).
    void armWait();
    // Keeps an unreadable file as "<file>.bad".
    void keepBadFile();

    boost::asio::steady_timer timer_;
    std::string fileName_;
    std::chrono::seconds period_;
    Reader read_;
    // Between startTimer() and stop(); shared with the pending wait's handler, which may run
    // after the dumper is gone. A new flag for each start, so that the handler of a wait stopped
    // earlier never counts as armed again.
    std::shared_ptr<bool> armed_ = std::make_shared<bool>(false);
};

}  // namespace vantrel
