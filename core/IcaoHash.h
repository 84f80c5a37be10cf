// IcaoHash: the hash of a 24-bit aircraft address in the filters' tables: 32-bit FNV-1a over the
// four bytes of the address in memory order. Pure function object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantrel {

struct IcaoHash {
    size_t operator()(uint32_t address) const noexcept {
        unsigned char bytes[sizeof address];
        std::memcpy(bytes, &address, sizeof address);
        uint32_t hash = 0x811C9DC5u;
        for (unsigned char byte : bytes) {
            hash ^= byte;
            hash *= 0x01000193u;
        }
        return hash;
    }
};

}  // namespace vantrel
