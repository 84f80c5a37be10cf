/*
 * Builds the map of served web files from the stored gzip entries, once per process, and hands it
 * out read-only.
 */
#include "webui/WebFiles.h"

namespace vantrel {

// Written by the build (webui/generator).
extern const EmbeddedFile embeddedWebFiles[];
extern const size_t embeddedWebFileCount;

void addWebFile(WebFileTable& table, const std::string& path, std::string_view gzipBytes) {
    // The count check makes the first entry for a path win. A later duplicate is dropped without
    // building its WebFile.
    if (table.count(path) == 0) {
        table.emplace(path, WebFile::compressed(path, gzipBytes));
    }
}

WebFileTable buildWebFiles(const EmbeddedFile* files, size_t count) {
    WebFileTable table;
    for (size_t i = 0; i < count; ++i) {
        addWebFile(table, files[i].path,
                   std::string_view(reinterpret_cast<const char*>(files[i].gzipBytes), files[i].size));
    }
    return table;
}

const WebFileTable& webFiles() {
    static const WebFileTable table = buildWebFiles(embeddedWebFiles, embeddedWebFileCount);
    return table;
}

}  // namespace vantrel
