#include "http/LoggedInAddresses.h"

#include <algorithm>

namespace vantrel {

void LoggedInAddresses::loggedIn(const std::string& address) {
    const auto found = lastLogins.find(address);
    if (found != lastLogins.end()) {
        found->second = ++logins;
        return;
    }
    if (lastLogins.size() >= capacity_) {
        // A new address with the password: rare, so a look through the few is cheap enough.
        lastLogins.erase(std::min_element(lastLogins.begin(), lastLogins.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    lastLogins.emplace(address, ++logins);
}

}  // namespace vantrel
