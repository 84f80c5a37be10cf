// The header values of a file reply: the ETag of a file version, the extension of a path and
// the content type it gives. Free functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// The modification time in lower-case hexadecimal, ".", the size in decimal ("5ff438a0.55420");
// no quotes.
std::string makeEtag(int64_t modificationTime, uint64_t size);

// The text after the last "." of the path; "" when it holds none or ends with it.
std::string fileExtension(std::string_view path);

// "text/html", "image/png", "image/jpeg", "image/gif", "text/css", "application/x-javascript" for
// "html", "png", "jpg" and "jpeg", "gif", "css", "js"; the image and font types for "ico", "svg",
// "bmp", "woff", "woff2", "ttf", "eot" (exact case); "text/plain" for any other.
const char* contentTypeOf(std::string_view extension);

// The passive image types a mapped folder serves: "png", "jpg", "jpeg", "gif", "bmp", "ico".
// Not "svg", which can hold scripts, nor any page.
bool isImageExtension(std::string_view extension);

}  // namespace vantrel
