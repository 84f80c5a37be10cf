/*
 * Both functions build one KeyStream from the keys and the plain type byte, advance it before each
 * byte and chain in the plain byte after it, so both sides derive the same masks as long as every
 * byte is recovered.
 */
#include "pipeline/SbsLoginSecrets.h"

#include "core/Crc.h"

namespace vantrel {

namespace {

constexpr uint16_t firstPolynomial = 0x1021;
constexpr uint16_t secondPolynomial = 0x8005;

// The key stream and the chaining value over the plain bytes of one frame.
class KeyStream {
  public:
    KeyStream(SbsLoginSecrets::KeyPair keys, uint8_t typeByte)
        : r1(keys.first), r2(keys.second), chain(typeByte) {}

    // Advances the registers for the next byte.
    void advance() {
        r1 = crc16Step(r1, firstPolynomial, chain);
        r2 = crc16Step(r2, secondPolynomial, chain);
    }
    uint8_t xorMask() const { return static_cast<uint8_t>(r1); }
    uint8_t addend() const { return static_cast<uint8_t>(static_cast<uint8_t>(r2) ^ chain); }
    void chainIn(uint8_t plain) { chain = static_cast<uint8_t>(((chain << 1) | (chain >> 7)) ^ plain); }

  private:
    uint16_t r1;
    uint16_t r2;
    uint8_t chain;
};

}  // namespace

void SbsLoginSecrets::scramble(uint8_t* payload, size_t length, KeyPair keys) {
    // A one-byte payload is only its type byte, which stays plain.
    if (length < 2) {
        return;
    }
    KeyStream stream(keys, payload[0]);
    for (size_t i = 1; i < length; ++i) {
        stream.advance();
        const uint8_t plain = payload[i];
        payload[i] = static_cast<uint8_t>((plain ^ stream.xorMask()) + stream.addend());
        // The plain byte is chained, not the scrambled one, so one changed scrambled byte changes
        // the chain for every later byte.
        stream.chainIn(plain);
    }
}

void SbsLoginSecrets::unscramble(uint8_t* payload, size_t length, KeyPair keys) {
    if (length < 2) {
        return;
    }
    KeyStream stream(keys, payload[0]);
    for (size_t i = 1; i < length; ++i) {
        stream.advance();
        // Subtract the addend, then xor, undoing scramble's steps in reverse order; the casts keep
        // the subtraction mod 256.
        const uint8_t plain =
            static_cast<uint8_t>(static_cast<uint8_t>(payload[i] - stream.addend()) ^ stream.xorMask());
        payload[i] = plain;
        stream.chainIn(plain);
    }
}

}  // namespace vantrel
