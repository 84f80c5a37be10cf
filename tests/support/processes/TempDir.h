// TempDir: a fresh directory under the system's temporary directory for one test's files (log
// files, databases), removed with everything in it when the object goes. One test thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return directory; }
    // The path of a file in the directory (the file is not created).
    std::string file(const std::string& name) const { return (directory / name).string(); }

  private:
    std::filesystem::path directory;
};

// The lines of a text file without their line feeds; empty when it cannot be read.
std::vector<std::string> readLines(const std::string& fileName);

}  // namespace vantrel::test
