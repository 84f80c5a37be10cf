#include "tests/soak/FeedOracle.h"

#include "net/BaseOutputServer.h"

namespace vantrel::test {

namespace {

class RecordingOutput : public BaseOutputServer {
  public:
    explicit RecordingOutput(FeedOracle::Recorder recorder) : recorder(std::move(recorder)) {}
    void start() override {}
    void send(const SharedBuffer& buffer) override { recorder(buffer); }
    // One buffer per frame, at once: each is one expected item.
    bool takesSingleFrames() const override { return true; }

  protected:
    void onStop() override {}

  private:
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
    auto output = std::make_shared<RecordingOutput>(std::move(recorder));
    output->setMlat(mlat);
    serverManager.addOutput(format, std::move(output));
}

void FeedOracle::process(const std::string& bytes) {
    decoder->process(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace vantrel::test
