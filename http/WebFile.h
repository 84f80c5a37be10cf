// WebFile: one embedded file of the web UI as the web server serves it, and the table of them
// by path ("js/app.js": no leading "/", "/" between folders). The table is built once (see
// webui/WebFiles.h) and only read afterwards, by the web thread, without a lock. A file stored
// compressed in the program is decompressed on the first request for it, so that a start costs
// no decompression and only the files a browser asks for take memory.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vantrel {

class WebFile {
  public:
    // A file held as it is served.
    WebFile(std::string name, std::string content);
    // A file held as gzip bytes that outlive the table (the program's own data).
    static WebFile compressed(std::string name, std::string_view gzipBytes);

    // The path in the table.
    const std::string& name() const { return name_; }
    // The file's bytes; the first call decompresses stored ones (once, whichever thread asks
    // first). Throws GzipError when they do not decode (the build stored them all intact).
    const std::string& content() const;

  private:
    struct Bytes {
        std::once_flag decoded;
        std::string_view gzip;
        std::string content;
    };
    WebFile(std::string name, std::shared_ptr<Bytes> bytes);

    std::string name_;
    std::shared_ptr<Bytes> bytes_;
};

using WebFileTable = std::map<std::string, WebFile>;

}  // namespace vantrel
