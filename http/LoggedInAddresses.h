// LoggedInAddresses: the peer addresses that logged in to the web server most recently (the
// right password checked), at most `capacity` of them; a new one takes the place of the one whose
// last login is oldest. Only a login with the right password adds or renews an address, so no
// one without the password can push an address out. LoginFailures asks it which addresses keep
// having their logins checked while the addresses beyond its full table wait as one.
// Owned by LoginFailures; used on the web thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vantrel {

class LoggedInAddresses {
  public:
    // capacity: at least 1.
    explicit LoggedInAddresses(size_t capacity) : capacity_(capacity) {}

    // A login with the right password from address (an IP address, no port).
    void loggedIn(const std::string& address);
    bool contains(const std::string& address) const { return lastLogins.count(address) != 0; }
    size_t capacity() const { return capacity_; }

  private:
    size_t capacity_;
    std::unordered_map<std::string, uint64_t> lastLogins;  // address -> number of its last login
    uint64_t logins = 0;
};

}  // namespace vantrel
