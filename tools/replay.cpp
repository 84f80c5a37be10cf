// replay: sends a capture file to a TCP port, at full speed or at a given byte rate, then closes
// the connection. Used by tests, benchmarks and demonstrations together with `streamgen`.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/program_options.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace po = boost::program_options;
namespace asio = boost::asio;

constexpr const char* usage =
    "usage: replay [options] --port P FILE\n"
    "Connects to HOST:P over TCP, sends the bytes of FILE and closes the connection.\n"
    "  --host H        host name or address (default 127.0.0.1)\n"
    "  --port P        TCP port (required)\n"
    "  --rate N        send at most N bytes per second (default 0: full speed)\n"
    "  --chunk N       bytes per write (default 4096)\n"
    "  --help          this text\n"
    "examples:\n"
    "  streamgen --frames 100000 --output beast.bin && replay --port 30004 beast.bin\n"
    "  replay --port 30004 --rate 23000 beast.bin    (about 1000 long Beast frames a second)\n";

}  // namespace

int main(int argc, char* argv[]) {
    po::options_description options;
    options.add_options()("host", po::value<std::string>()->default_value("127.0.0.1"))(
        "port", po::value<uint16_t>())("rate", po::value<uint64_t>()->default_value(0))(
        "chunk", po::value<size_t>()->default_value(4096))("file", po::value<std::string>())("help", "");
    po::positional_options_description positional;
    positional.add("file", 1);
    po::variables_map values;
    try {
        po::store(po::command_line_parser(argc, argv).options(options).positional(positional).run(), values);
        po::notify(values);
    } catch (const std::exception& error) {
        std::cerr << "replay: " << error.what() << "\n" << usage;
        return 1;
    }
    if (values.count("help")) {
        std::cout << usage;
        return 0;
    }
    if (!values.count("port") || !values.count("file") || values["chunk"].as<size_t>() == 0) {
        std::cerr << usage;
        return 1;
    }

    std::ifstream file(values["file"].as<std::string>(), std::ios::binary);
    if (!file) {
        std::cerr << "replay: cannot open " << values["file"].as<std::string>() << "\n";
        return 1;
    }
    const uint64_t rate = values["rate"].as<uint64_t>();
    std::vector<char> chunk(values["chunk"].as<size_t>());
    try {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        asio::ip::tcp::resolver resolver(io);
        asio::connect(socket, resolver.resolve(values["host"].as<std::string>(),
                                               std::to_string(values["port"].as<uint16_t>())));
        const auto begin = std::chrono::steady_clock::now();
        uint64_t sent = 0;
        while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0) {
            asio::write(socket, asio::buffer(chunk.data(), static_cast<size_t>(file.gcount())));
            sent += static_cast<uint64_t>(file.gcount());
            if (rate != 0) {
                std::this_thread::sleep_until(begin + std::chrono::microseconds(sent * 1000000 / rate));
            }
        }
        socket.shutdown(asio::ip::tcp::socket::shutdown_send);
        socket.close();
    } catch (const std::exception& error) {
        std::cerr << "replay: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
