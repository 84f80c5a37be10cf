/*
 * Makes a unique directory with mkdtemp, which fills in the XXXXXX in place, and removes the whole
 * tree when the object goes.
 */
#include "tests/support/processes/TempDir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace vantrel::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    directory = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws.
    std::filesystem::remove_all(directory, ignored);
}

std::vector<std::string> readLines(const std::string& fileName) {
    // A file that cannot be opened gives an empty vector. getline removes only the line feed, so a
    // carriage return stays in the line.
    std::ifstream in(fileName);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace vantrel::test
