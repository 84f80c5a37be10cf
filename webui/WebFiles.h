// The embedded web UI: every file below webui/files/ is stored in the program as gzip bytes by a
// source file generated at build time, and webFiles() makes the table the web server serves on its
// first call, so that runs without the web server pay nothing; each file is decompressed on the
// first request for it. The table is process-wide, built once (under the thread-safe first call)
// and only read afterwards.
#pragma once

#include "http/WebFile.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// One stored file: its path in the table and its gzip bytes.
struct EmbeddedFile {
    const char* path;
    const unsigned char* gzipBytes;
    size_t size;
};

// The table of the embedded files, made on the first call.
const WebFileTable& webFiles();

// The table of the given stored files, in order.
WebFileTable buildWebFiles(const EmbeddedFile* files, size_t count);
// Inserts a stored file under its path; a path already present keeps its first file.
void addWebFile(WebFileTable& table, const std::string& path, std::string_view gzipBytes);

}  // namespace vantrel
