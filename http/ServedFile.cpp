#include "http/ServedFile.h"

#include "http/ServableFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vantrel {

namespace {

// An input stream over an open file descriptor, which it closes.
class DescriptorStream : public std::istream {
  public:
    explicit DescriptorStream(int fd) : std::istream(nullptr), buffer(fd, std::ios::in | std::ios::binary) {
        rdbuf(&buffer);
    }

  private:
    __gnu_cxx::stdio_filebuf<char> buffer;
};

// The descriptor of the regular file name in folder, opened for reading without following a link,
// and its status; -1 when there is none (error holds the system's reason when the file is there
// but cannot be opened).
int openRegularFile(const std::string& folder, const std::string& name, struct stat& status,
                    std::string& error) {
    error.clear();
    const std::string path = folder + "/" + name;
    // Non-blocking, so that opening a FIFO returns at once; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
            error = std::strerror(errno);
        }
        return -1;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<ServedFile> ServedFile::open(const std::string& folder, const std::string& name,
                                           std::string& error) {
    struct stat status {};
    const int fd = openRegularFile(folder, name, status, error);
    if (fd < 0) {
        return std::nullopt;
    }
    // Regular files never block; reads go back to the usual mode all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ServedFile file;
    file.stream = std::make_unique<DescriptorStream>(fd);
    file.size = static_cast<uint64_t>(status.st_size);
    file.modificationTime = static_cast<int64_t>(status.st_mtime);
    return file;
}

bool ServedFile::serves(const std::string& folder, std::string_view name) {
    if (!isServableFileName(name)) {
        return false;
    }
    struct stat status {};
    std::string error;
    const int fd = openRegularFile(folder, std::string(name), status, error);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::string resolveFolder(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(folder, error);
    return error ? folder : resolved.string();
}

}  // namespace vantrel
