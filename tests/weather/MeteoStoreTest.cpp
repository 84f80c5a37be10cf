#include "weather/MeteoStore.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/ModesDataBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::ModesDataBuilder;

// The records as of the time.
std::vector<AircraftMeteo> recordsAt(MeteoStore& store, uint32_t time) {
    return store.snapshot([time] { return time; }).records;
}

std::vector<uint32_t> addresses(const std::vector<AircraftMeteo>& records) {
    std::vector<uint32_t> out;
    for (const AircraftMeteo& record : records) {
        out.push_back(record.address());
    }
    return out;
}

TEST(MeteoStoreTest, RecordsComeInAddressOrderOneForEachAddress) {
    MeteoStore store;
    for (const uint32_t address : {0x4CA1F2u, 0x00A0B1u, 0xABCDEFu, 0x00A0B1u}) {
        store.update(ModesDataBuilder(17, address, 1000).altitude(1000));
    }
    EXPECT_EQ(addresses(recordsAt(store, 1000)), (std::vector<uint32_t>{0x00A0B1, 0x4CA1F2, 0xABCDEF}));
}

TEST(MeteoStoreTest, AnAircraftSilentForSixtySecondsIsDropped) {
    // By the receive time of other aircraft's frames.
    MeteoStore store;
    store.update(ModesDataBuilder(17, 0x111111, 1000));
    store.update(ModesDataBuilder(17, 0x222222, 1059));
    EXPECT_EQ(store.size(), 2u);
    store.update(ModesDataBuilder(17, 0x222222, 1060));
    EXPECT_EQ(addresses(recordsAt(store, 1060)), std::vector<uint32_t>{0x222222});

    // By the time of a table request.
    EXPECT_EQ(recordsAt(store, 1119).size(), 1u);
    EXPECT_TRUE(recordsAt(store, 1120).empty());
}

TEST(MeteoStoreTest, AClockSteppedBackKeepsTheAircraftHeardLast) {
    // A heard at 1000, then the clock steps back a second: A's frame is not 136 years old.
    MeteoStore store;
    store.update(ModesDataBuilder(17, 0x111111, 1000));
    store.update(ModesDataBuilder(17, 0x222222, 999));
    EXPECT_EQ(addresses(recordsAt(store, 999)), (std::vector<uint32_t>{0x111111, 0x222222}));
    // Ages are counted from the record's last update again once the clock has caught up.
    EXPECT_EQ(addresses(recordsAt(store, 1059)), (std::vector<uint32_t>{0x111111}));
    EXPECT_TRUE(recordsAt(store, 1060).empty());
}

TEST(MeteoStoreTest, BeyondTheBoundNewAircraftAreLeftOutWithOneError) {
    test::LogCapture log;
    MeteoStore store;
    for (uint32_t address = 1; address <= MeteoStore::maxAircraft; ++address) {
        store.update(ModesDataBuilder(17, address, 1000));
    }
    for (uint32_t address = 0x800000; address < 0x800003; ++address) {
        store.update(ModesDataBuilder(17, address, 1001));
    }
    store.update(ModesDataBuilder(17, 1, 1002).altitude(3000));  // a known aircraft is still updated
    EXPECT_EQ(store.size(), MeteoStore::maxAircraft);
    EXPECT_EQ(log.texts(LOG_ERROR),
              std::vector<std::string>{"Weather table full (16384 aircraft): new aircraft are left out"});
    const std::vector<AircraftMeteo> records = recordsAt(store, 1002);
    std::string firstRow;
    records.front().writeTableRow(1002, "ST1", firstRow);
    EXPECT_NE(firstRow.find(":A030:3000:"), std::string::npos) << firstRow;  // altitude class, altitude
    EXPECT_EQ(records.back().address(), MeteoStore::maxAircraft);
}

}  // namespace
}  // namespace vantrel
