/*
 * Makes the shared TLS client context and adds TLS to the HttpClient exchange. After the TCP
 * connection, connected sets up certificate checks and starts the client handshake;
 * handleHandshake then sends the request, and every later write and read goes through the TLS
 * stream wrapped around the base class's socket.
 */
#include "web/HttpsClient.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace vantrel {

std::shared_ptr<boost::asio::ssl::context> makeTlsClientContext() {
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    context->set_options(boost::asio::ssl::context::no_compression);
    context->set_default_verify_paths();
    return context;
}

HttpsClient::HttpsClient(boost::asio::io_context& io, std::shared_ptr<boost::asio::ssl::context> tls)
    : HttpClient(io), tls(std::move(tls)), stream(socket, *this->tls) {}

void HttpsClient::post(const std::string& url, const std::string& body) {
    start(Method::post, url, body);
}

void HttpsClient::connected() {
    // A setup failure is reported like a connection error, before any handshake bytes go out.
    if (const auto ec = setUpVerification()) {
        fail("Connect host " + host() + ":" + std::to_string(port()) + " error " + ec.message());
        return;
    }
    // The handler holds a shared pointer, which keeps the client alive until the handshake ends.
    auto self = std::static_pointer_cast<HttpsClient>(shared_from_this());
    stream.async_handshake(
        boost::asio::ssl::stream_base::client,
        [self](const boost::system::error_code& ec) { self->guarded([&] { self->handleHandshake(ec); }); });
}

boost::system::error_code HttpsClient::setUpVerification() {
    stream.set_verify_mode(boost::asio::ssl::verify_peer);
    SSL* ssl = stream.native_handle();
    boost::system::error_code notAnAddress;
    // Parsing the host as an address decides the check: an error means a name, which gets server
    // name indication and a host-name match that refuses partial wildcards, while an address gets
    // an IP match.
    boost::asio::ip::make_address(host(), notAnAddress);
    bool done = false;
    if (notAnAddress) {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        done = SSL_set_tlsext_host_name(ssl, host().c_str()) == 1 && SSL_set1_host(ssl, host().c_str()) == 1;
    } else {
        done = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host().c_str()) == 1;
    }
    if (done) {
        return {};
    }
    // The first queued OpenSSL error becomes the reported code, and the rest of the queue is
    // cleared so that later TLS calls do not see it.
    const unsigned long reason = ERR_get_error();
    ERR_clear_error();
    return {static_cast<int>(reason), boost::asio::error::get_ssl_category()};
}

void HttpsClient::handleHandshake(const boost::system::error_code& ec) {
    if (!proceeds(ec)) {
        return;
    }
    if (ec) {
        // Nothing of the request has gone out.
        fail("Connect host " + host() + ":" + std::to_string(port()) + " error " + ec.message());
        return;
    }
    sendRequest();
}

void HttpsClient::asyncWrite(boost::asio::const_buffer bytes, IoHandler handler) {
    boost::asio::async_write(stream, bytes, std::move(handler));
}

void HttpsClient::asyncReadSome(boost::asio::mutable_buffer room, IoHandler handler) {
    stream.async_read_some(room, std::move(handler));
}

}  // namespace vantrel
