#include "web/WholeTableReplies.h"

#include "http/Gzip.h"
#include "http/HttpResponse.h"

namespace vantrel {

WholeTableReplies::WholeTableReplies(Clock::duration freshFor)
    : freshFor(freshFor), thread([this] { run(); }) {}

WholeTableReplies::~WholeTableReplies() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void WholeTableReplies::ask(std::string kind, Builder build, bool gzip,
                            std::shared_ptr<HttpResponse> response) {
    {
        std::lock_guard lock(mutex);
        waiting.push_back({std::move(kind), std::move(build), gzip, std::move(response)});
    }
    wake.notify_one();
}

size_t WholeTableReplies::builds() const {
    std::lock_guard lock(mutex);
    return builds_;
}

void WholeTableReplies::run() {
    for (;;) {
        std::vector<Waiter> taken;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping) {
                return;
            }
            taken.swap(waiting);
        }
        // Replies of another second are of no more use: at most one a kind is kept.
        std::erase_if(replies,
                      [this](const auto& entry) { return Clock::now() - entry.second.built >= freshFor; });
        std::map<std::string, std::vector<Waiter>> byKind;
        for (Waiter& waiter : taken) {
            byKind[waiter.kind].push_back(std::move(waiter));
        }
        for (auto& [kind, waiters] : byKind) {
            answer(kind, waiters);
        }
    }
}

void WholeTableReplies::answer(const std::string& kind, std::vector<Waiter>& waiters) {
    auto found = replies.find(kind);
    if (found == replies.end()) {
        Reply reply;
        reply.text = waiters.front().build();
        reply.built = Clock::now();
        found = replies.insert_or_assign(kind, std::move(reply)).first;
        std::lock_guard lock(mutex);
        ++builds_;
    }
    Reply& reply = found->second;
    for (Waiter& waiter : waiters) {
        if (waiter.gzip && reply.gzipped.empty()) {
            reply.gzipped = gzip(reply.text, GzipLevel::Fast);
        }
        waiter.response->sendJsonText(waiter.gzip ? reply.gzipped : reply.text, waiter.gzip);
    }
}

}  // namespace vantrel
