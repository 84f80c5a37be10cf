#include "tests/support/soak/FeedOracle.h"

#include "pipeline/FeedOutput.h"

namespace vantrel::test {

namespace {

class RecordingOutput : public FeedOutput {
  public:
    RecordingOutput(bool mlat, FeedOracle::Recorder recorder) : mlat(mlat), recorder(std::move(recorder)) {}
    void start() override {}
    void stop() override {}
    const std::string& getName() const override { return name; }
    bool isMlat() const override { return mlat; }
    void send(const SharedBuffer& buffer) override { recorder(buffer); }
    // One buffer per frame, at once: each is one expected item.
    bool takesSingleFrames() const override { return true; }

  private:
    std::string name = "oracle";
    bool mlat;
    FeedOracle::Recorder recorder;
};

}  // namespace

FeedOracle::FeedOracle(bool sbsLogin) {
    // As the program runs with no filter option: the default settings, positions never refused
    // for their distance from the receiver, the BaseStation text writer in UTC.
    modesFilter.configure(ModesFilterSettings{});
    modesDecoder.setCheckReferenceDistance(false);
    serverManager.setMsgWriter(&msgWriter);
    decoder = std::make_shared<Decoder>(io, serverManager, session);
    decoder->setSbsLogin(sbsLogin);
    decoder->start();
}

FeedOracle::~FeedOracle() {
    decoder->stop();
}

void FeedOracle::addOutput(MessageFormat format, bool mlat, Recorder recorder) {
    serverManager.addOutput(format, std::make_shared<RecordingOutput>(mlat, std::move(recorder)));
}

void FeedOracle::process(const std::string& bytes) {
    decoder->process(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace vantrel::test
