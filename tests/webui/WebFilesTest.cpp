// The embedded web UI files: the table built into the program, and the table's rules.
#include "webui/WebFiles.h"

#include "http/Gzip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace vantrel {
namespace {

TEST(WebFilesTest, TheProgramCarriesItsPage) {
    const WebFileTable& table = webFiles();
    EXPECT_EQ(&table, &webFiles());  // built once
    const auto index = table.find("index.html");
    ASSERT_NE(index, table.end());
    EXPECT_EQ(index->second.name(), "index.html");
    EXPECT_EQ(index->second.content().substr(0, 15), "<!DOCTYPE html>");
    // The application's page, which loads its modules and the libraries it names.
    for (const std::string loaded :
         {"<title>Vantrel</title>", "js/app-instance.js", "js/leaflet.js", "css/local.css"}) {
        EXPECT_NE(index->second.content().find(loaded), std::string::npos) << loaded;
    }
    for (const char* file :
         {"js/app.js", "js/rpc.js", "css/local.css", "img/airplane.png", "img/favicon.ico"}) {
        EXPECT_NE(table.find(file), table.end()) << file;
    }
    for (const auto& [path, file] : table) {
        EXPECT_NE(path.front(), '/') << path;
        EXPECT_EQ(path.find('\\'), std::string::npos) << path;
        EXPECT_EQ(file.name(), path);
    }
}

TEST(WebFilesTest, EveryEmbeddedFileIsItsSourceByteForByte) {
    const std::filesystem::path sources(VANTREL_WEB_FILES_DIR);
    const WebFileTable& table = webFiles();
    std::set<std::string> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string path = entry.path().lexically_relative(sources).generic_string();
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(file), {});
        const auto found = table.find(path);
        ASSERT_NE(found, table.end()) << path;
        EXPECT_TRUE(found->second.content() == bytes) << path << " differs from its source";
        seen.insert(path);
    }
    EXPECT_EQ(seen.size(), table.size()) << "the table holds a file without a source";
}

TEST(WebFilesTest, StoredFilesDecodeAndTheFirstOfAPathStays) {
    const std::string first = gzip("first");
    const std::string second = gzip("second");
    const std::string empty = gzip("");
    const EmbeddedFile stored[] = {
        {"a/b.js", reinterpret_cast<const unsigned char*>(first.data()), first.size()},
        {"a/b.js", reinterpret_cast<const unsigned char*>(second.data()), second.size()},
        {"empty.txt", reinterpret_cast<const unsigned char*>(empty.data()), empty.size()},
    };
    const WebFileTable table = buildWebFiles(stored, 3);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("a/b.js").content(), "first");
    EXPECT_EQ(table.at("empty.txt").content(), "");
    EXPECT_THROW(WebFile::compressed("broken", "not gzip").content(), GzipError);
}

}  // namespace
}  // namespace vantrel
