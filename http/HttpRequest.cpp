/*
 * Copies the connection's parsed request into the request's fields when it is built, and derives
 * gzipAccepted from the Accept-Encoding header.
 */
#include "http/HttpRequest.h"

#include "http/HttpKitConnection.h"

namespace vantrel {

HttpRequest::HttpRequest(const std::shared_ptr<HttpKitConnection>& connection, int64_t time)
    : method(connection->method()),
      uri(connection->uri()),
      httpVersion(connection->httpVersion()),
      queryString(connection->queryString()),
      remoteIp(connection->remoteIp()),
      remotePort(connection->remotePort()),
      connection(connection),
      content(connection->content()),
      time(time) {
    const auto acceptEncoding = connection->header("Accept-Encoding");
    // This is a plain substring search, so "x-gzip" or "gzip;q=0" also set it; a missing header
    // leaves it false.
    gzipAccepted = acceptEncoding && acceptEncoding->find("gzip") != std::string_view::npos;
}

}  // namespace vantrel
