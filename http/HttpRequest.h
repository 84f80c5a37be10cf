// HttpRequest: a copy of one received web request as the kit presents it at its request event,
// with a handle to the connection it came on. Built by HttpServer and by the weather table
// server for every request; shared by the routing, a command and a reply in progress, and lives
// as long as its last holder. Created on the kit's poll thread; only that thread may write to
// the connection, and writes after the connection has closed are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

class HttpKitConnection;

struct HttpRequest {
    HttpRequest(const std::shared_ptr<HttpKitConnection>& connection, int64_t time);

    std::string method;       // "GET", "HEAD", "POST", ...
    std::string uri;          // the URL-decoded path, without the query
    std::string httpVersion;  // "1.1"
    std::string queryString;  // the text after "?", empty when none
    std::string remoteIp;
    uint32_t remotePort = 0;
    std::shared_ptr<HttpKitConnection> connection;
    std::string content;  // the body
    // "Accept-Encoding" is present and contains "gzip" (case-sensitive, so "x-gzip" counts).
    bool gzipAccepted = false;
    int64_t time = 0;  // seconds since 1970, of the request event
};

}  // namespace vantrel
