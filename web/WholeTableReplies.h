// WholeTableReplies: the whole-table views of the aircraft table (the flights view read whole,
// which every browser asks for when it loads, and the tracks view) built off the web thread, at
// most once a second for each kind, and served to every client that asks for that kind meanwhile.
// At 50,000 aircraft such a reply is megabytes of JSON and takes a third of a second to build
// and compress: built on the web thread at every request, a few clients asking in a loop kept it
// busy and every browser's incremental poll waited. Any whole-table reply built in the last
// second is as good as a new one: its epoch is the table's serial when it was read, and the
// browser's next poll asks for what changed after it. Only a client that already holds a later
// epoch (a poll sent here because more aircraft changed since its epoch than a poll may read)
// waits for the next build: its epoch must never go back.
//
// The replies of a kind are one shared, immutable text (and one gzip form of it), however many
// clients receive them; what one client needs besides (the aircraft it follows, with its track)
// is a small piece of its own added at the end of the list, compressed on its own and spliced
// into the shared gzip member. A client that has gone before its turn is skipped; when none of a
// kind is left, nothing is built. The waiting list is bounded in total and per peer address:
// beyond, and when a build or a piece fails (memory included), the clients get the refusal text
// at once, and the thread goes on.
//
// Owned by the getStats command; ask runs on the web thread, the builds and the completions on
// the object's own thread, which the destructor ends (replies still waiting are then dropped,
// and their connections end with the web server's stop).
#pragma once

#include "http/SharedText.h"
#include "tracking/Versioned.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
    using Clock = std::chrono::steady_clock;

    // A kind's reply text (compact JSON and its newline) and where its aircraft list ends: just
    // after the list's value, which is an array, or "" when the list is empty.
    struct Table {
        std::string text;
        size_t listEnd = 0;
        ChangeSerial epoch = 0;  // the table's serial it was read at
    };
    // Builds the table of a kind; runs on the object's thread.
    using Builder = std::function<Table()>;
    // One client's own aircraft objects, comma-separated, to add at the end of the list (empty:
    // none); runs on the object's thread.
    using ClientEntries = std::function<std::string()>;

    struct Limits {
        size_t maxWaiting = 256;        // requests waiting, all clients together
        size_t maxWaitingPerPeer = 64;  // ... from one peer address
        Clock::duration freshFor = std::chrono::seconds(1);
    };

    // refusal: the reply text a client gets when it cannot be answered.
    explicit WholeTableReplies(std::string refusal);
    WholeTableReplies(std::string refusal, Limits limits);
    ~WholeTableReplies();
    WholeTableReplies(const WholeTableReplies&) = delete;
    WholeTableReplies& operator=(const WholeTableReplies&) = delete;

    // Completes response with the reply of kind (the view and its parameters; gzip-compressed
    // when gzip says so), with clientEntries (none when empty) added: the kind's reply built less
    // than freshFor ago when its epoch is clientEpoch or later, or the next one built (at most
    // one a freshFor). Refused at once beyond the waiting list's bounds.
    void ask(std::string kind, Builder build, ClientEntries clientEntries, ChangeSerial clientEpoch,
             bool gzip, const std::string& peer, std::shared_ptr<HttpResponse> response);

    // For the tests: how many tables have been built so far, and how many requests wait.
    size_t builds() const;
    size_t waiting() const;

  private:
    struct Waiter {
        std::string kind;
        Builder build;
        ClientEntries clientEntries;
        ChangeSerial clientEpoch = 0;
        bool gzip = false;
        std::string peer;
        std::shared_ptr<HttpResponse> response;
    };
    struct Reply;

    void run();
    // With the mutex held: takes out of the waiting list the clients that can be answered now
    // (their kind's reply kept is recent enough for them, or none is kept and one is to be built)
    // and drops those gone.
    std::vector<Waiter> takeAnswerable();
    // With the mutex held: sleeps until an ask, the stop, or the oldest reply kept expiring.
    void sleep(std::unique_lock<std::mutex>& lock);
    // The builder thread's step for the waiters of one kind.
    void answer(const std::string& kind, std::vector<Waiter>& waiters);
    // One waiter's reply from the kind's shared parts.
    void answerOne(Reply& reply, Waiter& waiter);
    void refuse(HttpResponse& response) const noexcept;

    const SharedText refusal_;
    const Limits limits_;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<Waiter> waiting_;
    bool stopping = false;
    size_t builds_ = 0;
    // The builder thread's own: the replies of the current second, by kind.
    std::map<std::string, std::unique_ptr<Reply>> replies;
    std::thread thread;
};

}  // namespace vantrel
