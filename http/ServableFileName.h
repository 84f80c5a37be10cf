// isServableFileName: the rule for the names of files the web server serves from a folder the
// operator names (pictures, silhouettes): letters, digits, "-", "_" and "." only, not beginning
// with "." (no hidden file, no "." or ".."), and a passive image type (isImageExtension). The
// web server applies it to every such request, and ServedFile::serves for whoever hands out the
// URL of such a file, so that no URL is given that would be refused.
#pragma once

#include "http/FileReplyHeaders.h"

#include <string_view>

namespace vantrel {

inline bool isServableFileName(std::string_view name) {
    if (name.empty() || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_' || c == '.';
        if (!allowed) {
            return false;
        }
    }
    return isImageExtension(fileExtension(name));
}

}  // namespace vantrel
