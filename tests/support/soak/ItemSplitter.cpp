/*
 * Turns what a consumer receives into items. Binary formats go through the program's own
 * demultiplexor, and each frame it yields is encoded again into its wire bytes. Text formats are
 * cut at each LF, and a partial line is kept until the chunk that ends it.
 */
#include "tests/support/soak/ItemSplitter.h"

#include "pipeline/ModesBeastDemultiplexor.h"
#include "pipeline/ModesSbsDemultiplexor.h"
#include "tests/support/frames/PipelineDoubles.h"

namespace vantrel::test {

namespace {

// Binary frames, cut by the demultiplexor of their format and written again in it.
template <typename Demultiplexor>
class FrameItems : public ItemSplitter {
  public:
    explicit FrameItems(SharedBuffer (ModesMessage::*encode)() const) : encode(encode) {}

    void feed(const std::string& chunk, const ItemSink& sink) override {
        demultiplexor.process(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
        // The demultiplexor leaves each complete frame in frames.frames; clearing the list after
        // the loop passes every frame to the sink once.
        for (const ModesMessagePtr& frame : frames.frames) {
            const SharedBuffer bytes = ((*frame).*encode)();
            // A null encoding still yields an item, an empty one.
            sink(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
        }
        frames.frames.clear();
    }

  private:
    SharedBuffer (ModesMessage::*encode)() const;
    RecordingSink frames;
    FakeSession session{"soak consumer"};
    // Declared after frames and session, so both exist before the demultiplexor that refers to
    // them is built.
    Demultiplexor demultiplexor{frames, session};
};

class LineItems : public ItemSplitter {
  public:
    void feed(const std::string& chunk, const ItemSink& sink) override {
        pending += chunk;
        size_t start = 0;
        // Example: pending "c" plus the chunk "d\nef" gives the item "cd\n" and keeps "ef" for the
        // next chunk.
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            sink(std::string_view(pending).substr(start, end + 1 - start));
        }
        pending.erase(0, start);
    }

  private:
    std::string pending;
};

}  // namespace

std::unique_ptr<ItemSplitter> ItemSplitter::forFormat(MessageFormat format) {
    switch (format) {
        case MessageFormat::beast:
            return std::make_unique<FrameItems<ModesBeastDemultiplexor>>(&ModesMessage::toBeast);
        case MessageFormat::sbs10001:
        case MessageFormat::sbs30006:
            return std::make_unique<FrameItems<ModesSbsDemultiplexor>>(&ModesMessage::toSbs);
        default:
            return std::make_unique<LineItems>();
    }
}

}  // namespace vantrel::test
