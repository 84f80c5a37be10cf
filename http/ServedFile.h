// ServedFile: a file of a mapped folder opened for serving. The name must lie directly in the
// folder, and the file is opened without following a symbolic link (O_NOFOLLOW) and kept only
// when it is a regular file, so that nothing the link or a device points at is ever read: a link
// to /etc/passwd, a FIFO or a directory is not found. The folder itself is resolved once, when
// it is mapped (resolveFolder), so the operator may name it through a link. Opened and read on
// the web thread; the stream is then owned by the reply that streams it.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

struct ServedFile {
    std::unique_ptr<std::istream> stream;  // binary, at its first byte
    uint64_t size = 0;
    int64_t modificationTime = 0;  // seconds since 1970

    // The file name (no "/") in folder; nothing when it is missing, a link, not a regular file or
    // cannot be opened (error then holds the system's reason, empty for the first three).
    static std::optional<ServedFile> open(const std::string& folder, const std::string& name,
                                          std::string& error);
};

// The folder's path with every link resolved, or the path as it is when it cannot be resolved
// (it is then not served until it exists).
std::string resolveFolder(const std::string& folder);

}  // namespace vantrel
