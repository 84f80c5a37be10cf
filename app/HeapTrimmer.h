// HeapTrimmer: hands the heap's free memory back to the system once a minute. The program keeps
// freed memory for reuse (main.cpp: the output blocks of whole reads come and go all the time),
// and free() never hands back memory that lies between blocks still in use; so after a burst
// (thousands of connections, a fast feed) what the program holds would stay at its peak. Trimmed
// once a minute, it returns near what the program still uses, and at most a minute of reuse is
// lost.
// Owned by the Application, started and stopped with it; main thread only.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

namespace vantrel {

class HeapTrimmer {
  public:
    // A minute, or VANTREL_TEST_HEAP_TRIM_SECONDS.
    static std::chrono::seconds defaultPeriod();

    explicit HeapTrimmer(boost::asio::io_context& io, std::chrono::seconds period = defaultPeriod());

    void start();
    void stop();

  private:
    void arm();

    boost::asio::steady_timer timer;
    std::chrono::seconds period;
    // Between start() and stop(): a cancel cannot take back a completion already queued.
    bool trimming = false;
};

}  // namespace vantrel
