// SbsLoginSecrets: every fixed value of the SBS receiver login and its byte scrambler, in one
// place. The receiver side (ModesSbsDemultiplexor) and the emulated receiver (the sbs10001 output
// port) both take their values from here, so Vantrel always logs into its own port. Pure data and
// pure functions; any thread.
//
// These are Vantrel's own values. A receiver built with other values refuses the SBS-1 login (its
// challenge then fails its check and the login ends with " SBS-1 LOGIN1 crc error").
//
// Message types of the login (the first payload byte, never scrambled):
//   0x17 login request (receiver side → receiver), 0x26 SBS-3 login answer,
//   0x27 SBS-1 challenge, 0x28 SBS-1 confirmation; the reply to the challenge and the baud frame
//   take their type from the first byte of their two-byte heads (0x29 and 0x2A).
//
// The scrambler (payload bytes 1 to the end; the type byte stays plain). Two 16-bit registers r1
// and r2 start at the key pair; the chaining value c starts at the type byte. For each byte p:
//   r1 = crc16Step(r1, 0x1021, c);  r2 = crc16Step(r2, 0x8005, c)
//   scrambled = ((p ^ low(r1)) + (low(r2) ^ c)) mod 256
//   c = rotateLeft8(c, 1) ^ p
// Unscrambling runs the same registers and chain over the plain bytes it recovers:
//   p = ((scrambled - (low(r2) ^ c)) mod 256) ^ low(r1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel {

class SbsLoginSecrets {
  public:
    struct KeyPair {
        uint16_t first;
        uint16_t second;
    };

    static constexpr uint8_t loginRequestType = 0x17;
    static constexpr uint8_t loginAnswerType = 0x26;
    static constexpr uint8_t challengeType = 0x27;
    static constexpr uint8_t confirmationType = 0x28;

    // Scrambles the login request (the template below) sent at start.
    static constexpr KeyPair loginKeys{0x5A3C, 0xC3A5};
    // Unscrambles the SBS-1 challenge.
    static constexpr KeyPair challengeKeys{0x1E2D, 0x4B78};

    // The login request: its type, then nine bytes of Vantrel's own ("VANTREL" and a version 1.0).
    static constexpr std::array<uint8_t, 10> loginTemplate{
        loginRequestType, 'V', 'A', 'N', 'T', 'R', 'E', 'L', 0x01, 0x00};
    // The reply to the SBS-1 challenge: this head, then the challenge's payload bytes 10 to 17.
    static constexpr std::array<uint8_t, 2> replyHead{0x29, 0x01};
    // The baud frame of a serial receiver: this head, then the speed (32 bits, low byte first).
    static constexpr std::array<uint8_t, 2> baudHead{0x2A, 0x01};

    // The SBS-3 login answer (type 0x26), offsets from the type byte. Offset 1 echoes the login
    // request's first payload byte; the bytes at 30, 31 and 34 are further device record bytes.
    struct Answer {
        static constexpr size_t size = 35;
        static constexpr size_t serialOffset = 2;  // six characters, then two blanks
        static constexpr size_t serialSize = 8;
        static constexpr size_t modelOffset = 10;  // "SBS-3", then blanks
        static constexpr size_t modelSize = 16;
        static constexpr size_t firmwareOffset = 26;  // 16 bits, low byte first
        static constexpr size_t fpgaOffset = 28;      // major, minor
        static constexpr size_t uiOffset = 32;        // major, minor
        // The shortest answer that holds every field above.
        static constexpr size_t minimumSize = uiOffset + 2;
    };

    // In place over payload[1] to payload[length - 1]; nothing for fewer than two bytes.
    static void scramble(uint8_t* payload, size_t length, KeyPair keys);
    static void unscramble(uint8_t* payload, size_t length, KeyPair keys);
};

}  // namespace vantrel
