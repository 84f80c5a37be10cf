// Boost.Asio's own implementation (the scheduler, the reactor, the socket operations), compiled
// once for the whole program instead of again in every file that uses Asio, when the build
// defines BOOST_ASIO_SEPARATE_COMPILATION (the test and fuzz builds, to build faster; the Release
// build keeps Asio header-only, as the message path's figures are measured). Without the
// definition this file is empty.
#ifdef BOOST_ASIO_SEPARATE_COMPILATION
#include <boost/asio/impl/src.hpp>
#endif
