// MessageFormat: the wire formats by number, and the one table of what each output format is:
// its name, how the output options write it, the encoding that makes its bytes, whether its
// outputs take only multilateration frames, and whether the frames of one read are gathered for
// it. The command line, the wiring of the outputs and the output router all read the table, so
// a new wire format is one row here plus its encoder (and its demultiplexor when it is read).
// Plain constant data; usable from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

enum class MessageFormat : uint8_t {
    none = 0,
    beast = 1,
    sbs10001 = 2,
    sbs30006 = 3,
    avr = 4,
    avrmlat = 5,
    msg = 6,
    bin = 7,
    fatsv = 8,
};

// The number of MessageFormat values: tables indexed by format have this many entries.
inline constexpr size_t messageFormatCount = static_cast<size_t>(MessageFormat::fatsv) + 1;

// How the bytes of an output format are made.
enum class OutputEncoding : uint8_t {
    none,       // no output carries the format (none, bin)
    beast,      // the Beast binary frame
    sbs,        // the SBS binary frame (sbs10001 and sbs30006 carry the same bytes)
    avr,        // the AVR line
    avrMlat,    // the AVR line with the timestamp
    msgLine,    // the BaseStation text line: the line received, or one written for the decoded frame
    fatsvLine,  // no frames: only the lines of the FATSV producer
};
inline constexpr size_t outputEncodingCount = static_cast<size_t>(OutputEncoding::fatsvLine) + 1;

// The output options, whose help texts list the types they take.
enum OutputOption : uint8_t {
    outServerOption,
    outConnectOption,
    outConnectUdpOption,
};

// One row of the table: an output type as the output options write it ("beastmlat" is beast
// for the multilateration frames only), or a format that no output carries (none, bin).
struct FormatInfo {
    MessageFormat format;
    const char* name;         // the format's name, in log lines and in the outputs' names
    const char* optionText;   // in output option values (any letter case); null: no output type
    OutputEncoding encoding;  // how its bytes are made
    bool mlatOnly;            // its outputs get only the frames marked as multilateration results
    bool gathered;            // the frames of one read leave in one block per output (one datagram
                              // per frame on UDP); false: each of its producer's lines on its own
    bool serverOnly;          // only outServer carries it
    bool playsReceiver;       // on outServer the port plays an SBS-3 receiver with its login
};

// Every row: the output types in the order the options' help texts list them, then the formats
// that no output carries.
std::span<const FormatInfo> formatTable();

// The row of the format (for beast and msg the one that takes every frame); null for a value
// out of range.
const FormatInfo* findFormat(MessageFormat format);

// The output type written so (any letter case), or null.
const FormatInfo* findOutputType(std::string_view optionText);
// The output type of the format that takes all its frames, or only the multilateration ones;
// null when there is none.
const FormatInfo* findOutputType(MessageFormat format, bool mlatOnly);

// "beast, avr, ..." of the output types the option takes, with a blank after each comma so that
// the help text wraps between words.
std::string outputTypeList(OutputOption option);

// "none", "beast", "sbs10001", "sbs30006", "avr", "avrmlat", "msg", "bin", "fatsv"; any other
// value is "unknown".
const char* formatName(MessageFormat format);

// How the format's output bytes are made (none for a value out of range).
OutputEncoding encodingOf(MessageFormat format);

}  // namespace vantrel
