/*
 * Hashes the configured credentials once with SHA-256 and compares each request's decoded
 * credentials digest to digest with CRYPTO_memcmp, whose time does not depend on where the bytes
 * differ.
 */
#include "http/BasicAuth.h"

#include "http/Base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <string>

namespace vantrel {

BasicAuth::BasicAuth(std::string_view credentials) : enabled_(true), digest(digestOf(credentials)) {}

BasicAuth::Digest BasicAuth::digestOf(std::string_view text) {
    Digest out{};
    unsigned int size = 0;
    // Anything other than success with exactly 32 bytes throws.
    if (EVP_Digest(text.data(), text.size(), out.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != out.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return out;
}

bool BasicAuth::accepts(std::string_view authorization) const {
    if (!enabled_) {
        return true;
    }
    constexpr std::string_view scheme = "Basic ";
    // The scheme must match exactly, letter case included; a missing header, passed as empty,
    // fails here.
    if (authorization.substr(0, scheme.size()) != scheme) {
        return false;
    }
    std::string given;
    try {
        given = decode64(authorization.substr(scheme.size()));
    } catch (const Base64Error&) {
        return false;
    }
    const Digest givenDigest = digestOf(given);
    return !given.empty() && CRYPTO_memcmp(givenDigest.data(), digest.data(), digest.size()) == 0;
}

}  // namespace vantrel
