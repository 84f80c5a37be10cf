// ServedFile: a file of a mapped folder opened for serving. The name must lie directly in the
// folder, and the file is opened without following a symbolic link (O_NOFOLLOW) and kept only
// when it is a regular file, so that nothing the link or a device points at is ever read: a link
// to /etc/passwd, a FIFO or a directory is not found. The folder itself is resolved once, when
// it is mapped (resolveFolder), so the operator may name it through a link. Opened and read on
// the web thread; the stream is then owned by the reply that streams it. Whoever hands out the
// URL of such a file asks serves() first (any thread), so that no URL is given that answers 404.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct ServedFile {
    std::unique_ptr<std::istream> stream;  // binary, at its first byte
    uint64_t size = 0;
    int64_t modificationTime = 0;  // seconds since 1970

    // The file name (no "/") in folder; nothing when it is missing, a link, not a regular file or
    // cannot be opened (error then holds the system's reason, empty for the first three).
    static std::optional<ServedFile> open(const std::string& folder, const std::string& name,
                                          std::string& error);
    // Whether a request names a file the web server serves from folder (resolved by
    // resolveFolder) under this name: a servable name (isServableFileName) and a file that open()
    // opens.
    static bool serves(const std::string& folder, std::string_view name);
};

// The folder's path with every link resolved, or the path as it is when it cannot be resolved
// (it is then not served until it exists).
std::string resolveFolder(const std::string& folder);

}  // namespace vantrel
