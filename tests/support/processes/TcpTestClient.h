// TcpTestClient: a small blocking TCP client for end-to-end tests. It connects to 127.0.0.1:port
// (retrying until the deadline while the server is still starting), sends bytes, reads until a
// number of bytes has arrived or a deadline passes, and tells when the peer has closed. Bytes are
// held in std::string (binary safe). Used by one test thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vantrel::test {

class TcpTestClient {
  public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    TcpTestClient() = default;
    ~TcpTestClient();
    TcpTestClient(const TcpTestClient&) = delete;
    TcpTestClient& operator=(const TcpTestClient&) = delete;

    // True once connected; retries refused connections until the deadline.
    bool connect(uint16_t port, std::chrono::milliseconds timeout = defaultTimeout);
    // The socket's receive buffer (SO_RCVBUF) for the next connect; 0 leaves the system's. A
    // small one makes a client that never reads hold little in the kernel.
    void setReceiveBuffer(int bytes) { receiveBuffer = bytes; }
    // The loopback address the next connect comes from (127.0.0.<lastByte>), to play another
    // peer; 0 leaves the choice to the system.
    void setSourceAddress(uint8_t lastByte) { sourceByte = lastByte; }
    // Takes over a connected socket (one accepted by a TcpTestListener).
    void adopt(int connectedFd);
    bool connected() const { return fd >= 0; }
    // The client's own port (0 when not connected): the server names the session after it.
    uint16_t localPort() const;

    // Sends every byte; false when the connection failed.
    bool send(const std::string& bytes);

    // Reads until `count` bytes have arrived, the peer closed or the deadline passed, and returns
    // what arrived (fewer bytes than asked means one of the latter two).
    std::string read(size_t count, std::chrono::milliseconds timeout = defaultTimeout);

    // Reads until done(what arrived so far) holds, the peer closed or the deadline passed, and
    // returns what arrived. done is asked after every chunk (and once before the first).
    std::string readUntil(const std::function<bool(const std::string&)>& done,
                          std::chrono::milliseconds timeout = defaultTimeout);

    // Waits until the peer closes the connection (end of stream or reset); bytes that arrive
    // meanwhile are discarded. False at the deadline.
    bool waitForClose(std::chrono::milliseconds timeout = defaultTimeout);
    bool peerClosed() const { return closedByPeer; }

    // Ends the stream it sends (a half close): the peer sees the end, and can still send.
    void shutdownSending();
    void close();

  private:
    // Waits for data or the end of the stream until the deadline; false at the deadline.
    bool waitReadable(std::chrono::steady_clock::time_point deadline);
    // Appends one received chunk of at most limit bytes; false when the peer closed or the
    // deadline passed first.
    bool receiveSome(std::string& received, size_t limit, std::chrono::steady_clock::time_point deadline);

    int fd = -1;
    int receiveBuffer = 0;
    uint8_t sourceByte = 0;
    bool closedByPeer = false;
};

}  // namespace vantrel::test
