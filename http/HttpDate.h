// HTTP dates ("Date", "Last-Modified", "If-Modified-Since"): formatting in the usual form and a
// tolerant parser of the forms browsers and older clients send. Free functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// "Tue, 05 Jan 2021 10:00:00 GMT": the time in UTC with English day and month abbreviations.
std::string formatHttpDate(int64_t secondsSince1970);

// Seconds since 1970 (UTC) of a date in one of the forms "Tue, 05 Jan 2021 10:00:00",
// "05/Jan/2021 10:00:00", "05 Jan 2021 10:00:00" and "05-Jan-2021 10:00:00" (anything may
// follow, such as " GMT"), with an English month abbreviation in exact case and a year after
// 1970; 0 for anything else.
int64_t parseHttpDate(std::string_view text);

}  // namespace vantrel
