// The image look-up: only regular files directly inside the configured directories are found, and
// only under names the web server serves from them (others could reach elsewhere, or give a URL
// the browser cannot load); a file counts exactly when the web server serves it, so a link does
// not.
#include "store/AircraftImageLocator.h"

#include "http/HttpServer.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) {
    std::ofstream(file) << "x";
}

class AircraftImageLocatorTest : public ::testing::Test {
  protected:
    AircraftImageLocatorTest() {
        fs::create_directories(silhouettes());
        fs::create_directories(pictures());
        touch(silhouettes() / "B738.bmp");
        fs::create_directory(silhouettes() / "A320.bmp");  // a directory, not a file
        touch(pictures() / "G-ABCD.jpg");
        touch(pictures() / "4CA2B5.jpg");
        touch(pictures() / "00002A.jpg");
        touch(pictures() / "N 12#?.jpg");
        touch(pictures() / ".HIDDEN.jpg");
        touch(pictures() / "F-Ã©T.jpg");
        touch(dir.path() / "secret.jpg");  // beside the directories, never to be reached
        touch(dir.path() / "secret.bmp");
        fs::create_symlink(pictures() / "G-ABCD.jpg", pictures() / "LINKED.jpg");
        fs::create_symlink("../secret.jpg", pictures() / "OUTSIDE.jpg");
        fs::create_symlink("B738.bmp", silhouettes() / "A321.bmp");
        ::mkfifo((pictures() / "PIPE.jpg").c_str(), 0600);
    }

    fs::path silhouettes() const { return dir.path() / "silhouettes"; }
    fs::path pictures() const { return dir.path() / "pictures"; }

    test::TempDir dir;
    AircraftImageLocator locator{silhouettes().string(), pictures().string()};
};

TEST_F(AircraftImageLocatorTest, SilhouettesByTypeCode) {
    const struct {
        const char* type;
        const char* url;
    } cases[] = {
        {"B738", "/img/silhouettes/B738.bmp"},
        {"b738", ""},  // the file system tells case apart
        {"A320", ""},  // a directory of that name
        {"C172", ""},  // no file
        {"", ""},
        {"../secret", ""},
        {"..", ""},
        {"sub/B738", ""},
        {"..\\secret", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locator.silhouetteUrl(c.type), c.url) << c.type;
    }
}

TEST_F(AircraftImageLocatorTest, PicturesByRegistrationThenByAddress) {
    const struct {
        uint32_t icao;
        const char* registration;
        const char* url;
    } cases[] = {
        {0x4CA2B5, "G-ABCD", "/img/aircrafts/G-ABCD.jpg"},
        {0x4CA2B5, "G-NONE", "/img/aircrafts/4CA2B5.jpg"},
        {0x4CA2B5, "", "/img/aircrafts/4CA2B5.jpg"},  // an empty registration still finds the address
        {0x00002A, "", "/img/aircrafts/00002A.jpg"},  // six digits, zero-filled
        {0x3C6586, "G-NONE", ""},
        {0, "G-NONE", ""},
        // Files the web server would not serve: the address's picture stands in.
        {0x3C6586, "N 12#?", ""},
        {0x4CA2B5, "N 12#?", "/img/aircrafts/4CA2B5.jpg"},
        {0x4CA2B5, ".HIDDEN", "/img/aircrafts/4CA2B5.jpg"},
        {0x4CA2B5, "F-Ã©T", "/img/aircrafts/4CA2B5.jpg"},
        // A link, even to a file in place: the web server does not follow it.
        {0x3C6586, "LINKED", ""},
        {0x4CA2B5, "LINKED", "/img/aircrafts/4CA2B5.jpg"},
        {0x3C6586, "../secret", ""},
        {0x4CA2B5, "../secret", "/img/aircrafts/4CA2B5.jpg"},  // the refused name falls back to the address
        {0x3C6586, "..\\secret", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locator.pictureUrl(c.icao, c.registration), c.url) << c.registration;
    }
    // A NUL byte would cut the path short where the system reads it.
    const std::string withNul("G-ABCD\0x", 8);
    EXPECT_EQ(locator.findPicture(withNul), "");
    EXPECT_EQ(locator.silhouetteUrl(std::string("B738\0x", 6)), "");
}

TEST_F(AircraftImageLocatorTest, AFileCountsExactlyWhenTheWebServerServesIt) {
    HttpServer server;
    server.addDirectory(std::string(AircraftImageLocator::silhouettePrefix), silhouettes().string());
    server.addDirectory(std::string(AircraftImageLocator::picturePrefix), pictures().string());
    server.start(0);
    const struct {
        const char* stem;
        bool silhouette;
        bool served;
    } cases[] = {
        {"B738", true, true},       // a regular file
        {"A320", true, false},      // a directory
        {"A321", true, false},      // a link to a file beside it
        {"G-ABCD", false, true},    // a regular file
        {"LINKED", false, false},   // a link to a file beside it
        {"OUTSIDE", false, false},  // a link out of the folder
        {"PIPE", false, false},     // a FIFO
        {"NONE", false, false},     // nothing
        {".HIDDEN", false, false},  // a hidden file
    };
    for (const auto& c : cases) {
        const std::string url = c.silhouette ? locator.silhouetteUrl(c.stem) : locator.findPicture(c.stem);
        const std::string target =
            c.silhouette ? std::string(AircraftImageLocator::silhouettePrefix) + "/" + c.stem + ".bmp"
                         : std::string(AircraftImageLocator::picturePrefix) + "/" + c.stem + ".jpg";
        EXPECT_EQ(url, c.served ? target : "") << c.stem;
        test::HttpTestClient client;
        ASSERT_TRUE(client.connect(server.listeningPort()));
        const auto reply = client.exchange(test::httpRequest("GET", target));
        ASSERT_TRUE(reply) << target;
        EXPECT_EQ(reply->status, c.served ? 200u : 404u) << target;
    }
}

TEST_F(AircraftImageLocatorTest, WithoutTheDirectoriesNothingIsFoundEvenWhenFilesExist) {
    const AircraftImageLocator none("", "");
    EXPECT_EQ(none.silhouetteUrl("B738"), "");
    EXPECT_EQ(none.pictureUrl(0x4CA2B5, "G-ABCD"), "");
    const AircraftImageLocator missing((dir.path() / "gone").string(), (dir.path() / "gone").string());
    EXPECT_EQ(missing.silhouetteUrl("B738"), "");
    EXPECT_EQ(missing.pictureUrl(0x4CA2B5, "G-ABCD"), "");
}

}  // namespace
}  // namespace vantrel
