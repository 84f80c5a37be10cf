// SharedText: an immutable text that many replies send alike (a whole-table view, the weather
// table of a second), held once however many connections and pending replies hold it, and freed
// with the last of them. Any thread may hold one; nobody changes the text once it is shared.
#pragma once

#include <memory>
#include <string>

namespace vantrel {

using SharedText = std::shared_ptr<const std::string>;

inline SharedText shareText(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

}  // namespace vantrel
