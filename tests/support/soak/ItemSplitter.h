// ItemSplitter: cuts what a consumer receives into items, the unit in which the soak test checks
// an output: one frame of a binary format (cut by the program's own demultiplexor and written
// again in that format, which gives back the bytes sent), or one line of a text format (with its
// line end). It keeps its state across chunks, so an item may arrive in any number of pieces.
// One consumer thread.
#pragma once

#include "core/MessageFormat.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel::test {

class ItemSplitter {
  public:
    using ItemSink = std::function<void(std::string_view item)>;

    virtual ~ItemSplitter() = default;
    // Reads one received chunk; every item it completes goes to the sink, in order.
    virtual void feed(const std::string& chunk, const ItemSink& sink) = 0;

    // The splitter of an output format: frames for beast and the SBS formats (SBS login messages
    // give no item), lines ending in LF for the text formats.
    static std::unique_ptr<ItemSplitter> forFormat(MessageFormat format);
};

}  // namespace vantrel::test
