// Fuzz target: ModesDecoder::decode on frames of 2, 7 and 14 bytes of any content, one decoder
// and one reused ModesData for a whole input (so CPR pairs, the per-aircraft states and their
// purge are reached), and every decoded frame through what reads decoded fields: its debug text,
// the BaseStation text writer and the FATSV producer.
//
// Input layout: a setup byte (bits 0-1: no receiver location, a fixed one from the next four
// bytes, or the estimate that the decoded positions build; bit 2: the 550 km check off; bit 3:
// local time in the text lines), then records of a control byte and a frame: control bits 0-1
// give the frame length (2, 7, 14, 14), bit 2 the multilateration flag, bits 3-6 the seconds
// since the previous frame and bit 7 one hour more (so that every kind of record expires).
//
// Checked: the text lines hold printable characters only, with their line ends.
#include "FuzzCheck.h"
#include "pipeline/FatsvWriter.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/ReceiverLocation.h"
#include "pipeline/SbsMsgWriter.h"
#include "tests/support/frames/TestFrames.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vantrel;

constexpr uint32_t startTime = 1700000000;
constexpr uint32_t hour = 3600;
constexpr uint32_t frameLengths[] = {2, 7, 14, 14};

bool printable(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// A BaseStation line: printable fields, "\r\n" at the end.
void checkMsgLine(std::string_view line) {
    FUZZ_CHECK(line.size() > 2 && line.substr(line.size() - 2) == "\r\n");
    FUZZ_CHECK(printable(line.substr(0, line.size() - 2)));
}

// A FATSV line: printable fields between tabs, "\n" at the end.
void checkFatsvLine(std::string_view line) {
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    for (const char c : line.substr(0, line.size() - 1)) {
        FUZZ_CHECK(c == '\t' || (c >= 0x20 && c <= 0x7E));
    }
}

int16_t readInt16(const uint8_t* p) {
    return static_cast<int16_t>((p[0] << 8) | p[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    const uint8_t setup = *p++;

    ReceiverLocation location;
    ReceiverLocation* receiverLocation = nullptr;
    if ((setup & 3) == 1 && end - p >= 4) {
        // Any latitude and longitude, out of range ones included.
        location = ReceiverLocation::fixedAt(readInt16(p) / 256.0, readInt16(p + 2) / 128.0);
        receiverLocation = &location;
        p += 4;
    } else if ((setup & 3) == 2) {
        receiverLocation = &location;
    }

    uint32_t now = startTime;
    boost::asio::io_context io;
    ModesDecoder decoder;
    decoder.setCheckReferenceDistance((setup & 4) == 0);
    SbsMsgWriter writer([&now] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); });
    writer.setLocalTime((setup & 8) != 0);
    FatsvWriter fatsv(io, checkFatsvLine, [&now] { return now; });

    ModesData decoded;
    std::string line;
    while (p != end) {
        const uint8_t control = *p++;
        const uint32_t length = frameLengths[control & 3];
        if (static_cast<size_t>(end - p) < length) {
            break;
        }
        // A copy of exactly the frame, so that a read past it is caught.
        const std::vector<uint8_t> frame(p, p + length);
        p += length;
        const uint32_t elapsed = ((control >> 3) & 15) + ((control & 0x80) ? hour : 0);
        now += elapsed;

        Message message = test::receivedFrame(frame, now, receiverLocation);
        message.mlat = (control & 4) != 0;
        if (decoder.decode(message, decoded)) {
            FUZZ_CHECK(decoded.receiveTime == now);
            FUZZ_CHECK(!decoded.describe().empty());
            if (writer.writeMessage(line, decoded)) {
                checkMsgLine(line);
            }
            fatsv.update(decoded);
        }
        if (elapsed != 0) {
            fatsv.writeAll();
        }
    }
    fatsv.writeAll();
    return 0;
}
