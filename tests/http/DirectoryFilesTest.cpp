// The web server's mapped directories on a loopback port, in process: a file lying directly in
// the folder is served with its ETag, dates, 304 and HEAD and streamed in pieces; every other
// name is refused with 404 before anything outside the folder is opened; a bitmap goes through
// the converter, and is sent as it is when the converter refuses it; a file that cannot be opened
// is logged once a minute at most.
#include "http/HttpServer.h"

#include "http/ServedFile.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vantrel {
namespace {

using test::HttpReply;
using test::httpRequest;
using test::HttpTestClient;

// The server's clock, exactly one day (86400 s) after fileTime, so every reply's Date header is
// known in advance.
constexpr int64_t now = 1609840800;       // Tue, 05 Jan 2021 10:00:00 GMT
// Every file written here gets this as both its access and modification time, which gives the
// ETag's leading hex part and the Last-Modified value below.
constexpr int64_t fileTime = 1609754400;  // Mon, 04 Jan 2021 10:00:00 GMT (5ff2e720)
const char* const fileDate = "Mon, 04 Jan 2021 10:00:00 GMT";

// The ofstream is a temporary destroyed at the end of its statement, so the bytes are flushed and
// the file closed before utime stamps it; a write after the stamp would replace the time with the
// current one.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    const utimbuf times{static_cast<time_t>(fileTime), static_cast<time_t>(fileTime)};
    ::utime(path.c_str(), &times);
}

// Bytes that vary along the file, so a chunk that is lost, repeated or out of order makes the
// reassembled body differ from the expected one.
std::string pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>(i * 7 % 251);
    }
    return out;
}

// Each test gets a fresh temporary root holding two served folders and an unreadable file beside
// them, a server with three mappings on a port the system picks, and a log capture that the tests
// check for errors.
class DirectoryFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The served folders lie inside the temporary one, beside a file that must stay out of reach.
        std::filesystem::create_directories(root.path() / "pictures" / "sub");
        std::filesystem::create_directories(root.path() / "silhouettes");
        pictures = root.file("pictures");
        silhouettes = root.file("silhouettes");
        // The secret lies one level above both served folders, so "../secret.txt" from either
        // mapping would reach it; the chmod makes any attempt to open it visible in the log.
        writeFile(root.file("secret.txt"), "secret");
        ::chmod(root.file("secret.txt").c_str(), 0);  // reaching its open would log "Can't open"
        // 200000 bytes, more than three 65536-byte pieces, so the reply is streamed in four
        // chunks.
        writeFile(pictures + "/plane.jpg", pattern(200000));
        // These three files must all be refused: a name starting with a dot, a name with a space
        // and a file inside a subfolder.
        writeFile(pictures + "/.hidden", "hidden");
        writeFile(pictures + "/a b.jpg", "blank");
        writeFile(pictures + "/sub/x.jpg", "nested");
        // The converter below accepts only paths containing "A320", so A320.bmp is converted and
        // B744.bmp is refused.
        writeFile(silhouettes + "/A320.bmp", "BM a bitmap");
        writeFile(silhouettes + "/B744.bmp", "BM refused");
        server = std::make_unique<HttpServer>(nullptr, [] { return now; });
        // The converter gets the full path, the ETag and the opened file; it returns false to
        // leave the file unconverted, and on true whatever it appended to out becomes the body.
        server->addDirectory(
            "/img/silhouettes", silhouettes,
            [](const std::string& path, const std::string& etag, std::istream& file, std::string& out) {
                // The whole stream is read before the name is checked, for refused files as well.
                const std::string bytes(std::istreambuf_iterator<char>(file), {});
                if (path.find("A320") == std::string::npos) {
                    return false;
                }
                // For A320.bmp this gives "png of A320.bmp 5ff2e720.11 BM a bitmap", 11 being the
                // length of the bitmap's text.
                out += "png of " + std::filesystem::path(path).filename().string() + " " + etag + " " + bytes;
                return true;
            });
        // No converter here, so a bitmap in this folder goes out unchanged.
        server->addDirectory("/img/aircrafts", pictures);
        // A folder named through a link is served: the operator chose it.
        std::filesystem::create_directory_symlink(pictures, root.file("linked"));
        server->addDirectory("/img/linked", root.file("linked"));
        // Port 0 lets the system choose; exchange reads the chosen one from listeningPort.
        server->start(0);
    }

    // Each request goes over a new connection. headRequest tells the client not to wait for a
    // body. On failure the expectation is recorded and an empty reply returned, so the caller's
    // checks fail on its fields instead of crashing.
    HttpReply exchange(const std::string& request, bool headRequest = false) {
        HttpTestClient client;
        EXPECT_TRUE(client.connect(server->listeningPort()));
        auto reply = client.exchange(request, headRequest);
        EXPECT_TRUE(reply) << request;
        return reply.value_or(HttpReply{});
    }

    // Members are destroyed in reverse order, so the server goes first, while the log capture
    // still records and before the temporary root is removed.
    test::TempDir root;
    std::string pictures;
    std::string silhouettes;
    test::LogCapture log;
    std::unique_ptr<HttpServer> server;
};

TEST_F(DirectoryFilesTest, AFileIsStreamedInPiecesWithItsEtagAndDates) {
    const HttpReply reply = exchange(httpRequest("GET", "/img/aircrafts/plane.jpg"));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("Content-Type"), "image/jpeg");
    // The ETag is the modification time in hex, a dot, then the size in decimal.
    EXPECT_EQ(reply.header("Etag"), "5ff2e720.200000");
    EXPECT_EQ(reply.header("Last-Modified"), fileDate);
    EXPECT_EQ(reply.header("Date"), "Tue, 05 Jan 2021 10:00:00 GMT");
    EXPECT_EQ(reply.header("Connection"), "close") << "the kit ends a connection after a streamed reply";
    EXPECT_EQ(reply.body, pattern(200000));
    // 65536, 65536, 65536 and 3392 bytes, then the last chunk.
    size_t at = reply.raw.find("\r\n\r\n") + 4;
    // Chunk sizes are hex: 0x10000 is 65536, and 200000 - 3 × 65536 = 3392 = 0xD40.
    for (const char* size : {"10000", "10000", "10000", "D40"}) {
        ASSERT_EQ(reply.raw.compare(at, std::string(size).size() + 2, std::string(size) + "\r\n"), 0) << size;
        // Steps over the size line, its CRLF, the data and the CRLF after it; for "10000" that is
        // 5 + 2 + 65536 + 2 = 65545 bytes.
        at += std::string(size).size() + 2 + std::stoul(size, nullptr, 16) + 2;
    }
    EXPECT_EQ(reply.raw.substr(at), "0\r\n\r\n");

    // HEAD reports the whole file's length and ETag but sends nothing after the blank line that
    // ends the headers.
    const HttpReply head = exchange(httpRequest("HEAD", "/img/aircrafts/plane.jpg"), true);
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("Content-Length"), "200000");
    EXPECT_EQ(head.header("Etag"), "5ff2e720.200000");
    EXPECT_TRUE(head.body.empty());
    EXPECT_TRUE(head.raw.size() >= 4 && head.raw.compare(head.raw.size() - 4, 4, "\r\n\r\n") == 0);

    // If-None-Match must equal the unquoted tag, so the quoted form counts as a mismatch;
    // If-Modified-Since at the file's own date gives 304, while an earlier date or unreadable text
    // gives the full reply.
    const struct {
        std::string header;
        unsigned status;
    } conditions[] = {
        {"If-None-Match: 5ff2e720.200000", 304},
        {"If-None-Match: \"5ff2e720.200000\"", 200},
        {std::string("If-Modified-Since: ") + fileDate, 304},
        {"If-Modified-Since: Sun, 03 Jan 2021 10:00:00 GMT", 200},
        {"If-Modified-Since: yesterday", 200},
    };
    for (const auto& c : conditions) {
        const HttpReply conditional =
            exchange(httpRequest("HEAD", "/img/aircrafts/plane.jpg", {}, {c.header}), true);
        EXPECT_EQ(conditional.status, c.status) << c.header;
    }
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
}

// Every target must get 404 with the body "Not Found"; had any of them reached the open of
// secret.txt, its "Can't open" error would show in the final log check.
TEST_F(DirectoryFilesTest, EveryOtherNameIsNotFoundAndNothingOutsideTheFolderIsOpened) {
    // Plain, percent-encoded and double-encoded traversals, an embedded NUL, dot names, a space, a
    // subfolder, the folder itself with and without a slash, a name glued to the prefix, and a
    // missing file.
    const char* const targets[] = {
        "/img/aircrafts/..",
        "/img/aircrafts/../secret.txt",
        "/img/aircrafts/%2e%2e%2fsecret.txt",
        "/img/aircrafts/..%2fsecret.txt",
        "/img/aircrafts/%2e%2e/secret.txt",
        "/img/aircrafts/%252e%252e%252fsecret.txt",  // decoded once only
        "/img/aircrafts/plane.jpg%00.txt",
        "/img/aircrafts/%00",
        "/img/aircrafts/.hidden",
        "/img/aircrafts/.",
        "/img/aircrafts/a%20b.jpg",
        "/img/aircrafts/sub/x.jpg",
        "/img/aircrafts/sub",
        "/img/aircrafts/",
        "/img/aircrafts",
        "/img/aircraftsplane.jpg",  // the prefix claims it: no later step
        "/img/aircrafts/missing.jpg",
        "/img/silhouettes/..",
        "/img/silhouettes/%2e%2e%2fpictures%2fplane.jpg",
    };
    for (const char* target : targets) {
        const HttpReply reply = exchange(httpRequest("GET", target));
        EXPECT_EQ(reply.status, 404u) << target;
        EXPECT_EQ(reply.body, "Not Found") << target;
    }
    // A POST to a file that GET serves is refused as well.
    EXPECT_EQ(exchange(httpRequest("POST", "/img/aircrafts/plane.jpg")).status, 404u);
    EXPECT_TRUE(log.texts(LOG_ERROR).empty()) << "something outside the folder was opened";
}

// Symbolic links, including one pointing inside the folder, a directory, a FIFO, and names whose
// extension is not an image type or is in upper case: all get 404 for GET and HEAD, each still
// with nosniff.
TEST_F(DirectoryFilesTest, OnlyRegularImageFilesAreServedAndNoLinkIsFollowed) {
    writeFile(root.file("outside.jpg"), "outside");
    const std::filesystem::path folder(pictures);
    std::filesystem::create_symlink("../outside.jpg", folder / "relative.jpg");
    std::filesystem::create_symlink("/etc/passwd", folder / "passwd.jpg");
    std::filesystem::create_symlink("/proc/self/environ", folder / "environ.png");
    std::filesystem::create_symlink("plane.jpg", folder / "inside.jpg");  // a link all the same
    std::filesystem::create_symlink("/etc/passwd", std::filesystem::path(silhouettes) / "A320x.bmp");
    std::filesystem::create_directory(folder / "folder.jpg");
    ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);  // opening it must not wait
    writeFile(pictures + "/page.html", "<script>alert(1)</script>");
    writeFile(pictures + "/drawing.svg", "<svg onload=\"alert(1)\"/>");
    writeFile(pictures + "/notes.txt", "text");
    writeFile(pictures + "/plane.JPG", "upper case");
    for (const char* target :
         {"/img/aircrafts/relative.jpg", "/img/aircrafts/passwd.jpg", "/img/aircrafts/environ.png",
          "/img/aircrafts/inside.jpg", "/img/silhouettes/A320x.bmp", "/img/aircrafts/folder.jpg",
          "/img/aircrafts/pipe.jpg", "/img/aircrafts/page.html", "/img/aircrafts/drawing.svg",
          "/img/aircrafts/notes.txt", "/img/aircrafts/plane.JPG"}) {
        for (const char* method : {"GET", "HEAD"}) {
            const HttpReply reply = exchange(httpRequest(method, target), std::string(method) == "HEAD");
            EXPECT_EQ(reply.status, 404u) << method << " " << target;
            EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << target;
        }
    }
    // A mapped folder may itself be a link; plain files inside it are served.
    const HttpReply linkedFolder = exchange(httpRequest("GET", "/img/linked/plane.jpg"));
    EXPECT_EQ(linkedFolder.status, 200u);
    EXPECT_EQ(linkedFolder.body, pattern(200000));
    EXPECT_EQ(linkedFolder.header("X-Content-Type-Options"), "nosniff");
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
}

// Whoever hands out the URL of a file asks ServedFile::serves: it answers as the server does.
TEST_F(DirectoryFilesTest, TheServerServesExactlyTheNamesServedFileServes) {
    // The subfolder x lets x/y.png exist, so only its being nested can refuse it.
    std::filesystem::create_directories(std::filesystem::path(pictures) / "x");
    const struct {
        const char* name;
        const char* target;  // under /img/aircrafts/
        bool served;
    } cases[] = {
        {".x.png", ".x.png", false},    {"a b.png", "a%20b.png", false}, {"a.svg", "a.svg", false},
        {"A320.bmp", "A320.bmp", true}, {"x/y.png", "x/y.png", false},
    };
    // For each name, the server's answer and ServedFile::serves, given the folder through
    // resolveFolder and the bare name, must agree.
    for (const auto& c : cases) {
        writeFile(pictures + "/" + c.name, "picture");
        const HttpReply reply = exchange(httpRequest("GET", std::string("/img/aircrafts/") + c.target));
        EXPECT_EQ(reply.status, c.served ? 200u : 404u) << c.name;
        EXPECT_EQ(ServedFile::serves(resolveFolder(pictures), c.name), c.served) << c.name;
    }
}

TEST_F(DirectoryFilesTest, ABitmapGoesThroughTheConverterOnGetOnly) {
    const HttpReply converted = exchange(httpRequest("GET", "/img/silhouettes/A320.bmp"));
    EXPECT_EQ(converted.header("Content-Type"), "image/png");
    // The ETag comes from the bitmap on disk, 11 bytes long, and not from the converted body.
    EXPECT_EQ(converted.header("Etag"), "5ff2e720.11") << "the bitmap file's own";
    EXPECT_EQ(converted.body, "png of A320.bmp 5ff2e720.11 BM a bitmap");
    // Content-Length follows the converted body, not the file's 11 bytes.
    EXPECT_EQ(converted.header("Content-Length"), std::to_string(converted.body.size()));
    // HEAD answers the bitmap's own headers; a refused bitmap goes out as it is.
    const HttpReply head = exchange(httpRequest("HEAD", "/img/silhouettes/A320.bmp"), true);
    // HEAD does not run the converter, so the type and length are the bitmap's own.
    EXPECT_EQ(head.header("Content-Type"), "image/bmp");
    EXPECT_EQ(head.header("Content-Length"), "11");
    const HttpReply refused = exchange(httpRequest("GET", "/img/silhouettes/B744.bmp"));
    EXPECT_EQ(refused.header("Content-Type"), "image/bmp");
    EXPECT_EQ(refused.body, "BM refused");
    // The pictures' folder converts nothing.
    writeFile(pictures + "/A320.bmp", "BM a bitmap");
    EXPECT_EQ(exchange(httpRequest("GET", "/img/aircrafts/A320.bmp")).body, "BM a bitmap");
}

// Any client can ask for a name longer than the system allows: the error is logged, but not for
// every request.
TEST_F(DirectoryFilesTest, AFileThatCannotBeOpenedIsLoggedOnceAMinuteWhateverTheRequests) {
    // 300 letters plus ".jpg" gives a 304-character name, so the open fails with an error instead
    // of finding nothing.
    const std::string name = std::string(300, 'a') + ".jpg";
    // The server's clock always returns now, so all five requests fall within the same minute and
    // only the first failure is logged.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(exchange(httpRequest("GET", "/img/aircrafts/" + name)).status, 404u);
    }
    // The logged path is the folder's canonical path with the requested name appended.
    EXPECT_EQ(
        log.texts(LOG_ERROR),
        std::vector<std::string>{"Can't open " + std::filesystem::canonical(pictures).string() + "/" + name});
}

}  // namespace
}  // namespace vantrel
