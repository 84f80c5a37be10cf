// AircraftImageLocator: finds the silhouette of an aircraft type and the photograph of an
// aircraft in the two directories the operator names (silhouettes: "<type code>.bmp"; pictures:
// "<registration>.jpg", else "<address as six hexadecimal digits>.jpg") and answers the URL under
// which the web server serves it ("/img/silhouettes/...", "/img/aircrafts/..."), or an empty text.
// A file counts only when the web server serves it (ServedFile::serves, the directories resolved
// as the web server resolves them): a regular file directly inside the directory, never reached
// through a link, under a name the web server serves (any other name, with a path separator, a
// hidden file, a blank or a character beyond letters, digits, "-", "_" and ".", is never looked
// up), so that every URL answered is one the browser can load; otherwise the picture named after
// the address stands in. Made by the Application with the web server; holds the two directories
// and no other state, so the database worker may call it at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

class AircraftImageLocator {
  public:
    static constexpr std::string_view silhouettePrefix = "/img/silhouettes";
    static constexpr std::string_view picturePrefix = "/img/aircrafts";

    // Either directory may be empty: no image of that kind.
    AircraftImageLocator(const std::string& silhouettesDir, const std::string& picturesDir);

    std::string silhouetteUrl(std::string_view typeCode) const;
    // The picture of the registration (looked up also when it is empty), else of the address
    // (when it is not 0).
    std::string pictureUrl(uint32_t icao, std::string_view registration) const;
    // The picture named stem + ".jpg".
    std::string findPicture(std::string_view stem) const;

  private:
    const std::string silhouettesDir_;
    const std::string picturesDir_;
};

}  // namespace vantrel
