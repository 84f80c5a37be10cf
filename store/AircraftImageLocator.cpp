#include "store/AircraftImageLocator.h"

#include "core/TextAppend.h"
#include "http/ServedFile.h"

namespace vantrel {

namespace {

// The URL of stem + extension in directory when the web server serves that file, else empty.
std::string findImage(const std::string& directory, std::string_view prefix, std::string_view stem,
                      std::string_view extension) {
    std::string name(stem);
    name += extension;
    // Only a name the web server serves (it can reach nothing outside the folder, and the URL
    // needs no escapes) and a file it opens: a link is never followed.
    if (directory.empty() || !ServedFile::serves(directory, name)) {
        return {};
    }
    std::string url(prefix);
    url += '/';
    url += name;
    return url;
}

}  // namespace

AircraftImageLocator::AircraftImageLocator(const std::string& silhouettesDir, const std::string& picturesDir)
    : silhouettesDir_(silhouettesDir.empty() ? "" : resolveFolder(silhouettesDir)),
      picturesDir_(picturesDir.empty() ? "" : resolveFolder(picturesDir)) {}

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
