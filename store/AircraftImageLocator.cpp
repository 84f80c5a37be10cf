#include "store/AircraftImageLocator.h"

#include "core/TextAppend.h"
#include "http/ServableFileName.h"

#include <filesystem>
#include <system_error>

namespace vantrel {

namespace {

bool isRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The URL of directory + "/" + stem + extension when that is a regular file, else empty.
std::string findImage(const std::string& directory, std::string_view prefix, std::string_view stem,
                      std::string_view extension) {
    std::string name(stem);
    name += extension;
    // Only a name the web server serves: it can reach nothing outside the folder, and the URL
    // needs no escapes.
    if (directory.empty() || !isServableFileName(name) || !isRegularFile(directory + '/' + name)) {
        return {};
    }
    std::string url(prefix);
    url += '/';
    url += name;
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
