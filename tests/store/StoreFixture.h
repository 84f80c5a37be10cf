// StoreFixture: a fresh BaseStation-layout database in a temporary directory, with the test's
// own connection to fill it and read it back, image directories holding a few files, and the
// local time set to UTC so that the times written read back as stated. For the tests of the
// database and of its worker.
#pragma once

#include "store/AircraftImageLocator.h"
#include "tests/support/databases/TestDatabase.h"
#include "tests/support/processes/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vantrel::test {

class StoreFixture : public ::testing::Test {
  protected:
    // In the fixture: an Irish aircraft with every field and four earlier flights, and a German
    // one without registration or type code.
    static constexpr uint32_t knownAircraft = 0x4CA2B5;
    static constexpr uint32_t bareAircraft = 0x3C6586;

    StoreFixture() {
        setenv("TZ", "UTC", 1);
        tzset();
        createBaseStationDb(dbFile);
        fixture = std::make_unique<TestDatabase>(dbFile);
        fixture->exec(
            "INSERT INTO Aircraft (FirstCreated, LastModified, ModeS, ModeSCountry, Country, Registration, "
            "Manufacturer, ICAOTypeCode, Type, SerialNo, PopularName, GenericName, AircraftClass, Engines, "
            "OwnershipStatus, RegisteredOwners, MTOW, YearBuilt, UserNotes, UserTag, InfoUrl, "
            "OperatorFlagCode) "
            "VALUES ('2020-01-01', '2020-01-01', '4CA2B5', 'Ireland', 'Ireland', 'EI-DCL', 'Boeing', 'B738', "
            "'737-8AS', '33561', '737', 'Boeing 737', 'L2J', '2', 'Private', 'Ryanair', '79016', '2004', "
            "'seen often', 'R', 'http://example.invalid/x?a=''b''', 'RYR');"
            "INSERT INTO Aircraft (FirstCreated, LastModified, ModeS, ICAOTypeCode) "
            "VALUES ('2020-01-01', '2020-01-01', '3C6586', '');");
        for (int i = 0; i < 4; ++i) {
            fixture->exec(
                "INSERT INTO Flights (SessionID, AircraftID, StartTime) VALUES (99, 1, '2020-01-01');");
        }
        std::filesystem::create_directories(silhouettesDir());
        std::filesystem::create_directories(picturesDir());
        std::ofstream(silhouettesDir() + "/B738.bmp") << "BM";
        std::ofstream(picturesDir() + "/EI-DCL.jpg") << "jpg";
        std::ofstream(picturesDir() + "/3C6586.jpg") << "jpg";
    }

    std::string silhouettesDir() const { return dir.file("silhouettes"); }
    std::string picturesDir() const { return dir.file("pictures"); }

    TempDir dir;
    const std::string dbFile = dir.file("basestation.sqb");
    std::unique_ptr<TestDatabase> fixture;
    AircraftImageLocator images{silhouettesDir(), picturesDir()};
};

}  // namespace vantrel::test
