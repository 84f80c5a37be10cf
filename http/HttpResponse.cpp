/*
 * Implements HttpResponse's locked writers and its take step. Each send method sets the status,
 * appends headers and chunks, and marks the reply finished under the mutex. takeQueued hands the
 * poll thread whatever has been queued so far and empties the lists.
 */
#include "http/HttpResponse.h"

#include "http/JsonTinyWriter.h"

#include <boost/property_tree/ptree.hpp>

#include <iterator>

namespace vantrel {

void HttpResponse::addHeader(std::string name, std::string value) {
    std::lock_guard lock(mutex);
    headers.emplace_back(std::move(name), std::move(value));
}

void HttpResponse::sendJson(const boost::property_tree::ptree& reply) {
    sendJsonText(jsonTinyText(reply), false);
}

void HttpResponse::sendJsonText(std::string text, bool gzipped) {
    sendJsonPieces({shareText(std::move(text))}, gzipped);
}

void HttpResponse::sendJsonPieces(std::vector<SharedText> pieces, bool gzipped) {
    std::lock_guard lock(mutex);
    status = 200;
    headers.emplace_back("Content-Type", "application/json");
    if (gzipped) {
        headers.emplace_back("Content-Encoding", "gzip");
    }
    // Appended, not replacing: chunks queued earlier stay ahead of these pieces, in their order.
    chunks.insert(chunks.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    finished = true;
}

void HttpResponse::sendText(uint32_t status, std::string text) {
    std::lock_guard lock(mutex);
    this->status = status;
    headers.emplace_back("Content-Type", "text/plain");
    chunks.push_back(shareText(std::move(text)));
    finished = true;
}

std::optional<HttpResponse::Queued> HttpResponse::takeQueued() {
    std::lock_guard lock(mutex);
    // Status 0 means no send method has run yet, so headers added by addHeader wait until one sets
    // a status.
    if (status == 0) {
        return std::nullopt;
    }
    Queued queued;
    queued.status = status;
    // Swapping empties the response's own lists, so each header and chunk is handed out once.
    // Status and finished stay, so later calls return them again with empty lists.
    queued.headers.swap(headers);
    queued.chunks.swap(chunks);
    queued.finished = finished;
    return queued;
}

}  // namespace vantrel
