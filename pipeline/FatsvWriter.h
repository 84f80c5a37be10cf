// FatsvWriter: feeds the fatsv outputs. It keeps one record per aircraft with the latest decoded
// values, and a one-second timer writes a tab-separated line for each aircraft whose record
// changed enough since its last line (altitude, heading, elapsed time). Records without a frame
// for 60 seconds are dropped (a record last heard later than the frame at hand, the clock having
// stepped back, is not). After the clock steps back, an aircraft still heard has its lines
// counted from its first frame after the step, and one silent since the step gets no further
// line. The number of records is bounded: when the table is full, a new aircraft takes the place
// of the one silent longest (WARNING "FATSV aircraft table full ..." once a minute at most, then
// the count). Lines leave through the sink the owner gives (the output router's FATSV send).
// Owned by the Application, made with the first fatsv output; fed by the ServerManager with every
// decoded frame. Main thread only.
#pragma once

#include "core/AddressMap.h"
#include "core/SecondsClock.h"
#include "core/TablePressureLog.h"
#include "pipeline/DecodedFrameSink.h"
#include "pipeline/ModesData.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

class FatsvWriter : public DecodedFrameSink {
  public:
    using LineSink = std::function<void(std::string_view line)>;

    static constexpr uint32_t expireAge = 60;    // seconds a record stays without a frame
    static constexpr size_t maxRecords = 16384;  // aircraft at most

    // The latest values of one aircraft; `present` tells which are known (bits only added). Its
    // link keeps the records in the order of their last frames.
    struct Record : StalenessLink {
        enum Field : uint32_t {
            Ident = 0x01,
            Squawk = 0x02,
            Altitude = 0x04,
            Speed = 0x08,
            Heading = 0x10,
            OnGround = 0x20,
            Position = 0x40,
        };

        uint32_t icao = 0;
        std::string ident;
        uint32_t squawk = 0;
        int32_t altitude = 0;
        double speed = 0;
        double heading = 0;
        double lat = 0;
        double lon = 0;
        bool onGround = false;
        uint32_t present = 0;
        int32_t lastAltitude = 0;  // altitude of the last line; the first altitude received
        double lastHeading = 0;    // heading of the last line; the first heading received
        uint32_t lastUpdate = 0;   // receive time of the last frame merged
        // Time of the last line, never before the frame it carried; at first the first frame's
        // receive time; a frame received more than 5 s before it (the clock stepped back) instead.
        uint32_t lastWrite = 0;

        bool has(Field field) const { return (present & field) != 0; }
    };

    FatsvWriter(boost::asio::io_context& io, LineSink sink, SecondsClock clock = systemSeconds);
    ~FatsvWriter() override;
    FatsvWriter(const FatsvWriter&) = delete;
    FatsvWriter& operator=(const FatsvWriter&) = delete;

    // Merges one decoded frame into its aircraft's record; drops stale records once per new
    // receive second first.
    void update(const ModesData& data) override;

    // Arms the timer to tick one second from now.
    void startTimer();
    // Cancels a pending tick; the timer is not armed again, also when the tick was already due.
    void stopTimer();
    // The timer's completion: a tick writes the due lines and arms the next one; a cancelled wait
    // logs "FATSV Timer stop" at DEBUG, any other error "FATSV Timer fail <text>" at ERROR; a tick
    // that was already due when stopTimer() came does nothing.
    void handleTimer(const boost::system::error_code& error);

    // One pass over all records in ascending address order at the clock's current second.
    void writeAll();

    size_t recordCount() const { return records.size(); }

  private:
    void writeLine(Record& record, uint32_t now);
    static bool lineDue(const Record& record);
    void composeLine(const Record& record);
    static void updateRecord(const ModesData& data, Record& record);

    boost::asio::steady_timer timer;
    // Between startTimer() and stopTimer(): a cancel cannot take back a completion already queued.
    bool ticking = false;
    LineSink sink;
    SecondsClock clock;
    // Ordered: the lines of one pass leave in ascending address order.
    AddressMap<Record, std::map<uint32_t, Record>, WhenFull::dropStalest> records{maxRecords};
    TablePressureLog pressureLog{"FATSV aircraft table full (" + std::to_string(maxRecords) +
                                 " aircraft): the aircraft silent longest makes room for each new one"};
    std::string line;  // reused for every line
    // Expires with this object, so that a completion queued before its destruction does nothing.
    std::shared_ptr<FatsvWriter*> self;
};

}  // namespace vantrel
