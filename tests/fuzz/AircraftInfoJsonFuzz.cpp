// Fuzz target: the text of an aircraft's database fields on its way to the browser. The input
// fills the Aircraft row of one address in a BaseStation-layout file (made once per process):
// for each of the 19 columns the look-up reads, a byte whose low six bits give the length (the
// column is NULL when its top bit is set) and that many bytes of any value, NUL and bytes that
// are not UTF-8 included. The database worker's look-up reads the row, the aircraft table takes
// the answer for that live aircraft, a message of the aircraft follows, and the flights reply is
// made.
//
// Checked: the reply's text, as the statistics command writes it, reads back through a JSON reader
// (see JsonRoundTrip.h), and in what it reads every non-empty column reaches the aircraft's
// object under its key as it is stored (in the writer's escaping); an empty or NULL column does
// not (the country of the address block stands in for an empty ModeSCountry).
#include "FuzzCheck.h"
#include "JsonRoundTrip.h"
#include "core/CountryTable.h"
#include "store/BaseStationDb.h"
#include "tests/support/databases/TestDatabase.h"
#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/tracking/FlightsReply.h"
#include "tracking/AircraftInfoField.h"
#include "tracking/AircraftTable.h"

#include <sqlite3.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace vantrel;

constexpr uint32_t icao = 0x4CA1F2;
constexpr int columns = static_cast<int>(AircraftInfoField::OperatorFlagCode) + 1;
constexpr const char* update =
    "UPDATE Aircraft SET ModeSCountry=?1,Country=?2,Registration=?3,Manufacturer=?4,ICAOTypeCode=?5,Type=?6,"
    "SerialNo=?7,PopularName=?8,GenericName=?9,AircraftClass=?10,Engines=?11,OwnershipStatus=?12,"
    "RegisteredOwners=?13,MTOW=?14,YearBuilt=?15,UserNotes=?16,UserTag=?17,InfoUrl=?18,OperatorFlagCode=?19 "
    "WHERE ModeS='4CA1F2';";

// The file with the one Aircraft row, the fuzzer's connection that rewrites it, and the
// program's read-only database on the same file.
struct Fixture {
    Fixture() : fileName("/tmp/vantrel-fuzz-aircraft-" + std::to_string(getpid()) + ".sqb") {
        unlink(fileName.c_str());
        test::createBaseStationDb(fileName);
        FUZZ_CHECK(sqlite3_open(fileName.c_str(), &writer) == SQLITE_OK);
        FUZZ_CHECK(sqlite3_exec(writer,
                                "INSERT INTO Aircraft (ModeS,FirstCreated,LastModified) "
                                "VALUES ('4CA1F2',datetime(),datetime());",
                                nullptr, nullptr, nullptr) == SQLITE_OK);
        FUZZ_CHECK(sqlite3_prepare_v2(writer, update, -1, &statement, nullptr) == SQLITE_OK);
        database = std::make_unique<BaseStationDb>(fileName, true, nullptr);
        database->open();
    }

    std::string fileName;
    sqlite3* writer = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::unique_ptr<BaseStationDb> database;
};

Fixture& fixture() {
    static Fixture* const instance = new Fixture;
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    std::string stored[columns];
    const uint8_t* at = data;
    const uint8_t* end = data + size;
    sqlite3_reset(f.statement);
    for (int column = 0; column < columns; ++column) {
        const uint8_t head = at < end ? *at++ : 0x80;
        if ((head & 0x80) != 0) {
            sqlite3_bind_null(f.statement, column + 1);
            continue;
        }
        const size_t length = std::min<size_t>(head & 63, static_cast<size_t>(end - at));
        stored[column].assign(reinterpret_cast<const char*>(at), length);
        at += length;
        sqlite3_bind_text(f.statement, column + 1, stored[column].data(), static_cast<int>(length),
                          SQLITE_TRANSIENT);
    }
    FUZZ_CHECK(sqlite3_step(f.statement) == SQLITE_DONE);

    int64_t aircraftId = 0;
    std::optional<AircraftInfoMap> found = f.database->lookupAircraft(icao, aircraftId);
    FUZZ_CHECK(found.has_value());

    AircraftTableSettings settings;
    settings.clock = [] { return 1000u; };
    AircraftTable table(settings);
    table.addMessage(Message(), test::ModesDataBuilder(17, icao, 1000).callsign("KLM1023"));
    table.setAircraftInfo(icao, std::move(*found));
    // The database's country takes the address block's place at the aircraft's next message.
    table.addMessage(Message(), test::ModesDataBuilder(17, icao, 1000).callsign("KLM1023"));
    const std::string text = test::flightsText(table, false, 0, 0, 0) + '\n';
    fuzz::checkReplyText(text);
    boost::property_tree::ptree reply;
    bool highBytesReplaced = false;
    if (!fuzz::readJson(text, reply)) {
        // Only a text that is not UTF-8 may be refused; without its high bytes it must read.
        FUZZ_CHECK(fuzz::hasHighBytes(text));
        highBytesReplaced = true;
        FUZZ_CHECK(fuzz::readJson(fuzz::withoutHighBytes(text), reply));
    }
    const auto readBack = [highBytesReplaced](const std::string& value) {
        return fuzz::valueReadBack(highBytesReplaced ? fuzz::withoutHighBytes(value) : value);
    };

    const test::FlightsReply flights = test::readFlightsReply(reply);
    FUZZ_CHECK(flights.aircraft.size() == 1);
    const test::AircraftObject* object = flights.find("4CA1F2");
    FUZZ_CHECK(object != nullptr);
    for (int column = 0; column < columns; ++column) {
        const std::string key(aircraftInfoKey(column));
        if (stored[column].empty() && column == static_cast<int>(AircraftInfoField::ModeSCountry)) {
            FUZZ_CHECK(object->get(key) == readBack(countryOf(icao)));
        } else if (stored[column].empty()) {
            FUZZ_CHECK(!object->has(key));
        } else {
            FUZZ_CHECK(object->get(key) == readBack(stored[column]));
        }
    }
    return 0;
}
