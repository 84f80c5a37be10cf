#include "tracking/AircraftTable.h"

#include "core/TextAppend.h"
#include "http/JsonTextWriter.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/tracking/FlightsReply.h"
#include "tests/tracking/RecordingAirInfoQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using test::FlightsReply;
using test::ModesDataBuilder;

constexpr uint32_t first = 0x4CA1F2;
constexpr uint32_t second = 0x3C6586;

class AircraftTableTest : public ::testing::Test {
  protected:
    AircraftTableSettings settings(size_t maxAircraft = 50000, size_t maxTrackPoints = 1000000) {
        AircraftTableSettings s;
        s.airInfo = &queue;
        s.flightsWritten = queue.writesFlights();
        s.clock = [this] { return clock; };
        s.maxAircraft = maxAircraft;
        s.maxTrackPoints = maxTrackPoints;
        return s;
    }

    static ModesDataBuilder at(uint32_t icao, uint32_t time, uint32_t df = 17) {
        return ModesDataBuilder(df, icao, time);
    }

    void add(AircraftTable& into, const ModesData& data, const std::string* tag = nullptr) {
        Message message;
        message.tagged = tag != nullptr;
        message.tag = tag;
        into.addMessage(message, data);
    }
    void add(const ModesData& data, const std::string* tag = nullptr) { add(table, data, tag); }

    FlightsReply flights(ChangeSerial since, uint32_t icao = 0, ChangeSerial trackSince = 0) {
        return test::readFlights(table, false, since, icao, trackSince);
    }
    FlightsReply tracks() { return test::readFlights(table, true); }

    ChangeSerial serial() { return table.lock().serial(); }
    void tick(uint32_t now) { table.lock().tick(now); }
    size_t size() { return table.lock().records().size(); }
    const AircraftState* record(uint32_t icao) {
        auto locked = table.lock();
        const auto found = locked.records().find(icao);
        return found == locked.records().end() ? nullptr : found->second.get();
    }

    uint32_t clock = 1000;
    test::RecordingAirInfoQueue queue;
    AircraftTable table{settings()};
};

TEST_F(AircraftTableTest, TwoMessagesInOneSecondTickOnce) {
    add(at(first, 1000));
    add(at(first, 1000));
    EXPECT_EQ(serial(), 3u);
    add(at(first, 1001));
    EXPECT_EQ(serial(), 5u);
    EXPECT_EQ(queue.aircraft, std::vector<uint32_t>{first});  // looked up once, when new
}

TEST_F(AircraftTableTest, EmptyTableAnswersEpochAndAnEmptyFlightsArrayAfterWhatIsThere) {
    std::string text;
    JsonTextWriter out(text);
    out.beginObject();
    out.key("M");
    out.value("false");
    table.toJson(out, false, 0, 0, 0);
    out.endObject();
    EXPECT_EQ(text, "{\"M\":false,\"epoch\":1,\"flights\":\"\"}");
    const FlightsReply reply = test::readFlightsReply(test::readJsonText(text));
    EXPECT_EQ(reply.memberNames, (std::vector<std::string>{"M", "epoch", "flights"}));
    EXPECT_TRUE(reply.hasFlights);
    EXPECT_TRUE(reply.aircraft.empty());
    EXPECT_EQ(reply.epoch, 1u);  // the query's own tick
}

TEST_F(AircraftTableTest, ScriptedFlightsRepliesSinceZeroSinceTheLastEpochAndAsValuesGoStale) {
    add(at(first, 1000).position(51.4775, -0.4614).altitude(35000).callsign("KLM1023"));
    add(at(second, 1000).altitude(12000).squawk(0x0040));
    const FlightsReply initial = flights(0);
    ASSERT_EQ(initial.aircraft.size(), 2u);
    const auto* a = initial.find("4CA1F2");
    const auto* b = initial.find("3C6586");
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)["A"], "35000");
    EXPECT_EQ((*a)["LA"], "51.4775009");
    EXPECT_EQ((*a)["CS"], "KLM1023");
    EXPECT_EQ((*b)["SQ"], "0040");
    EXPECT_EQ(initial.epoch, serial());

    clock = 1002;
    add(at(first, 1002).altitude(35100));
    const FlightsReply delta = flights(initial.epoch);
    ASSERT_EQ(delta.aircraft.size(), 1u);
    const auto& changed = delta.aircraft[0];
    EXPECT_EQ(changed.keys(), (std::vector<std::string>{"A", "C", "Z", "I", "TAM"}));
    EXPECT_EQ(changed["A"], "35100");
    EXPECT_EQ(changed["C"], "2");
    EXPECT_EQ(changed["Z"], "1002");
    // Nothing new: an empty array, the same epoch.
    const FlightsReply nothing = flights(delta.epoch);
    EXPECT_TRUE(nothing.aircraft.empty());
    EXPECT_EQ(nothing.epoch, delta.epoch);

    // 38 and 40 seconds later: hidden, and every timed value is dropped in this reply...
    clock = 1040;
    const FlightsReply stale = flights(nothing.epoch);
    ASSERT_EQ(stale.aircraft.size(), 2u);
    for (const auto& object : stale.aircraft) {
        EXPECT_EQ(object["A"], "") << object["I"];
        EXPECT_EQ(object["L"], "");
        EXPECT_EQ(object["Y"], "true");
    }
    EXPECT_EQ((*stale.find("4CA1F2"))["LA"], "");
    // ...and in the next one, which holds the stamping reply's epoch...
    clock = 1041;
    const FlightsReply again = flights(stale.epoch);
    ASSERT_EQ(again.aircraft.size(), 2u);
    EXPECT_EQ(again.aircraft[0]["A"], "");
    EXPECT_FALSE(again.aircraft[0].has("Y"));
    // ...but not after.
    clock = 1042;
    EXPECT_TRUE(flights(again.epoch).aircraft.empty());
    // A serial from an earlier run counts as 0: everything again.
    const FlightsReply restart = flights(serial() + 100);
    ASSERT_EQ(restart.aircraft.size(), 2u);
    EXPECT_EQ((*restart.find("4CA1F2"))["CS"], "KLM1023");
    EXPECT_EQ((*restart.find("4CA1F2"))["A"], "");
}

TEST_F(AircraftTableTest, SourceIdOlderThanThirtySecondsIsNeitherSentNorEmptied) {
    const std::string tag = "RX1";
    add(at(first, 1000), &tag);
    EXPECT_EQ(flights(0).aircraft.at(0)["SID"], "RX1");
    clock = 1031;
    EXPECT_FALSE(flights(0).aircraft.at(0).has("SID"));
}

TEST_F(AircraftTableTest, HiddenAfterTwentyOneSeconds) {
    add(at(first, 1000));
    tick(1020);
    EXPECT_FALSE(record(first)->hidden.value);
    tick(1021);
    EXPECT_TRUE(record(first)->hidden.value);
    add(at(first, 1022));
    EXPECT_FALSE(record(first)->hidden.value);
}

TEST_F(AircraftTableTest, LostAfterTheExpiryDeletedThreeHundredSecondsLaterFlightQueuedOnce) {
    add(at(first, 1000).callsign("KLM1023"));
    table.setFlightId(first, 77);
    tick(4600);
    EXPECT_FALSE(record(first)->lost.value);
    tick(4601);
    ASSERT_EQ(queue.saves.size(), 1u);
    ASSERT_EQ(queue.saves[0].size(), 1u);
    EXPECT_EQ(queue.saves[0][0].flightId, 77);
    EXPECT_EQ(queue.saves[0][0].callsign, "KLM1023");
    EXPECT_TRUE(record(first)->lost.value);
    EXPECT_EQ(record(first)->messageCount.value, 0u);  // reset
    EXPECT_FALSE(record(first)->flightOpen);
    clock = 4602;
    const FlightsReply reply = flights(0);
    const auto* object = reply.find("4CA1F2");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ((*object)["R"], "true");
    for (uint32_t now = 4603; now <= 4900; now += 37) {
        tick(now);
    }
    tick(4900);
    EXPECT_NE(record(first), nullptr);
    tick(4901);
    EXPECT_EQ(record(first), nullptr);
    EXPECT_EQ(queue.saves.size(), 1u);
}

TEST_F(AircraftTableTest, AnAircraftDeletedWithoutAnyTickInBetweenStillHandsItsFlightOverAndTellsItsClients) {
    for (const uint32_t gap : {3901u, 7200u}) {  // a clock stepped forward; a suspend, a stalled feed
        SCOPED_TRACE(gap);
        queue.saves.clear();
        clock = 1000;
        AircraftTable stepped(settings());
        add(stepped, at(first, 1000));
        stepped.setFlightId(first, 5);
        const ChangeSerial held = test::readFlights(stepped, false, 0).epoch;
        clock = 1000 + gap;
        stepped.lock().tick(clock);  // hidden, lost and deleted in one tick
        EXPECT_TRUE(stepped.lock().records().empty());
        ASSERT_EQ(queue.saves.size(), 1u);
        EXPECT_EQ(queue.saves[0][0].flightId, 5);
        // The client that held it is told it is gone, once; a new client never hears of it.
        const FlightsReply told = test::readFlights(stepped, false, held);
        const auto* gone = told.find("4CA1F2");
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->keys(), (std::vector<std::string>{"R", "I"}));
        EXPECT_EQ((*gone)["R"], "true");
        EXPECT_EQ(test::readFlights(stepped, false, told.epoch).find("4CA1F2"), nullptr);
        EXPECT_EQ(test::readFlights(stepped, false, 0).find("4CA1F2"), nullptr);
    }
}

// The polls whose replies would hold more aircraft objects than the bound go to the whole-table
// replies, whatever share of the table that is: the records changed at the client's epoch or
// later (a lost one included), the "R" of the aircraft that left after it, and the selected
// aircraft. Since 0 and since a serial the table never gave out, always.
TEST_F(AircraftTableTest, PollsWhoseRepliesWouldHoldMoreAircraftThanTheBoundAreLeftToTheWholeTableReplies) {
    constexpr uint32_t bound = AircraftTable::maxPollAircraft;
    constexpr uint32_t silentOnes = 0x100000;
    constexpr uint32_t changedOnes = 0x200000;
    // What becomes of the aircraft heard a minute before the poll's epoch, silent since.
    enum class Silent { stay, lost, gone };
    enum class Selected { none, silent, changed };
    const struct {
        const char* poll;
        uint32_t silent;
        // After the epoch: nothing, lost an hour later, gone in one tick (a clock stepped forward).
        Silent after;
        uint32_t changed;  // heard after the epoch
        Selected selected;
        bool whole;
    } cases[] = {
        {"a busy second: 1,400 of 2,000 aircraft talk", 600, Silent::stay, 1400, Selected::none, false},
        {"the bound, 57 % of the table", 1500, Silent::stay, bound, Selected::none, false},
        {"one more than the bound", 1500, Silent::stay, bound + 1, Selected::none, true},
        {"a silent 30 %, then the rest", 1500, Silent::stay, 3500, Selected::none, true},
        {"every aircraft of a table of the bound's size", 0, Silent::stay, bound, Selected::none, false},
        {"every aircraft, one more than the bound", 0, Silent::stay, bound + 1, Selected::none, true},
        {"the bound beside a silent aircraft selected", 1500, Silent::stay, bound, Selected::silent, true},
        {"the bound, one of them selected", 1500, Silent::stay, bound, Selected::changed, false},
        {"the bound less one beside a silent aircraft selected", 1500, Silent::stay, bound - 1,
         Selected::silent, false},
        {"the lost count", 1500, Silent::lost, bound - 1500 + 1, Selected::none, true},
        {"the bound with the lost", 1500, Silent::lost, bound - 1500, Selected::none, false},
        {"the removals count", 1500, Silent::gone, bound - 1500 + 1, Selected::none, true},
        {"the bound with the removals", 1500, Silent::gone, bound - 1500, Selected::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.poll);
        AircraftTable sky(settings());
        // With positions: the selected aircraft's object carries its track whatever changed.
        const auto talk = [&](uint32_t base, uint32_t count, uint32_t time) {
            for (uint32_t i = 0; i < count; ++i) {
                add(sky, at(base + i, time).position(52.0, 4.0 + 1e-4 * i));
            }
        };
        const auto serialOf = [&sky] { return sky.lock().serial(); };
        talk(silentOnes, c.silent, 1000);
        sky.lock().tick(1060);  // hidden, their values aged
        // Just before the rest: the first "id" past the silent ones' last change.
        const ChangeSerial epoch = serialOf() + 1;
        uint32_t now = 1061;
        if (c.after == Silent::lost) {
            now = 1000 + settings().flightExpireTime + 1;
        } else if (c.after == Silent::gone) {
            now = 1000 + settings().flightExpireTime + AircraftTable::deleteAfterLost + 1;
        }
        talk(changedOnes, c.changed, now);  // the first of them ticks the table
        const ChangeSerial lastSecond = serialOf() + 1;
        talk(changedOnes, 10, now + 1);
        const uint32_t selected = c.selected == Selected::silent    ? silentOnes
                                  : c.selected == Selected::changed ? changedOnes
                                                                    : 0;
        EXPECT_EQ(sky.answeredByWholeTable(epoch, selected), c.whole);
        EXPECT_FALSE(sky.answeredByWholeTable(lastSecond, selected)) << "the last second";
        EXPECT_TRUE(sky.answeredByWholeTable(0, selected)) << "since 0";
        EXPECT_TRUE(sky.answeredByWholeTable(serialOf() + 1, selected)) << "since an earlier run's epoch";
        EXPECT_TRUE(sky.answeredByWholeTable(~ChangeSerial(0), selected)) << "since the largest epoch";
        // Read as asked, the reply holds the objects counted.
        if (!c.whole) {
            const size_t objects = c.changed + (c.after == Silent::stay ? 0 : c.silent) +
                                   (c.selected == Selected::silent ? 1 : 0);
            EXPECT_EQ(test::readFlights(sky, false, epoch, selected).aircraft.size(), objects);
        }
    }
}

// A client's own objects of a whole-table reply (clientEntriesToJson), read back.
FlightsReply ownEntries(AircraftTable& table, ChangeSerial since, uint32_t icao, ChangeSerial trackSince) {
    AircraftJsonDelta delta;
    table.clientEntriesToJson(delta, since, icao, trackSince);
    return test::readFlightsReply(test::readJsonText(test::flightsText(delta)));
}

// The whole-table replies add for each client what a read since its epoch would have held
// besides: the removals after it, and the aircraft it follows.
TEST_F(AircraftTableTest, WhatAClientsOwnObjectsAddToAWholeTableReply) {
    AircraftTable small(settings(2));
    add(small, at(first, 1000));
    clock = 1010;
    add(small, at(first + 1, 1010));
    const ChangeSerial held = test::readFlights(small, false, 0).epoch;
    clock = 1030;
    add(small, at(second, 1030));  // takes the place of the first, hidden by now
    const ChangeSerial now = test::readFlights(small, false, 0).epoch;
    const auto own = [&small](ChangeSerial since, uint32_t icao) {
        return ownEntries(small, since, icao, 0);
    };
    const FlightsReply removalAndSelected = own(held, second);
    ASSERT_EQ(removalAndSelected.aircraft.size(), 2u);
    EXPECT_EQ(removalAndSelected.aircraft[0].keys(), (std::vector<std::string>{"R", "I"}));
    EXPECT_EQ(removalAndSelected.aircraft[0]["I"], "4CA1F2");
    EXPECT_EQ(removalAndSelected.aircraft[1]["I"], "3C6586");
    EXPECT_EQ(own(0, second).aircraft.size(), 1u);       // a new client never held the first
    EXPECT_EQ(own(now + 1, 0).aircraft.size(), 0u);      // nor does one of an earlier run
    EXPECT_EQ(own(held, 0x123456).aircraft.size(), 1u);  // an address not in the table adds nothing
}

// What a browser holds, merged from replies as the page merges them: per aircraft its values by
// key (an empty text drops one, "R" the aircraft), whether it was told to load its track again,
// and the track points its last reply brought.
struct Picture {
    std::map<std::string, std::map<std::string, std::string>> values;
    std::map<std::string, bool> reloadsTrack;
    std::map<std::string, std::vector<std::vector<std::string>>> tracks;

    void merge(const FlightsReply& reply) {
        for (const test::AircraftObject& object : reply.aircraft) {
            const std::string address = object["I"];
            auto& held = values[address];
            for (const auto& [key, text] : object.values) {
                if (text.empty()) {
                    held.erase(key);
                } else if (key != "FSYNC") {
                    held[key] = text;
                }
            }
            reloadsTrack[address] = object.has("FSYNC");
            if (object.hasTrack) {
                tracks[address] = object.track;
            } else {
                tracks.erase(address);
            }
            if (object.get("R") == "true") {
                values.erase(address);
                reloadsTrack.erase(address);
                tracks.erase(address);
            }
        }
    }
    bool operator==(const Picture&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Picture& picture) {
    for (const auto& [address, held] : picture.values) {
        out << address << (picture.reloadsTrack.at(address) ? " reloads its track" : "") << ":";
        for (const auto& [key, text] : held) {
            out << " " << key << "=" << text;
        }
        const auto track = picture.tracks.find(address);
        out << " (" << (track == picture.tracks.end() ? 0 : track->second.size()) << " track points)\n";
    }
    return out;
}

// A client whose poll is answered by the whole-table reply (the reply since 0, then its own
// objects) ends with the picture its poll would have given: stale values dropped, a removal, a
// new aircraft, and the followed aircraft whose track was cut meanwhile told to load it again.
TEST_F(AircraftTableTest, AClientAnsweredByTheWholeTableEndsWithThePictureItsPollGives) {
    constexpr uint32_t third = 0x500000;
    AircraftTable sky(settings(3, 100));  // three aircraft, 100 track points between them
    for (int32_t i = 0; i < 150; ++i) {   // every 300 feet adds a point
        add(sky, at(first, 1000).position(51.0, 4.0).altitude(1000 + 300 * i));
    }
    add(sky, at(second, 1000).altitude(12000).squawk(0x0040).callsign("KLM1023"));
    add(sky, at(first + 1, 1000).altitude(8000).callsign("BAW12"));
    const FlightsReply load = test::readFlights(sky, false, 0, first, 0);
    Picture held;
    held.merge(load);
    // 31 seconds on: the followed track is cut to the budget, the others are hidden with their
    // values stale, and a new aircraft takes the place of the one silent longest.
    clock = 1031;
    add(sky, at(first, 1031).position(51.0, 4.0).altitude(46000));
    add(sky, at(third, 1031).altitude(3000));

    Picture polled = held;
    polled.merge(test::readFlights(sky, false, load.epoch, first, load.epoch));
    Picture whole = held;
    whole.merge(test::readFlights(sky, false, 0));
    whole.merge(ownEntries(sky, load.epoch, first, load.epoch));
    EXPECT_EQ(whole, polled);
    // What the poll gave, as the scenario means it.
    EXPECT_TRUE(polled.reloadsTrack.at("4CA1F2"));
    EXPECT_FALSE(polled.values.contains("3C6586"));
    EXPECT_TRUE(polled.values.contains("500000"));
    EXPECT_FALSE(polled.values.at("4CA1F3").contains("A"));
    EXPECT_EQ(polled.values.at("4CA1F3").at("CS"), "BAW12");
}

TEST_F(AircraftTableTest, AClockSteppingBackAgesNothing) {
    add(at(first, 5000));
    table.setFlightId(first, 5);
    add(at(second, 1000));  // a message stamped an hour and more earlier
    tick(900);
    EXPECT_FALSE(record(first)->hidden.value);
    EXPECT_FALSE(record(first)->lost.value);
    EXPECT_TRUE(queue.saves.empty());
    tick(5000 + 3601);
    EXPECT_TRUE(record(first)->lost.value);
    EXPECT_EQ(queue.saves.size(), 1u);
}

TEST_F(AircraftTableTest, AMessageAfterTheLossReacquiresWithANewFirstSeen) {
    add(at(first, 1000).callsign("KLM1023"));
    tick(4601);
    EXPECT_TRUE(queue.saves.empty());  // no row was opened: nothing to close, reset all the same
    EXPECT_TRUE(record(first)->lost.value);
    clock = 4601;
    const ChangeSerial afterTheLoss = flights(0).epoch;
    add(at(first, 4700).callsign("KLM1023"));
    EXPECT_FALSE(record(first)->lost.value);
    EXPECT_EQ(record(first)->firstSeen, 4700u);
    EXPECT_EQ(queue.aircraft, (std::vector<uint32_t>{first, first}));
    // The same callsign as before the loss: its route is asked for again.
    EXPECT_EQ(queue.routes,
              (std::vector<std::pair<uint32_t, std::string>>{{first, "KLM1023"}, {first, "KLM1023"}}));
    clock = 4700;
    for (const ChangeSerial since : {ChangeSerial{0}, afterTheLoss}) {
        SCOPED_TRACE(since);
        const FlightsReply reply = flights(since);
        const auto* object = reply.find("4CA1F2");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ((*object)["F"], "4700");
        EXPECT_EQ((*object)["R"], "false");
        // What the loss cleared is sent again, also to a client that saw it cleared.
        EXPECT_EQ((*object)["CS"], "KLM1023");
        EXPECT_EQ((*object)["CFL"], "/img/flags/Ireland.bmp");
        EXPECT_EQ((*object)["MC"], "Ireland");
    }
}

TEST_F(AircraftTableTest, ANewCallsignDropsTheOldRouteUntilItsOwnComes) {
    add(at(first, 1000).callsign("KLM1023"));
    table.setRoute(first, "KLM1023", "EHAM-EIDW");
    const ChangeSerial seen = flights(0).epoch;
    add(at(first, 1001).callsign("KLM1023"));  // the same callsign keeps its route
    EXPECT_FALSE(flights(seen).aircraft.at(0).has("FR"));
    const ChangeSerial sameSeen = flights(0).epoch;
    add(at(first, 1002).callsign("KLM1024"));
    const FlightsReply reply = flights(sameSeen);
    ASSERT_EQ(reply.aircraft.size(), 1u);
    EXPECT_EQ(reply.aircraft[0]["CS"], "KLM1024");
    EXPECT_EQ(reply.aircraft[0]["FR"], "");
    EXPECT_EQ(queue.routes.back(), (std::pair<uint32_t, std::string>{first, "KLM1024"}));
    // The earlier leg's answer comes late: it is not this leg's route, before its own answer nor
    // after it (look-ups of a burst run out of order).
    table.setRoute(first, "KLM1023", "EHAM-EIDW");
    const FlightsReply late = flights(reply.epoch);
    EXPECT_TRUE(late.aircraft.empty() || !late.aircraft[0].has("FR"));
    table.setRoute(first, "KLM1024", "EHAM-LFPG");
    const FlightsReply own = flights(late.epoch);
    EXPECT_EQ(own.aircraft.at(0)["FR"], "EHAM-LFPG");
    table.setRoute(first, "KLM1023", "EHAM-EIDW");
    EXPECT_EQ(record(first)->route.value, "EHAM-LFPG");
    EXPECT_EQ(flights(0).aircraft.at(0)["FR"], "EHAM-LFPG");
}

TEST_F(AircraftTableTest, DatabaseAnswersForUnknownOrLostAircraftChangeNothing) {
    add(at(first, 1000).callsign("KLM1023"));
    const ChangeSerial before = serial();
    table.setAircraftInfo(second, AircraftInfoMap{{2, "EI-ABC"}});
    table.setRoute(second, "KLM1023", "EHAM-EIDW");
    EXPECT_FALSE(table.setFlightId(second, 9));
    EXPECT_FALSE(table.isLive(second));
    EXPECT_EQ(serial(), before);
    EXPECT_EQ(size(), 1u);

    table.setAircraftInfo(first, AircraftInfoMap{{2, "EI-ABC"}, {99, "ignored"}});
    EXPECT_EQ(serial(), before + 1);  // the find
    table.setRoute(first, "KLM1023", "EHAM-EIDW");
    const FlightsReply reply = flights(0);
    const auto* object = reply.find("4CA1F2");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ((*object)["RG"], "EI-ABC");
    EXPECT_EQ((*object)["FR"], "EHAM-EIDW");

    tick(4601);  // lost: later answers are not stored
    EXPECT_FALSE(table.isLive(first));
    EXPECT_FALSE(table.needsFlightRow(first));
    table.setAircraftInfo(first, AircraftInfoMap{{3, "Airbus"}});
    table.setRoute(first, "", "LFPG-EIDW");     // the callsign the loss left
    EXPECT_FALSE(table.setFlightId(first, 9));  // the row would never be closed
    EXPECT_TRUE(record(first)->info.empty());
    EXPECT_TRUE(record(first)->route.value.empty());
    EXPECT_FALSE(record(first)->flightOpen);
}

TEST_F(AircraftTableTest, OneFlightRowPerLiveFlightNoneOnceTheTableIsFlushed) {
    add(at(first, 1000));
    EXPECT_TRUE(table.isLive(first));
    EXPECT_TRUE(table.needsFlightRow(first));
    EXPECT_TRUE(table.setFlightId(first, 5));
    EXPECT_TRUE(table.isLive(first));
    EXPECT_FALSE(table.needsFlightRow(first));
    EXPECT_FALSE(table.setFlightId(first, 6));  // a second look-up's row is refused
    EXPECT_EQ(record(first)->flightId, 5);
    table.flushAll();
    EXPECT_FALSE(table.isLive(first));
    EXPECT_FALSE(table.setFlightId(first, 7));
}

TEST_F(AircraftTableTest, FlushAllQueuesEveryOpenFlightAsOneBatchAndEmptiesTheTable) {
    add(at(first, 1000));
    add(at(second, 1000));
    table.flushAll();
    EXPECT_TRUE(queue.saves.empty());
    EXPECT_EQ(size(), 0u);

    add(at(first, 1001));
    add(at(second, 1001));
    table.setFlightId(first, 1);
    table.setFlightId(second, 2);
    table.flushAll();
    ASSERT_EQ(queue.saves.size(), 1u);
    EXPECT_EQ(queue.saves[0].size(), 2u);
    EXPECT_EQ(size(), 0u);
}

TEST_F(AircraftTableTest, TracksQuerySendsEveryTrackAndAFlightsQueryOnlyTheSelectedOnesNewPoints) {
    add(at(first, 1000).position(51.0, 4.0).altitude(3000));
    add(at(second, 1000).position(52.0, 5.0).altitude(4000));
    const ChangeSerial seen = serial();
    add(at(first, 1020).position(51.001, 4.0).altitude(3000));
    clock = 1020;
    const FlightsReply all = tracks();
    ASSERT_EQ(all.aircraft.size(), 2u);
    EXPECT_EQ(all.find("4CA1F2")->track.size(), 2u);
    EXPECT_EQ(all.find("3C6586")->track.size(), 1u);

    const FlightsReply selected = flights(seen, first, seen + 1);
    ASSERT_EQ(selected.aircraft.size(), 1u);
    ASSERT_EQ(selected.aircraft[0].track.size(), 1u);
    EXPECT_EQ(selected.aircraft[0].track[0][0], "51.00100");
    EXPECT_FALSE(flights(0).find("3C6586")->hasTrack);
}

TEST_F(AircraftTableTest, AReplyReadInTurnsHoldsEveryRecordAndEveryPoint) {
    // More records than one turn reads, and more points than one turn copies.
    constexpr uint32_t aircraft = AircraftTable::recordsPerHold * 2 + 7;
    constexpr int pointsEach = 100;
    static_assert(aircraft * pointsEach > AircraftTable::pointsPerHold);
    for (uint32_t i = 0; i < aircraft; ++i) {
        for (int p = 0; p < pointsEach; ++p) {  // every 300 feet adds a point
            add(at(0x100000 + i, 1000).position(51.0 + p * 1e-4, 4.0).altitude(1000 + 300 * (p % 2)));
        }
    }
    const FlightsReply all = tracks();
    ASSERT_EQ(all.aircraft.size(), aircraft);
    for (const auto& object : all.aircraft) {
        EXPECT_EQ(object.track.size(), static_cast<size_t>(pointsEach)) << object["I"];
    }
    EXPECT_EQ(all.epoch, serial());
    EXPECT_EQ(flights(0).aircraft.size(), aircraft);
}

TEST_F(AircraftTableTest, NewAircraftBeyondTheCapAreLeftOutWhileEveryRecordIsHeardWithOneErrorAMinute) {
    // The error counts aircraft left out, each once however many frames it sent.
    test::LogCapture log;
    AircraftTable small(settings(3));
    const auto heardAgain = [&](uint32_t time) {
        for (uint32_t icao = first; icao < first + 3; ++icao) {
            add(small, at(icao, time));
        }
    };
    heardAgain(1000);
    add(small, at(first + 3, 1000));
    EXPECT_EQ(log.texts(LOG_ERROR),
              std::vector<std::string>{"Aircraft table full (3 aircraft): 1 new aircraft left out"});
    heardAgain(1010);
    for (int i = 0; i < 5; ++i) {
        add(small, at(first + 3, 1010));
        add(small, at(first + 4, 1010));
    }
    add(small, at(first + 5, 1010));
    heardAgain(1030);
    heardAgain(1050);
    add(small, at(first + 6, 1060));
    EXPECT_EQ(log.texts(LOG_ERROR).size(), 2u);
    EXPECT_EQ(log.texts(LOG_ERROR).back(), "Aircraft table full (3 aircraft): 4 new aircraft left out");
    EXPECT_EQ(small.lock().records().size(), 3u);
    EXPECT_EQ(small.lock().records().at(first)->messageCount.value, 4u);  // known ones are still updated
}

TEST_F(AircraftTableTest, AFullTableGivesTheRecordSilentLongestToANewAircraft) {
    struct Case {
        const char* what;
        std::vector<uint32_t> heardAt;  // of first, first + 1, first + 2
        uint32_t newcomerAt;
        bool taken;
        uint32_t givesWay;  // the record that makes room
    };
    const Case cases[] = {
        {"three lost aircraft: the one silent longest", {1000, 1001, 1002}, 4650, true, first},
        {"one lost, two hidden: the lost one", {1100, 1000, 1101}, 4650, true, first + 1},
        {"hidden longest, heard last", {1010, 1000, 1005}, 1025, true, first + 1},
        {"every record heard within the hide time", {1010, 1005, 1008}, 1025, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingAirInfoQueue recorded;
        AircraftTableSettings small = settings(3);
        small.airInfo = &recorded;
        small.clock = [&c] { return c.newcomerAt; };
        AircraftTable table3(small);
        // In the order of their times, each with an open flight row.
        std::vector<uint32_t> order{first, first + 1, first + 2};
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return c.heardAt[a - first] < c.heardAt[b - first]; });
        for (const uint32_t icao : order) {
            add(table3, at(icao, c.heardAt[icao - first]).callsign("KLM1023"));
            table3.setFlightId(icao, icao);
        }
        ChangeSerial clientEpoch = 0;
        {
            auto locked = table3.lock();
            locked.tick(c.heardAt[order.back() - first]);
            clientEpoch = locked.serial();
        }
        add(table3, at(second, c.newcomerAt));
        const FlightsReply reply = test::readFlights(table3, false, clientEpoch);
        auto locked = table3.lock();
        EXPECT_EQ(locked.records().size(), 3u);
        EXPECT_EQ(locked.records().contains(second), c.taken);
        if (!c.taken) {
            EXPECT_EQ(reply.find("3C6586"), nullptr);
            continue;
        }
        EXPECT_FALSE(locked.records().contains(c.givesWay));
        // Its flight is closed (once: a lost record had handed it over already)...
        size_t closed = 0;
        for (const auto& batch : recorded.saves) {
            for (const FlightRecord& flight : batch) {
                closed += flight.flightId == static_cast<int64_t>(c.givesWay);
            }
        }
        EXPECT_EQ(closed, 1u);
        // ...and the client that held it is told it is gone; a new client never hears of it.
        std::string hex;
        appendHex(hex, c.givesWay, 6);
        const test::AircraftObject* gone = reply.find(hex);
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->keys(), (std::vector<std::string>{"R", "I"}));
        EXPECT_EQ((*gone)["R"], "true");
        EXPECT_NE(reply.find("3C6586"), nullptr);
    }
}

// The live count is kept as messages come, not by walking the records: after every message it is
// what a walk of the records at the message's second counts, through new aircraft, aircraft heard
// again after a silence, lost and evicted ones, a clock set back and a flush.
TEST_F(AircraftTableTest, TheLiveCountIsWhatAWalkOfTheRecordsCounts) {
    AircraftTableSettings small = settings(3);
    small.flightExpireTime = 5;  // lost while still live
    AircraftTable table3(small);
    const auto walked = [&table3](uint32_t now) {
        uint32_t live = 0;
        for (const auto& [icao, record] : table3.lock().records()) {
            live += AircraftTable::heardWithin(record->lastSeen.value, now) ? 1 : 0;
        }
        return live;
    };
    struct Step {
        uint32_t icao;
        uint32_t time;
        uint32_t live;
    };
    const Step steps[] = {
        {first, 1000, 1},       // a new aircraft
        {first + 1, 1000, 2},   // another
        {first + 2, 1003, 3},   // and a third: the table is full
        {first, 1008, 3},       // first + 1 is lost, and still live
        {second, 1008, 3},      // takes the place of first + 1, lost: one live record gives way
        {first, 1025, 2},       // first + 2 silent for 22 seconds
        {first + 2, 1025, 3},   // heard again
        {second + 1, 1031, 3},  // takes the place of second, silent for 23 seconds
        {first + 1, 990, 3},    // a clock set back: every record is live, and none gives way
        {first, 990, 3},        // heard "in the future" already
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.icao);
        SCOPED_TRACE(step.time);
        add(table3, at(step.icao, step.time));
        EXPECT_EQ(table3.lock().liveCount(), step.live);
        EXPECT_EQ(walked(step.time), step.live);
    }
    table3.flushAll();
    EXPECT_EQ(table3.lock().liveCount(), 0u);
}

TEST_F(AircraftTableTest, BeyondTheTrackBudgetTheLongestTracksLoseTheirOldestPoints) {
    AircraftTable budget(settings(50000, 100));
    for (int32_t i = 0; i < 150; ++i) {  // every 300 feet adds a point
        add(budget, at(first, 1000).position(51.0, 4.0).altitude(1000 + 300 * i));
    }
    for (int32_t i = 0; i < 10; ++i) {
        add(budget, at(second, 1000).position(52.0, 5.0).altitude(1000 + 300 * i));
    }
    ChangeSerial before = 0;
    {
        auto locked = budget.lock();
        ASSERT_EQ(locked.records().at(first)->trackHistory.points().size(), 150u);
        before = locked.serial();
        locked.tick(1001);
        const TrackHistory& longest = locked.records().at(first)->trackHistory;
        EXPECT_EQ(longest.points().size(), 45u);  // nine tenths of an even share of 50
        EXPECT_GT(longest.resetSerial(), before);
        EXPECT_FLOAT_EQ(longest.points().back().altitude, 1000.0f + 300 * 149);
        EXPECT_EQ(locked.records().at(second)->trackHistory.points().size(), 10u);
        EXPECT_EQ(locked.records().at(second)->trackHistory.resetSerial(), 0u);
    }
    EXPECT_EQ((*test::readFlights(budget, false, before).find("4CA1F2"))["FSYNC"], "true");
}

// The aircraft objects of a reply by address. Those of every aircraft but keepTrackOf lose their
// track, and are left out when only the address remains: a tracks query sends them, a poll not.
std::map<std::string, test::AircraftObject> byAddress(const FlightsReply& reply,
                                                      const std::string& keepTrackOf) {
    std::map<std::string, test::AircraftObject> out;
    for (test::AircraftObject object : reply.aircraft) {
        const std::string address = object["I"];
        if (address != keepTrackOf) {
            object.track.clear();
            object.hasTrack = false;
            if (object.keys() == std::vector<std::string>{"I"}) {
                continue;
            }
        }
        EXPECT_TRUE(out.emplace(address, std::move(object)).second) << "twice: " << address;
    }
    return out;
}

std::string describe(const std::map<std::string, test::AircraftObject>& objects) {
    std::string text;
    for (const auto& [address, object] : objects) {
        text += address + " {";
        for (const auto& [key, value] : object.values) {
            text += key + ":" + value + " ";
        }
        text += "} " + std::to_string(object.track.size()) + " points\n";
    }
    return text;
}

TEST_F(AircraftTableTest, APollHoldsWhatAReadOfEveryRecordHoldsAfterEveryKindOfChange) {
    // Six records, a small track budget, flights lost after a minute.
    AircraftTableSettings small = settings(6, 20);
    small.flightExpireTime = 60;
    AircraftTable six(small);
    const uint32_t a = first, b = second, c = 0x400001, d = 0x400002, e = 0x400003, f = 0x400004,
                   g = 0x400005, h = 0x400006;
    const auto send = [&](const ModesData& data) { add(six, data); };
    struct Step {
        uint32_t time;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {1000,
         [&] {
             send(at(a, 1000).position(51.0, 4.0).altitude(3000).callsign("KLM1023"));
             send(at(b, 1000).altitude(12000).squawk(0x0040).callsign("EIN12"));
             send(at(c, 1000, 20).position(52.0, 5.0).selectedAltitude(350));
             send(at(d, 1000).groundSpeed(300).track(90));
         }},
        {1001,  // the database worker's answers
         [&] {
             six.setAircraftInfo(a, AircraftInfoMap{{2, "D-ABCD"}});
             six.setRoute(b, "EIN12", "EHAM-EIDW");
             six.setFlightId(c, 7);
         }},
        {1005,  // beyond the track budget: trimmed at the next tick
         [&] {
             for (int i = 1; i <= 24; ++i) {
                 send(at(a, 1005).position(51.0 + i * 0.01, 4.0).altitude(3000 + 300 * i));
             }
         }},
        {1015,
         [&] {
             send(at(e, 1015).position(50.0, 3.0));
             send(at(f, 1015).altitude(8000));
             EXPECT_NE(six.lock().records().at(a)->trackHistory.resetSerial(), 0u);
         }},
        {1025,  // c and d hidden by the tick
         [&] {
             send(at(b, 1025).altitude(12100));
             send(at(a, 1025).altitude(11000));
         }},
        {1031, [] {}},                                           // d's values go stale
        {1036, [&] { send(at(b, 1036).callsign("DLH400")); }},   // the route is dropped
        {1040, [&] { send(at(g, 1040).position(49.0, 2.0)); }},  // c gives its place
        {1062, [] {}},                                           // d is lost
        {1080, [&] { send(at(h, 1080).altitude(1000)); }},       // d gives its place; e and f lost
        {1085,                                                   // e comes back: a new flight
         [&] {
             send(at(e, 1085).position(50.1, 3.1));
             six.setAircraftInfo(e, AircraftInfoMap{{2, "G-ABCD"}});
         }},
        {1090, [&] { send(at(c, 1090).altitude(2000)); }},  // a lost; c comes back in the place of the lost f
        {1095,
         [&] {
             send(at(g, 1095).position(49.1, 2.0).altitude(5000));
             send(at(g, 1095).position(49.2, 2.0).altitude(5600));
         }},
    };
    std::vector<ChangeSerial> epochs{0};
    for (const Step& step : steps) {
        clock = step.time;
        step.change();
        {
            auto locked = six.lock();
            locked.tick(step.time);
            epochs.push_back(locked.serial());
        }
        // The serials a client may hold: every epoch so far, and the serial after each (a
        // selected aircraft only with the epochs).
        std::set<ChangeSerial> serials;
        for (const ChangeSerial epoch : epochs) {
            for (const ChangeSerial since : {epoch, epoch + 1}) {
                if (since >= 1 && since <= epochs.back()) {
                    serials.insert(since);
                }
            }
        }
        for (const ChangeSerial since : serials) {
            const bool anEpoch = std::find(epochs.begin(), epochs.end(), since) != epochs.end();
            for (const uint32_t selected :
                 anEpoch ? std::vector<uint32_t>{0, a, g} : std::vector<uint32_t>{0}) {
                SCOPED_TRACE(std::to_string(step.time) + " since " + std::to_string(since) + " selected " +
                             std::to_string(selected));
                const ChangeSerial trackSince = selected == 0 ? UINT64_MAX : since;
                const FlightsReply poll = test::readFlights(six, false, since, selected, trackSince);
                const FlightsReply whole = test::readFlights(six, true, since, selected, trackSince);
                EXPECT_EQ(poll.epoch, whole.epoch);
                std::string keepTrackOf;
                if (selected != 0) {
                    appendHex(keepTrackOf, selected, 6);
                }
                const auto polled = byAddress(poll, keepTrackOf);
                const auto expected = byAddress(whole, keepTrackOf);
                EXPECT_EQ(describe(polled), describe(expected));
                for (const auto& [address, object] : expected) {
                    if (polled.contains(address)) {
                        EXPECT_EQ(polled.at(address).track, object.track) << address;
                    }
                }
            }
        }
    }
    // The script reached what it means to test.
    auto locked = six.lock();
    EXPECT_FALSE(locked.records().contains(d));
    EXPECT_TRUE(locked.records().contains(c));
    EXPECT_TRUE(locked.records().at(a)->lost.value);
    EXPECT_FALSE(locked.records().at(e)->lost.value);
}

TEST_F(AircraftTableTest, ClientsPollingWhileMessagesArriveEndWithWhatANewClientIsSent) {
    // The readers let the lock go between turns while records change: whatever they pass over,
    // a client applying every poll to its picture misses no change.
    std::atomic<uint32_t> now{1000};
    AircraftTableSettings moving = settings();
    moving.clock = [&now] { return now.load(); };
    AircraftTable busy(moving);
    constexpr uint32_t aircraft = AircraftTable::recordsPerHold * 3;
    using Picture = std::map<std::string, std::string>;  // address: message count
    const auto apply = [](const FlightsReply& reply, Picture& picture) {
        for (const auto& object : reply.aircraft) {
            if (object.has("C")) {
                picture[object["I"]] = object["C"];
            }
        }
    };
    std::atomic<bool> done{false};
    std::vector<Picture> pictures(2);
    std::vector<std::thread> pollers;
    for (Picture& picture : pictures) {
        pollers.emplace_back([&] {
            ChangeSerial epoch = 0;
            while (!done.load()) {
                const FlightsReply reply = test::readFlights(busy, false, epoch);
                apply(reply, picture);
                epoch = reply.epoch;
            }
            const FlightsReply last = test::readFlights(busy, false, epoch);
            apply(last, picture);
        });
    }
    std::thread whole([&] {
        while (!done.load()) {
            (void)test::flightsText(busy, false, 0, 0, 0);
        }
    });
    for (uint32_t i = 0; i < 30000; ++i) {
        const uint32_t time = 1000 + i / 1000;
        now.store(time);
        add(busy, at(0x100000 + (i * 7919) % aircraft, time).altitude(static_cast<int32_t>(i % 5000)));
    }
    done.store(true);
    for (auto& poller : pollers) {
        poller.join();
    }
    whole.join();
    Picture fresh;
    apply(test::readFlights(busy, false, 0), fresh);
    ASSERT_EQ(fresh.size(), aircraft);
    for (const Picture& picture : pictures) {
        EXPECT_EQ(picture, fresh);
    }
}

TEST_F(AircraftTableTest, ReadersAndTheWorkerRunBesideTheMessageThread) {
    std::atomic<bool> done{false};
    std::thread web([&] {
        while (!done.load()) {
            (void)test::flightsText(table, true, 0, first, 0);
            auto locked = table.lock();
            locked.tick();
            for (const auto& entry : locked.records()) {
                (void)entry.second->lastSeen.value;
            }
        }
    });
    std::thread worker([&] {
        while (!done.load()) {
            table.setRoute(first, "", "EHAM-EIDW");
            table.setAircraftInfo(second, AircraftInfoMap{{2, "D-ABCD"}});
            table.setFlightId(first, 3);
        }
    });
    for (uint32_t i = 0; i < 2000; ++i) {
        add(at(i % 2 ? first : second, 1000 + i / 100).position(51.0 + i * 1e-4, 4.0).altitude(3000));
    }
    done.store(true);
    web.join();
    worker.join();
    EXPECT_EQ(size(), 2u);
}

}  // namespace
}  // namespace vantrel
