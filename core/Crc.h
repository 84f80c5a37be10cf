// Checksums of the wire formats: the Mode S parity CRC-24 and the CRC-16 of SBS binary frames.
// Pure functions; the CRC-24 table is built at compile time, so any thread may call them.
#pragma once

#include <cstdint>

namespace vantrel {

// Mode S CRC-24 (polynomial 0xFFF409, initial 0, no reflection) of length bytes, low 24 bits.
uint32_t modesCrc24(const uint8_t* data, uint32_t length);

// Residue of a 7- or 14-byte Mode S frame: CRC-24 of all but the last 3 bytes, exclusive-or the
// last 3 bytes read big-endian. 0 for an undamaged DF11/17/18/19 frame; the address otherwise.
// 0 when length < 3.
uint32_t modesParityResidue(const uint8_t* data, uint32_t length);

// CRC-16/XMODEM (polynomial 0x1021, initial 0, MSB first) of length bytes.
uint16_t crc16(const uint8_t* data, uint32_t length);

// One byte of an MSB-first CRC-16 with any polynomial.
uint16_t crc16Step(uint16_t crc, uint16_t polynomial, uint8_t byte);

}  // namespace vantrel
