// JsonTextWriter: writes compact JSON text into a string, the one place that holds the rules of
// every JSON reply of the web server: no whitespace at all; a value is given as its text and goes
// out bare when it is a number (an optional "-", then 0 or digits not starting with 0, then
// optionally "." and digits) or the word true or false, quoted otherwise; four control characters
// of values (backspace, form feed, line feed, carriage return) are written as an escaped backslash
// and a letter, which the browser application splits on; keys use the standard escaping. The
// tree writer (JsonTinyWriter) writes through it, and the replies made without a tree use it
// directly. It places the commas itself; the caller keeps the nesting right. One per text, used
// by the thread that makes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

class JsonTextWriter {
  public:
    // Appends to out, which must outlive the writer.
    explicit JsonTextWriter(std::string& out) : out_(out) {}

    void beginObject() { begin('{'); }
    void endObject() { end('}'); }
    void beginArray() { begin('['); }
    void endArray() { end(']'); }

    // The name of the next member of the object being written.
    void key(std::string_view name);

    // A value given as its text.
    void value(std::string_view text);

    // A value whose text format(std::string&) appends: written straight into the output and then
    // quoted or escaped where the rules ask, so that no text is made on the side.
    template <typename Format>
    void formattedValue(Format&& format) {
        separate();
        const size_t start = out_.size();
        format(out_);
        finishValue(start);
    }

  private:
    void separate();
    void begin(char bracket);
    void end(char bracket);
    // Quotes (and escapes) the value text that starts at start, unless it goes out bare.
    void finishValue(size_t start);

    std::string& out_;
    bool afterEntry_ = false;  // a comma comes before the next value or key
};

// The escaping of values.
std::string create_escapes_tiny(std::string_view text);

}  // namespace vantrel
