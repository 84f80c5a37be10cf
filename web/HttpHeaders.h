// HttpHeaders: the header lines of one request or answer of the outside-service clients, by name.
// Header names are compared without regard to letter case (ASCII), so "content-length" finds
// "Content-Length" and a later line of the same name replaces the earlier one; the map keeps
// the names in that order. A request's map is shared between the caller and its client. Plain
// value type; one thread at a time.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vantrel {

struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const;
};

using HttpHeaders = std::map<std::string, std::string, HeaderNameLess>;

}  // namespace vantrel
