// replay: sends a capture file to a TCP port, at full speed or at a given byte rate, then closes
// the connection. On a terminal it shows once a second the frames sent so far and their rate;
// at the end it prints what it sent. Used by tests, benchmarks and demonstrations together with
// `streamgen`.
#include "tools/support/FrameCounter.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/program_options.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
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
    "Connects to HOST:P over TCP, sends the bytes of FILE and closes the connection. On a terminal,\n"
    "shows the frames sent and their rate once a second; prints the frames, bytes and time at the end.\n"
    "  --host H        host name or address (default 127.0.0.1)\n"
    "  --port P        TCP port (required)\n"
    "  --rate N        send at most N bytes per second (default 0: full speed)\n"
    "  --chunk N       bytes per write (default 4096)\n"
    "  --help          this text\n"
    "examples:\n"
    "  streamgen --frames 100000 --output beast.bin && replay --port 30004 beast.bin\n"
    "  replay --port 30004 --rate 23000 beast.bin    (about 1000 long Beast frames a second)\n";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start, Clock::time_point now) {
    return std::chrono::duration<double>(now - start).count();
}

// The progress line, rewritten in place on the terminal once a second: the frames so far and
// the rate over the last second.
class Progress {
  public:
    // The sending begins.
    void start(Clock::time_point now) { last = now; }

    void update(uint64_t frames, Clock::time_point now) {
        if (!onTerminal || now - last < std::chrono::seconds(1)) {
            return;
        }
        const double rate = static_cast<double>(frames - lastFrames) / secondsSince(last, now);
        std::fprintf(stderr, "\r%llu frames sent, %.0f frames/s   ", static_cast<unsigned long long>(frames),
                     rate);
        std::fflush(stderr);
        shown = true;
        last = now;
        lastFrames = frames;
    }
    // Ends the progress line, if one was shown.
    void end() const {
        if (shown) {
            std::fputc('\n', stderr);
        }
    }

  private:
    bool onTerminal = isatty(STDERR_FILENO) == 1;
    bool shown = false;
    Clock::time_point last;
    uint64_t lastFrames = 0;
};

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
    Progress progress;
    try {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        asio::ip::tcp::resolver resolver(io);
        asio::connect(socket, resolver.resolve(values["host"].as<std::string>(),
                                               std::to_string(values["port"].as<uint16_t>())));
        const auto begin = Clock::now();
        uint64_t sent = 0;
        vantrel::tools::FrameCounter counter;
        progress.start(begin);
        while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0) {
            const auto size = static_cast<size_t>(file.gcount());
            asio::write(socket, asio::buffer(chunk.data(), size));
            sent += size;
            counter.add(reinterpret_cast<const uint8_t*>(chunk.data()), size);
            if (rate != 0) {
                std::this_thread::sleep_until(begin + std::chrono::microseconds(sent * 1000000 / rate));
            }
            progress.update(counter.frames(), Clock::now());
        }
        socket.shutdown(asio::ip::tcp::socket::shutdown_send);
        socket.close();
        progress.end();
        const double seconds = secondsSince(begin, Clock::now());
        std::printf("replay: %llu frames (%llu bytes) sent in %.2f s, %.0f frames/s\n",
                    static_cast<unsigned long long>(counter.frames()), static_cast<unsigned long long>(sent),
                    seconds, seconds > 0 ? static_cast<double>(counter.frames()) / seconds : 0.0);
    } catch (const std::exception& error) {
        progress.end();
        std::cerr << "replay: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
