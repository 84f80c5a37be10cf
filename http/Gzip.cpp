#include "http/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace vantrel {

namespace {

constexpr int gzipWindowBits = 15 + 16;  // 15-bit window, gzip framing
constexpr int memoryLevel = 8;
constexpr size_t pieceSize = 64 * 1024;

// zlib takes at most UINT_MAX bytes per call.
uInt pieceOf(size_t remaining) {
    return static_cast<uInt>(std::min<size_t>(remaining, UINT_MAX));
}

// The deflate state of one thread, made at its first member and reset for each one after: a
// reset gives the same bytes as a fresh state without its allocations.
class DeflateState {
  public:
    explicit DeflateState(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, gzipWindowBits, memoryLevel, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
            throw GzipError("gzip: deflateInit2 failed");
        }
    }
    ~DeflateState() { deflateEnd(&stream_); }
    DeflateState(const DeflateState&) = delete;
    DeflateState& operator=(const DeflateState&) = delete;

    // The state ready for a new member (also after a member that failed half-way).
    z_stream& fresh() {
        if (deflateReset(&stream_) != Z_OK) {
            throw GzipError("gzip: deflateReset failed");
        }
        return stream_;
    }

  private:
    z_stream stream_{};
};

// The thread's deflate state of one zlib level, made at its first use.
template <int zlibLevel>
DeflateState& stateOf() {
    thread_local DeflateState state(zlibLevel);
    return state;
}

}  // namespace

std::string gzip(std::string_view bytes, GzipLevel level) {
    z_stream& stream =
        (level == GzipLevel::Fast ? stateOf<Z_BEST_SPEED>() : stateOf<Z_DEFAULT_COMPRESSION>()).fresh();
    std::string out;
    out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    size_t inputLeft = bytes.size();
    size_t written = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (written == out.size()) {
            out.resize(out.size() + pieceSize);
        }
        stream.avail_in = pieceOf(inputLeft);
        const uInt offered = stream.avail_in;
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        stream.avail_out = pieceOf(out.size() - written);
        const uInt room = stream.avail_out;
        const bool last = inputLeft == offered;
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) {
            throw GzipError("gzip: deflate failed");
        }
        inputLeft -= offered - stream.avail_in;
        written += room - stream.avail_out;
    }
    out.resize(written);
    return out;
}

std::string gunzip(std::string_view bytes, size_t limit) {
    z_stream stream{};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK) {
        throw GzipError("gunzip: inflateInit2 failed");
    }
    std::string out;
    std::array<char, pieceSize> piece;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    size_t inputLeft = bytes.size();
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.avail_in = pieceOf(inputLeft);
        const uInt offered = stream.avail_in;
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = static_cast<uInt>(piece.size());
        status = inflate(&stream, Z_NO_FLUSH);
        inputLeft -= offered - stream.avail_in;
        const size_t produced = piece.size() - stream.avail_out;
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
            status == Z_STREAM_ERROR) {
            inflateEnd(&stream);
            throw GzipError(std::string("gunzip: ") + (stream.msg != nullptr ? stream.msg : "damaged data"));
        }
        if (produced > limit - std::min(limit, out.size())) {
            inflateEnd(&stream);
            throw GzipError("gunzip: output beyond " + std::to_string(limit) + " bytes");
        }
        out.append(piece.data(), produced);
        if (status == Z_BUF_ERROR || (status == Z_OK && produced == 0 && inputLeft == 0)) {
            inflateEnd(&stream);
            throw GzipError("gunzip: unexpected end of data");
        }
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace vantrel
