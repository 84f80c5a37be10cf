/*
 * Formats epoch seconds as an HTTP date through gmtime_r and fixed English name tables, and parses
 * dates by trying one form after another with a small scanner. scanDate first tries a day name and
 * comma before day, month, year and time, then day-month-year with '/', whitespace and '-' between
 * the parts, each try on a fresh scanner. parseHttpDate turns the first match into seconds with
 * timegm, and 0 stands for any failure.
 */
#include "http/HttpDate.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <optional>

namespace vantrel {

namespace {

constexpr std::array<const char*, 7> dayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads a date form item by item; whitespace is skipped before numbers and words, as a scanf
// format would, while separators must follow at once.
class DateScanner {
  public:
    explicit DateScanner(std::string_view text) : text(text) {}

    bool separator(char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // A signed decimal number of at most nine digits.
    std::optional<int> number() {
        // At most nine digits keeps the value within int; a tenth digit makes the whole number
        // fail, so "1234567890" gives nullopt rather than 123456789. A sign must touch its digits:
        // "-5" gives -5, "- 5" fails.
        skipSpaces();
        const bool negative = separator('-');
        if (!negative) {
            separator('+');
        }
        int value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9) {
            value = value * 10 + (text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || (at < text.size() && text[at] >= '0' && text[at] <= '9')) {
            return std::nullopt;
        }
        return negative ? -value : value;
    }

    // Up to three characters other than whitespace.
    std::optional<std::string_view> word() {
        // Stops after three characters, so "Tuesday," yields "Tue" and the comma check then meets
        // 's' and fails; a full month name such as "January" fails in the same way at the year.
        skipSpaces();
        const size_t start = at;
        while (at < text.size() && at - start < 3 && !isSpace(text[at])) {
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
        return text.substr(start, at - start);
    }

  private:
    // Space, tab, newline, vertical tab, form feed and carriage return.
    static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void skipSpaces() {
        while (at < text.size() && isSpace(text[at])) {
            ++at;
        }
    }

    std::string_view text;
    size_t at = 0;
};

struct DateFields {
    int day = 0;
    std::string_view month;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// day <sep> month <sep> year hh:mm:ss, where sep is '\0' for whitespace only.
bool scanDayMonthYear(DateScanner& scan, char sep, DateFields& fields) {
    auto day = scan.number();
    if (!day || (sep != '\0' && !scan.separator(sep))) {
        return false;
    }
    auto month = scan.word();
    if (!month || (sep != '\0' && !scan.separator(sep))) {
        return false;
    }
    auto year = scan.number();
    // The hour follows the year after whitespace only, so a 'T' between them fails the form.
    auto hour = year ? scan.number() : std::nullopt;
    if (!hour || !scan.separator(':')) {
        return false;
    }
    auto minute = scan.number();
    if (!minute || !scan.separator(':')) {
        return false;
    }
    auto second = scan.number();
    if (!second) {
        return false;
    }
    // fields is written only on success, so scanDate can reuse one DateFields across its tries.
    fields = {*day, *month, *year, *hour, *minute, *second};
    return true;
}

std::optional<DateFields> scanDate(std::string_view text) {
    DateFields fields;
    {
        // Each try needs its own scanner, since a failed one leaves its position part-way through
        // the text.
        DateScanner scan(text);  // "Tue, 05 Jan 2021 10:00:00"
        if (scan.word() && scan.separator(',') && scanDayMonthYear(scan, '\0', fields)) {
            return fields;
        }
    }
    for (const char sep : {'/', '\0', '-'}) {
        DateScanner scan(text);
        if (scanDayMonthYear(scan, sep, fields)) {
            return fields;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string formatHttpDate(int64_t secondsSince1970) {
    const time_t time = static_cast<time_t>(secondsSince1970);
    struct tm utc {};
    gmtime_r(&time, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", dayNames[utc.tm_wday % 7],
                  utc.tm_mday, monthNames[utc.tm_mon % 12].data(), utc.tm_year + 1900, utc.tm_hour,
                  utc.tm_min, utc.tm_sec);
    return text;
}

int64_t parseHttpDate(std::string_view text) {
    const auto fields = scanDate(text);
    // A year of 1970 or earlier, 1970 itself included, gives the same 0 as a failure.
    if (!fields || fields->year <= 1970) {
        return 0;
    }
    int month = -1;
    // Exact-case match, so "jan" or "JAN" gives 0.
    for (size_t i = 0; i < monthNames.size(); ++i) {
        if (monthNames[i] == fields->month) {
            month = static_cast<int>(i);
        }
    }
    if (month < 0) {
        return 0;
    }
    struct tm utc {};
    utc.tm_year = fields->year - 1900;
    utc.tm_mon = month;
    utc.tm_mday = fields->day;
    utc.tm_hour = fields->hour;
    utc.tm_min = fields->minute;
    utc.tm_sec = fields->second;
    return static_cast<int64_t>(timegm(&utc));
}

}  // namespace vantrel
