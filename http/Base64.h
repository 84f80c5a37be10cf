// Base64 (RFC 4648, standard alphabet) for the web server and its clients: decode64 reads the
// text of a Basic authentication header, base64Padding finishes a text made by an encoder that
// writes no padding of its own. Free functions without state; any thread.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel {

// A character outside the base64 alphabet.
class Base64Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Decodes text: up to two trailing "=" are dropped, every other character gives 6 bits and each
// full 8 bits one byte (n characters give floor(6n / 8) bytes; leftover bits are dropped). An
// "=" inside the text counts as 0. Any character outside the alphabet (a blank, a line break, a
// byte above 127) throws Base64Error.
std::string decode64(std::string_view text);

// The padding to append after encoding n bytes without padding: entry n mod 3.
inline constexpr std::array<std::string_view, 3> base64Padding{"", "==", "="};

}  // namespace vantrel
