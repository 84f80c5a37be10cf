// HttpsClient: the HttpClient exchange over TLS, for "https://" URLs (port 443 unless the URL
// names one), with a POST of a form-encoded body beside GET. A URL holding "user:password@" is
// refused, so that no URL sends an "Authorization" line to an outside service. Between the
// connection and the request it runs the client handshake: the host name goes out as server name
// indication (not for an address), and the server's certificate chain must verify against the
// trust anchors of the TLS context and name the host (or the address). A close of the connection
// without the TLS close notification ends the body only when its "Content-Length" bytes are in.
//
// Every client of the program shares one TLS context (makeTlsClientContext), which loads the
// system's trust anchors once. Ownership and threads as HttpClient.
#pragma once

#include "web/HttpClient.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>
#include <string>

namespace vantrel {

// A TLS client context: every protocol version the TLS library allows, compression off, and
// the library's default certificate locations as trust anchors (SSL_CERT_FILE and SSL_CERT_DIR
// name others). Throws boost::system::system_error "context: <reason>" or
// "set_default_verify_paths: <reason>" when it cannot be made.
std::shared_ptr<boost::asio::ssl::context> makeTlsClientContext();

class HttpsClient : public HttpClient {
  public:
    HttpsClient(boost::asio::io_context& io, std::shared_ptr<boost::asio::ssl::context> tls);

    // Starts a POST request of body (already form-encoded) and returns at once.
    void post(const std::string& url, const std::string& body);

  protected:
    void connected() override;
    void asyncWrite(boost::asio::const_buffer bytes, IoHandler handler) override;
    void asyncReadSome(boost::asio::mutable_buffer room, IoHandler handler) override;
    std::string_view scheme() const override { return "https"; }
    uint16_t defaultPort() const override { return 443; }
    std::string_view connectErrorPrefix() const override { return "Connect host HTTPS"; }
    bool takesCredentials() const override { return false; }

  private:
    // Server name indication and the name or address the certificate must carry.
    boost::system::error_code setUpVerification();
    void handleHandshake(const boost::system::error_code& ec);

    std::shared_ptr<boost::asio::ssl::context> tls;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> stream;
};

}  // namespace vantrel
