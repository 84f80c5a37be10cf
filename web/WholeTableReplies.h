// WholeTableReplies: the whole-table views of the aircraft table (the flights view since 0, which
// every browser asks for when it loads, and the tracks view) built off the web thread, at most
// once a second for each kind, and served to every client that asks for that kind meanwhile.
// At 50,000 aircraft such a reply is megabytes of JSON and takes a third of a second to build
// and compress: built on the web thread at every request, a few clients asking in a loop kept it
// busy and every browser's incremental poll waited. Any whole-table reply built in the last
// second is as good as a new one: its epoch is the table's serial when it was read, and the
// browser's next poll asks for what changed after it.
//
// Owned by the getStats command; ask runs on the web thread, the builds and the completions on
// the object's own thread, which the destructor ends (replies still waiting are then dropped,
// and their connections end with the web server's stop).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

class HttpResponse;

class WholeTableReplies {
  public:
    // Makes the reply text (compact JSON and its newline) of a kind of view; runs on the
    // object's thread.
    using Builder = std::function<std::string()>;
    using Clock = std::chrono::steady_clock;

    explicit WholeTableReplies(Clock::duration freshFor = std::chrono::seconds(1));
    ~WholeTableReplies();
    WholeTableReplies(const WholeTableReplies&) = delete;
    WholeTableReplies& operator=(const WholeTableReplies&) = delete;

    // Completes response with the reply of kind (the view and its parameters; gzip-compressed
    // when gzip says so): one built less than freshFor ago, or the next one built, by the build
    // of one of the requests that wait for it.
    void ask(std::string kind, Builder build, bool gzip, std::shared_ptr<HttpResponse> response);

    // How many replies have been built so far (for the tests).
    size_t builds() const;

  private:
    struct Waiter {
        std::string kind;
        Builder build;
        bool gzip = false;
        std::shared_ptr<HttpResponse> response;
    };
    struct Reply {
        Clock::time_point built;
        std::string text;
        std::string gzipped;  // made at the first client that accepts it
    };

    void run();
    // The builder thread's step for the waiters of one kind.
    void answer(const std::string& kind, std::vector<Waiter>& waiters);

    const Clock::duration freshFor;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<Waiter> waiting;
    bool stopping = false;
    size_t builds_ = 0;
    // The builder thread's own.
    std::map<std::string, Reply> replies;
    std::thread thread;
};

}  // namespace vantrel
