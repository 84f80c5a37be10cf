// WebFile: one embedded file of the web UI as the web server serves it, and the table of them
// by path ("js/app.js": no leading "/", "/" between folders). The table is built once (see
// webui/WebFiles.h) and only read afterwards, by the web thread, without a lock.
#pragma once

#include <map>
#include <string>

namespace vantrel {

struct WebFile {
    std::string name;     // the path in the table
    std::string content;  // the file's bytes, decompressed
};

using WebFileTable = std::map<std::string, WebFile>;

}  // namespace vantrel
