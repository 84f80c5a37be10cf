// TextAppend: appends numbers to a text line in the "C" locale (std::to_chars), without a stream
// and without a temporary string. Used by the text output writers on the main thread.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// Decimal, with a leading "-" when negative.
void appendDecimal(std::string& out, int64_t value);
void appendUnsigned(std::string& out, uint64_t value);

// Upper-case hexadecimal, zero-filled to at least minDigits digits (no fill with 1).
void appendHex(std::string& out, uint32_t value, int minDigits = 1);
// The same in lower case.
void appendLowerHex(std::string& out, uint32_t value, int minDigits = 1);

// Fixed-point with the given number of decimals, rounded as printf's "%.Nf" rounds.
void appendFixed(std::string& out, double value, int decimals);

// General notation with the given number of significant digits, as printf's "%.Ng" prints it.
void appendGeneral(std::string& out, double value, int significantDigits);

// The value cut toward zero to a whole number, decimal ("%.0f" of the truncated value when it
// does not fit a 64-bit integer).
void appendTruncated(std::string& out, double value);

}  // namespace vantrel
