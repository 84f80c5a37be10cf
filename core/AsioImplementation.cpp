// Boost.Asio's own implementation (the scheduler, the reactor, the socket operations, and the
// TLS stream over OpenSSL of the outside-service clients), compiled once for the whole program
// instead of again in every file that uses Asio, when the build defines
// BOOST_ASIO_SEPARATE_COMPILATION (the test and fuzz builds, to build faster; the Release build
// keeps Asio header-only, as the message path's figures are measured). Without the definition
// this file is empty.
#ifdef BOOST_ASIO_SEPARATE_COMPILATION
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#endif
