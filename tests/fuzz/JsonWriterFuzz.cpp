// Fuzz target: the compact JSON writer on any property tree. The input builds the tree, byte by
// byte: an instruction (low two bits: 0 a child with a key, 1 an array element, both entered;
// 2 data for the node entered; 3 back to its parent), then for keys and data a length (0 to 63)
// and that many bytes. At most 40 levels deep, as the program's replies are.
//
// Checked: a tree the writer refuses has data on its root or a node with both data and children;
// any other tree reads back through the property tree's JSON reader as it must (see
// JsonRoundTrip.h).
#include "FuzzCheck.h"
#include "JsonRoundTrip.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using boost::property_tree::ptree;

constexpr size_t maxDepth = 40;

// The node that cannot be written: data with children, or data on the root.
bool hasMixedNode(const ptree& node, bool root) {
    if (!node.data().empty() && (root || !node.empty())) {
        return true;
    }
    for (const auto& entry : node) {
        if (hasMixedNode(entry.second, false)) {
            return true;
        }
    }
    return false;
}

class Builder {
  public:
    Builder(const uint8_t* data, size_t size) : at(data), end(data + size) {}

    ptree build() {
        ptree root;
        std::vector<ptree*> path{&root};
        while (at < end) {
            const uint8_t instruction = *at++;
            switch (instruction & 3) {
                case 0:
                case 1:
                    if (path.size() < maxDepth) {
                        const std::string key = (instruction & 3) == 0 ? text() : std::string();
                        path.push_back(&path.back()->push_back({key, ptree()})->second);
                    }
                    break;
                case 2:
                    path.back()->data() = text();
                    break;
                default:
                    if (path.size() > 1) {
                        path.pop_back();
                    }
            }
        }
        return root;
    }

  private:
    std::string text() {
        if (at == end) {
            return {};
        }
        const size_t wanted = *at++ & 63;
        const size_t length = std::min<size_t>(wanted, static_cast<size_t>(end - at));
        std::string out(reinterpret_cast<const char*>(at), length);
        at += length;
        return out;
    }

    const uint8_t* at;
    const uint8_t* end;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ptree tree = Builder(data, size).build();
    if (hasMixedNode(tree, true)) {
        bool refused = false;
        try {
            (void)vantrel::jsonTinyText(tree);
        } catch (const boost::property_tree::json_parser_error&) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        return 0;
    }
    vantrel::fuzz::checkRoundTrip(tree);
    return 0;
}
