#include "store/AircraftImageLocator.h"

#include "core/TextAppend.h"

#include <filesystem>
#include <system_error>

namespace vantrel {

namespace {

// A name that could reach outside its directory (or that the system would cut short).
bool safeName(std::string_view stem) {
    return stem.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           stem.find("..") == std::string_view::npos;
}

bool isRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void appendPercentEncoded(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            appendHex(out, byte, 2);
        }
    }
}

// The URL of directory + "/" + stem + extension when that is a regular file, else empty.
std::string findImage(const std::string& directory, std::string_view prefix, std::string_view stem,
                      std::string_view extension) {
    if (directory.empty() || !safeName(stem)) {
        return {};
    }
    std::string path = directory;
    path += '/';
    path += stem;
    path += extension;
    if (!isRegularFile(path)) {
        return {};
    }
    std::string url(prefix);
    url += '/';
    appendPercentEncoded(url, stem);
    url += extension;
    return url;
}

}  // namespace

AircraftImageLocator::AircraftImageLocator(std::string silhouettesDir, std::string picturesDir)
    : silhouettesDir_(std::move(silhouettesDir)), picturesDir_(std::move(picturesDir)) {}

std::string AircraftImageLocator::silhouetteUrl(std::string_view typeCode) const {
    return findImage(silhouettesDir_, silhouettePrefix, typeCode, ".bmp");
}

std::string AircraftImageLocator::findPicture(std::string_view stem) const {
    return findImage(picturesDir_, picturePrefix, stem, ".jpg");
}

std::string AircraftImageLocator::pictureUrl(uint32_t icao, std::string_view registration) const {
    if (picturesDir_.empty()) {
        return {};
    }
    std::string url = findPicture(registration);
    if (url.empty() && icao != 0) {
        std::string address;
        appendHex(address, icao, 6);
        url = findPicture(address);
    }
    return url;
}

}  // namespace vantrel
