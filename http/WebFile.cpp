/*
 * Holds a web file's bytes behind a shared pointer, either as plain content or as gzip bytes that
 * the first content() call decodes into content.
 */
#include "http/WebFile.h"

#include "http/Gzip.h"

namespace vantrel {

WebFile::WebFile(std::string name, std::string content)
    : name_(std::move(name)), bytes_(std::make_shared<Bytes>()) {
    bytes_->content = std::move(content);
}

WebFile::WebFile(std::string name, std::shared_ptr<Bytes> bytes)
    : name_(std::move(name)), bytes_(std::move(bytes)) {}

WebFile WebFile::compressed(std::string name, std::string_view gzipBytes) {
    auto bytes = std::make_shared<Bytes>();
    bytes->gzip = gzipBytes;
    return WebFile(std::move(name), std::move(bytes));
}

const std::string& WebFile::content() const {
    Bytes& bytes = *bytes_;
    if (!bytes.gzip.empty()) {
        // If gunzip throws, call_once leaves the flag unset, so a later call tries to decode
        // again.
        std::call_once(bytes.decoded, [&bytes] { bytes.content = gunzip(bytes.gzip); });
    }
    return bytes.content;
}

}  // namespace vantrel
