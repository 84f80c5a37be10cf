// The web server of the real program: its page and the JSON envelope on the web port, Basic
// authentication from the environment, the image folders of --silhouettes and --pictures, and a
// web port that is taken (the program runs on without the web server).
#include "http/Gzip.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/OnePixelBitmap.h"
#include "tests/support/processes/TcpTestListener.h"
#include "tests/support/processes/TempDir.h"
#include "tests/support/processes/VantrelProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace vantrel {
namespace {

using test::endsWith;
using test::escapeRegex;
using test::httpRequest;
using test::HttpTestClient;
using test::jsonRequest;
using test::VantrelProcess;

// Matches whatever port each test picked, and marks when requests may be sent.
constexpr const char* inputStarted = "INFO     inServer\\([0-9]+\\) started$";

// SIGTERM, then exit status 0 and "Closed successfully" as the last log line.
void stopCleanly(VantrelProcess& vantrel) {
    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
}

TEST(WebServerTest, ServesItsPageAndAnswersTheJsonEnvelope) {
    const uint16_t webPort = test::freeTcpPort();
    VantrelProcess vantrel(
        {"--web", std::to_string(webPort), "--inServer", std::to_string(test::freeTcpPort())});
    ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();

    HttpTestClient client;
    ASSERT_TRUE(client.connect(webPort));
    // The same connection carries every request up to the end of this test.
    const auto page = client.exchange(httpRequest("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200u);
    EXPECT_EQ(page->header("Content-Type"), "text/html");
    // The length header must match the body actually received.
    EXPECT_EQ(page->header("Content-Length"), std::to_string(page->body.size()));
    EXPECT_NE(page->body.find("<title>Vantrel</title>"), std::string::npos);
    // What the page loads goes out with the type a browser needs to use it.
    const struct {
        const char* path;
        const char* contentType;
    } files[] = {
        {"/js/app-instance.js", "application/x-javascript"},
        {"/css/local.css", "text/css"},
        {"/img/favicon.ico", "image/x-icon"},
        {"/img/flags/Germany.bmp", "image/bmp"},
        {"/fonts/glyphicons-halflings-regular.woff2", "font/woff2"},
        {"/fonts/glyphicons-halflings-regular.svg", "image/svg+xml"},
    };
    // Each file is requested on the shared connection and checked for status and type.
    for (const auto& file : files) {
        const auto reply = client.exchange(httpRequest("GET", file.path));
        ASSERT_TRUE(reply) << file.path;
        EXPECT_EQ(reply->status, 200u) << file.path;
        EXPECT_EQ(reply->header("Content-Type"), std::string(file.contentType)) << file.path;
    }

    // Asks for compression, so the body arrives gzip-encoded and is inflated before comparing.
    const auto json =
        client.exchange(jsonRequest(R"({"req":"googleKey","data":{}})", {"Accept-Encoding: gzip, deflate"}));
    ASSERT_TRUE(json);
    EXPECT_EQ(json->header("Content-Encoding"), "gzip");
    // The error envelope must match exactly, including the final newline.
    EXPECT_EQ(gunzip(json->body), "{\"status\":\"ERROR\",\"message\":\"No Google Maps API key provided\"}\n");
    // Without Accept-Encoding the body is compared as it arrives.
    EXPECT_EQ(client.exchange(jsonRequest(R"({"req":"nosuch","data":{}})"))->body,
              "{\"status\":\"ERROR\",\"message\":\"Unknown request name\"}\n");
    EXPECT_EQ(client.exchange(httpRequest("GET", "/nothing"))->status, 404u);

    stopCleanly(vantrel);
}

TEST(WebServerTest, CredentialsFromTheEnvironmentGuardEveryRequest) {
    const uint16_t webPort = test::freeTcpPort();
    VantrelProcess vantrel(
        {"--web", std::to_string(webPort), "--inServer", std::to_string(test::freeTcpPort())},
        {{"VANTREL_WEB_AUTH", "admin:pw"}});
    ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();
    HttpTestClient client;
    ASSERT_TRUE(client.connect(webPort));
    // A request without an Authorization header is refused with 401.
    EXPECT_EQ(client.exchange(httpRequest("GET", "/"))->status, 401u);
    // This Authorization header carries the credentials the test expects the server to accept.
    EXPECT_EQ(client.exchange(httpRequest("GET", "/", {}, {"Authorization: Basic YWRtaW46cHc="}))->status,
              200u);
    // The password must never appear anywhere in the program's output.
    EXPECT_EQ(vantrel.output().find("pw"), std::string::npos);
    stopCleanly(vantrel);
}

TEST(WebServerTest, TheImageFoldersServeTheirFilesAndSilhouettesAsPng) {
    test::TempDir root;
    std::filesystem::create_directories(root.path() / "silhouettes");
    std::filesystem::create_directories(root.path() / "pictures");
    std::ofstream(root.file("silhouettes/A320.bmp"), std::ios::binary) << test::onePixelBitmap();
    std::ofstream(root.file("pictures/3C0001.jpg"), std::ios::binary) << "a picture";
    // A file beside the folders, not in them, used below as the target of an escape from the
    // pictures folder.
    std::ofstream(root.file("outside.jpg"), std::ios::binary) << "outside";

    const uint16_t webPort = test::freeTcpPort();
    VantrelProcess vantrel({"--web", std::to_string(webPort), "--inServer",
                            std::to_string(test::freeTcpPort()), "--silhouettes",
                            root.file("silhouettes") + "/", "--pictures", root.file("pictures")});
    ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();
    HttpTestClient client;
    ASSERT_TRUE(client.connect(webPort));
    // Asked for as a BMP, but served converted: PNG type and the eight-byte PNG signature.
    const auto silhouette = client.exchange(httpRequest("GET", "/img/silhouettes/A320.bmp"));
    ASSERT_TRUE(silhouette);
    EXPECT_EQ(silhouette->header("Content-Type"), "image/png");
    EXPECT_EQ(silhouette->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The pictures folder is served under the aircrafts path.
    const auto picture = client.exchange(httpRequest("GET", "/img/aircrafts/3C0001.jpg"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->header("Content-Type"), "image/jpeg");
    EXPECT_EQ(picture->body, "a picture");
    EXPECT_EQ(picture->header("Connection"), "close") << "a streamed file ends its connection";
    EXPECT_EQ(picture->header("X-Content-Type-Options"), "nosniff");
    // Nothing outside the folders, no link (the program's environment may hold the web
    // credentials) and no active content from the map's own origin.
    std::filesystem::create_symlink("/etc/passwd", root.path() / "pictures" / "passwd.jpg");
    std::filesystem::create_symlink("/proc/self/environ", root.path() / "silhouettes" / "B744.bmp");
    std::ofstream(root.file("pictures/page.html")) << "<script>alert(1)</script>";
    std::ofstream(root.file("pictures/drawing.svg")) << "<svg onload=\"alert(1)\"/>";
    // Covers a percent-encoded "../", links out of each folder, and HTML and SVG files inside a
    // folder.
    for (const char* target :
         {"/img/aircrafts/%2e%2e%2foutside.jpg", "/img/aircrafts/passwd.jpg", "/img/silhouettes/B744.bmp",
          "/img/aircrafts/page.html", "/img/aircrafts/drawing.svg"}) {
        // A new connection for each target, since a streamed file reply closes its connection.
        HttpTestClient another;
        ASSERT_TRUE(another.connect(webPort));
        const auto refused = another.exchange(httpRequest("GET", target));
        ASSERT_TRUE(refused) << target;
        // Every refusal is a 404 that still carries nosniff.
        EXPECT_EQ(refused->status, 404u) << target;
        EXPECT_EQ(refused->header("X-Content-Type-Options"), "nosniff") << target;
    }
    stopCleanly(vantrel);
}

// A silhouette of megabytes is converted like a small one, and once per version: a new drawing
// of the same time and size (the same Etag) still gets the PNG made of the first.
TEST(WebServerTest, ASilhouetteOfMegabytesIsConvertedToPngOnce) {
    test::TempDir root;
    std::filesystem::create_directories(root.path() / "silhouettes");
    const std::string path = root.file("silhouettes/B748.bmp");
    // Rewrites the file in place at the same size; only the blue value changes.
    const auto draw = [&path](uint8_t blue) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << test::blueBitmap(1024, 683, blue);
    };
    draw(0x40);
    // The file must be over 2 MiB for this test to mean anything.
    ASSERT_GT(std::filesystem::file_size(path), 2u * 1024 * 1024);
    // Keeps the first modification time so the second drawing can be given the same one.
    const auto drawn = std::filesystem::last_write_time(path);

    const uint16_t webPort = test::freeTcpPort();
    VantrelProcess vantrel({"--web", std::to_string(webPort), "--inServer",
                            std::to_string(test::freeTcpPort()), "--silhouettes", root.file("silhouettes")});
    ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();
    HttpTestClient client;
    ASSERT_TRUE(client.connect(webPort));
    // The conversion itself may take a while on a loaded machine with the sanitizers.
    const auto get = [&client] {
        EXPECT_TRUE(client.send(httpRequest("GET", "/img/silhouettes/B748.bmp")));
        // Waits up to sixty seconds for a reply; with no reply, an empty one is used so the checks
        // below fail instead of crashing.
        return client.readReply(false, std::chrono::seconds(60)).value_or(test::HttpReply{});
    };
    const test::HttpReply first = get();
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.header("Content-Type"), "image/png");
    EXPECT_EQ(first.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // A different drawing of the same size; resetting the time below makes it look unchanged to
    // the server.
    draw(0x80);
    std::filesystem::last_write_time(path, drawn);
    for (int again = 0; again < 3; ++again) {
        const test::HttpReply reply = get();
        EXPECT_EQ(reply.header("Content-Type"), "image/png") << again;
        // The bodies are compared as a bool so that a failure does not print megabytes of image.
        EXPECT_TRUE(reply.body == first.body) << "converted again: " << again;
    }
    // A new version is converted anew.
    std::filesystem::last_write_time(path, drawn + std::chrono::seconds(1));
    const test::HttpReply redrawn = get();
    EXPECT_EQ(redrawn.header("Content-Type"), "image/png");
    EXPECT_FALSE(redrawn.body == first.body);
    stopCleanly(vantrel);
}

TEST(WebServerTest, ATakenWebPortIsReportedAndTheFeedGoesOn) {
    // Keeps the web port bound for the whole test.
    test::TcpTestListener taken;
    const uint16_t inPort = test::freeTcpPort();
    const uint16_t outPort = test::freeTcpPort();
    VantrelProcess vantrel({"--web", std::to_string(taken.port()), "--inServer", std::to_string(inPort),
                            "--outServer", "beast:" + std::to_string(outPort)});
    // The whole error, with the port and the system's reason, must end the line.
    ASSERT_TRUE(
        vantrel.waitForLine(escapeRegex("ERROR    Unable to start HTTP server: Error set listening_port " +
                                        std::to_string(taken.port()) + ": Address already in use") +
                            "$"))
        << vantrel.output();
    // The input still starts even though the web server does not.
    ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();

    // A Mode A/C reply passes every filter and leaves as it came.
    const std::string frame("\x1a\x31\x01\x02\x03\x04\x05\x06\x40\x12\x34", 11);
    test::TcpTestClient consumer;
    test::TcpTestClient feeder;
    ASSERT_TRUE(consumer.connect(outPort));
    // Waits until the output has registered the consumer, so the frame is not sent before anyone
    // is there to get it.
    ASSERT_TRUE(vantrel.waitForLine("outServer\\(beast:" + std::to_string(outPort) +
                                    "\\) 127.0.0.1:[0-9]+ connected"));
    ASSERT_TRUE(feeder.connect(inPort));
    ASSERT_TRUE(feeder.send(frame));
    // The frame must arrive byte for byte as it was sent.
    EXPECT_EQ(consumer.read(frame.size()), frame);

    stopCleanly(vantrel);
}

}  // namespace
}  // namespace vantrel
