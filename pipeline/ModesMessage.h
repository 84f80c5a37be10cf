// ModesMessage: one received frame as it came in (format of origin, timestamp, signal level, the
// frame or text bytes, receive time, the input's id tag and the session's receiver location),
// and its encoders into every output wire format. A demultiplexor makes one per frame and the
// dispatcher reads it; it is shared by reference count and used on the main thread only.
//
// Message: the read-only view of a ModesMessage that the decoder and the statistics take. It
// points into the ModesMessage it was made from and is valid only while that message lives.
#pragma once

#include "core/ByteBuffer.h"
#include "core/MessageFormat.h"

#include <boost/container/small_vector.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

class ReceiverLocation;

struct Message {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint8_t signal = 0;
    std::array<uint8_t, 6> timestamp{};
    bool isText = false;  // the format of origin is msg
    bool synthesized = false;
    uint32_t receiveTime = 0;
    ReceiverLocation* receiverLocation = nullptr;
    bool tagged = false;
    const std::string* tag = nullptr;  // the input's id; meaningful when tagged
    bool mlat = false;
};

class ModesMessage {
  public:
    // Frames of up to 14 bytes stay inline; text lines spill to the heap.
    // Boost 1.74 rounds the inline capacity down to a multiple of 8: 16 keeps 14 bytes inline.
    using Bytes = boost::container::small_vector<uint8_t, 16>;

    MessageFormat format = MessageFormat::none;
    bool mlat = false;
    std::array<uint8_t, 6> timestamp{};  // 48 bits, most significant byte first
    uint8_t signal = 0;
    Bytes data;
    bool synthesized = false;
    ReceiverLocation* receiverLocation = nullptr;  // not owned
    uint32_t receiveTime = 0;                      // seconds since 1970
    bool tagged = false;
    std::string tag;

    uint32_t length() const { return static_cast<uint32_t>(data.size()); }

    // Fills the message from one frame or line of the given format (layouts: Beast frame after
    // unescaping, SBS payload type byte first, AVR and AVR-with-timestamp lines, msg lines, bin
    // bytes). Reads only [bytes, bytes + count). False when the input is malformed; the message
    // then keeps its format and receive time and holds no data.
    bool init(MessageFormat format, const uint8_t* bytes, uint32_t count);

    Message toMessage() const;

    // Encoders: each appends the message's form in that format to out and returns the number of
    // bytes appended, 0 (out unchanged) when the message has no form in that format.
    size_t appendBeast(ByteBuffer& out) const;
    size_t appendAvr(ByteBuffer& out) const;
    size_t appendAvrMlat(ByteBuffer& out) const;
    size_t appendSbs(ByteBuffer& out) const;  // serves sbs10001 and sbs30006
    // The encoder of a frame encoding (beast, sbs, avr, avrMlat); 0 for the line encodings (the
    // output router writes BaseStation lines, the FATSV producer its own) and none.
    size_t appendEncoded(OutputEncoding encoding, ByteBuffer& out) const;
    // The same by the output format (beast, sbs10001, sbs30006, avr, avrmlat).
    size_t appendFrameFormat(MessageFormat wireFormat, ByteBuffer& out) const {
        return appendEncoded(encodingOf(wireFormat), out);
    }

    // The same forms, each in a new buffer; an empty pointer when the message has no such form.
    SharedBuffer toBeast() const;
    SharedBuffer toAvr() const;
    SharedBuffer toAvrMlat() const;
    SharedBuffer toSbs() const;
    SharedBuffer toFrameFormat(MessageFormat wireFormat) const;
};

using ModesMessagePtr = std::shared_ptr<ModesMessage>;

// Reads n bytes from 2n hexadecimal characters, high nibble first; a character that is not a
// hexadecimal digit gives 0 for its nibble.
void hexToBytes(const char* text, uint8_t* out, uint32_t n);

}  // namespace vantrel
