// BasicAuth: the check of HTTP Basic authentication against the one user and password of the
// web server. Only the SHA-256 digest of "user:password" is kept, and a request's credentials
// are compared digest to digest in constant time, so neither the memory nor the answer time
// gives the secret away. Set by the main thread before the web server starts, read by the web
// thread.
#pragma once

#include <array>
#include <string_view>

namespace vantrel {

class BasicAuth {
  public:
    // No credentials: every request passes.
    BasicAuth() = default;
    explicit BasicAuth(std::string_view credentials);

    bool enabled() const { return enabled_; }

    // True when authorization (the "Authorization" header's value, empty when absent) is
    // "Basic " (exact case, one blank) followed by the base64 text of exactly the credentials.
    // A text outside the base64 alphabet, or one that decodes to nothing, does not pass.
    bool accepts(std::string_view authorization) const;

  private:
    using Digest = std::array<unsigned char, 32>;
    static Digest digestOf(std::string_view text);

    bool enabled_ = false;
    Digest digest{};
};

}  // namespace vantrel
