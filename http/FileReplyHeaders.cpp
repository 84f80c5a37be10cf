/*
 * Derives the headers of a file reply: an ETag from modification time and size, and a content type
 * from the file extension, with text/plain for anything unknown.
 */
#include "http/FileReplyHeaders.h"

#include <cinttypes>
#include <cstdio>

namespace vantrel {

std::string makeEtag(int64_t modificationTime, uint64_t size) {
    char text[48];
    // Example: time 0x5f and size 1234 give "5f.1234"; a negative time prints as its 64-bit two's
    // complement in hex.
    std::snprintf(text, sizeof text, "%" PRIx64 ".%" PRIu64, static_cast<uint64_t>(modificationTime), size);
    return text;
}

std::string fileExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    // Only the text after the last dot counts: "app.min.js" gives "js", and a path without a dot
    // gives an empty extension.
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

const char* contentTypeOf(std::string_view extension) {
    struct Type {
        std::string_view extension;
        const char* contentType;
    };
    static constexpr Type types[] = {
        {"html", "text/html"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"gif", "image/gif"},
        {"jpeg", "image/jpeg"},
        {"css", "text/css"},
        {"js", "application/x-javascript"},
        // The other files of the browser application: its icon, images, flags and fonts. A
        // browser shows no SVG and no font sent as text.
        {"ico", "image/x-icon"},
        {"svg", "image/svg+xml"},
        {"bmp", "image/bmp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"eot", "application/vnd.ms-fontobject"},
    };
    for (const Type& type : types) {
        // Matching is case-sensitive, so "PNG" falls through to text/plain.
        if (type.extension == extension) {
            return type.contentType;
        }
    }
    return "text/plain";
}

bool isImageExtension(std::string_view extension) {
    for (const std::string_view image : {"png", "jpg", "jpeg", "gif", "bmp", "ico"}) {
        if (image == extension) {
            return true;
        }
    }
    return false;
}

}  // namespace vantrel
