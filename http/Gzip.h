// gzip (RFC 1952) over zlib: gzip compresses JSON replies and the embedded web files, gunzip
// reads them back and decompresses the answers of outside services. gunzip refuses to produce
// more than a limit, so a small hostile stream cannot fill the memory. Free functions; any thread
// (gzip keeps one deflate state per thread and reuses it from member to member).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel {

// Damaged, truncated or oversized gzip data.
class GzipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr size_t gunzipLimit = 16 * 1024 * 1024;

// How hard gzip works: Small, zlib's default level, for what is compressed once and served often
// (the embedded web files); Fast, zlib's fastest level (about four times faster, a quarter
// larger), for the JSON replies made for every poll.
enum class GzipLevel { Small, Fast };

// One complete gzip member: the level, deflate, window bits 15, memory level 8, the default
// strategy, no file name, no comment, modification time 0.
std::string gzip(std::string_view bytes, GzipLevel level = GzipLevel::Small);

// A gzip member made of parts compressed one by one, so that a part that many replies share is
// compressed once: the header, the parts' raw deflate data in order (each but the last ending on
// a byte boundary, none but the last final), and the trailer of the whole (its CRC-32 combined
// from the parts' and its length).
struct DeflatedPart {
    std::string bytes;  // raw deflate data
    uint32_t crc = 0;   // CRC-32 of the part's bytes before compression
    size_t length = 0;  // their number
};
// The part's raw deflate data at the fast level: sync-flushed (more parts follow), or final.
DeflatedPart deflatePart(std::string_view bytes, bool last);
// The 10 bytes that open a member: as gzip writes them.
std::string gzipHeader();
// The 8 bytes that close a member of those parts (in order).
std::string gzipTrailer(std::initializer_list<const DeflatedPart*> parts);

// The decompressed bytes of one gzip member. Throws GzipError when the data are damaged or end
// early, or when the output would exceed limit bytes.
std::string gunzip(std::string_view bytes, size_t limit = gunzipLimit);

}  // namespace vantrel
