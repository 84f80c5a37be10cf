#include "http/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace vantrel {

namespace {

constexpr int gzipWindowBits = 15 + 16;  // 15-bit window, gzip framing
constexpr int rawWindowBits = -15;        // 15-bit window, no framing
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
    DeflateState(int level, int windowBits) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, windowBits, memoryLevel, Z_DEFAULT_STRATEGY) !=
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

// The thread's deflate state of one zlib level and framing, made at its first use.
template <int zlibLevel, int windowBits = gzipWindowBits>
DeflateState& stateOf() {
    thread_local DeflateState state(zlibLevel, windowBits);
    return state;
}

// Deflates all of bytes with stream, ending with flush (Z_FINISH or Z_SYNC_FLUSH).
std::string deflateAll(z_stream& stream, std::string_view bytes, int flush) {
    std::string out;
    out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 16);  // and a flush marker
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    size_t inputLeft = bytes.size();
    size_t written = 0;
    for (;;) {
        if (written == out.size()) {
            out.resize(out.size() + pieceSize);
        }
        stream.avail_in = pieceOf(inputLeft);
        const uInt offered = stream.avail_in;
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        stream.avail_out = pieceOf(out.size() - written);
        const uInt room = stream.avail_out;
        const bool last = inputLeft == offered;
        const int status = deflate(&stream, last ? flush : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) {
            throw GzipError("gzip: deflate failed");
        }
        inputLeft -= offered - stream.avail_in;
        written += room - stream.avail_out;
        // A flush is complete once deflate leaves room in the output.
        if (flush == Z_FINISH ? status == Z_STREAM_END : last && stream.avail_in == 0 && stream.avail_out != 0) {
            break;
        }
    }
    out.resize(written);
    return out;
}

uint32_t crcOf(std::string_view bytes) {
    uLong crc = crc32(0, Z_NULL, 0);
    while (!bytes.empty()) {
        const uInt piece = pieceOf(bytes.size());
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), piece);
        bytes.remove_prefix(piece);
    }
    return static_cast<uint32_t>(crc);
}

void appendLittleEndian(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

}  // namespace

std::string gzip(std::string_view bytes, GzipLevel level) {
    z_stream& stream =
        (level == GzipLevel::Fast ? stateOf<Z_BEST_SPEED>() : stateOf<Z_DEFAULT_COMPRESSION>()).fresh();
    return deflateAll(stream, bytes, Z_FINISH);
}

DeflatedPart deflatePart(std::string_view bytes, bool last) {
    z_stream& stream = stateOf<Z_BEST_SPEED, rawWindowBits>().fresh();
    return {deflateAll(stream, bytes, last ? Z_FINISH : Z_SYNC_FLUSH), crcOf(bytes), bytes.size()};
}

std::string gzipHeader() {
    // Magic, deflate, no flags, no modification time, no extra flags, operating system Unix.
    return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
}

std::string gzipTrailer(std::initializer_list<const DeflatedPart*> parts) {
    uLong crc = crc32(0, Z_NULL, 0);
    uint64_t length = 0;
    for (const DeflatedPart* part : parts) {
        crc = crc32_combine(crc, part->crc, static_cast<z_off_t>(part->length));
        length += part->length;
    }
    std::string trailer;
    appendLittleEndian(trailer, static_cast<uint32_t>(crc));
    appendLittleEndian(trailer, static_cast<uint32_t>(length));  // the length modulo 2^32
    return trailer;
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
