#include "web/WholeTableReplies.h"

#include "http/Gzip.h"
#include "http/HttpResponse.h"

#include <algorithm>

namespace vantrel {

// A kind's reply in the parts its clients share.
struct WholeTableReplies::Reply {
    Clock::time_point built;
    ChangeSerial epoch = 0;
    // With aircraft in the list: the text up to the list's last object (open), and from the
    // list's closing bracket on (close); a client's own objects go between them. With an empty
    // list: the whole text (open), in which the empty list ends at listEnd.
    bool hasEntries = false;
    SharedText open;
    SharedText close;
    size_t listEnd = 0;
    // The gzip forms, made at the first client that accepts them: the member's header and open
    // (sync-flushed), and close (final), with the check values of both; or, with an empty list,
    // the whole member (gzipOpen).
    SharedText gzipOpen;
    SharedText gzipClose;
    DeflatedPart openPart;  // its bytes are in gzipOpen
    DeflatedPart closePart;

    static std::unique_ptr<Reply> make(Table table);
    // Makes the gzip forms, all or none.
    void makeGzipForms();
};

std::unique_ptr<WholeTableReplies::Reply> WholeTableReplies::Reply::make(Table table) {
    auto reply = std::make_unique<Reply>();
    std::string& text = table.text;
    reply->listEnd = table.listEnd;
    reply->hasEntries = table.listEnd > 0 && table.listEnd <= text.size() && text[table.listEnd - 1] == ']';
    if (reply->hasEntries) {
        reply->close = shareText(text.substr(table.listEnd - 1));
        text.resize(table.listEnd - 1);
    }
    reply->open = shareText(std::move(text));
    reply->epoch = table.epoch;
    reply->built = Clock::now();
    return reply;
}

void WholeTableReplies::Reply::makeGzipForms() {
    if (gzipOpen) {
        return;
    }
    if (!hasEntries) {
        gzipOpen = shareText(gzip(*open, GzipLevel::Fast));
        return;
    }
    DeflatedPart openDeflated = deflatePart(*open, false);
    DeflatedPart closeDeflated = deflatePart(*close, true);
    std::string member = gzipHeader();
    member.reserve(member.size() + openDeflated.bytes.size());
    member += openDeflated.bytes;
    openDeflated.bytes = std::string();
    SharedText closeMember = shareText(std::move(closeDeflated.bytes));
    closeDeflated.bytes = std::string();
    gzipOpen = shareText(std::move(member));
    gzipClose = std::move(closeMember);
    openPart = std::move(openDeflated);
    closePart = std::move(closeDeflated);
}

WholeTableReplies::WholeTableReplies(std::string refusal) : WholeTableReplies(std::move(refusal), Limits()) {}

WholeTableReplies::WholeTableReplies(std::string refusal, Limits limits)
    : refusal_(shareText(std::move(refusal))), limits_(limits), thread([this] { run(); }) {}

WholeTableReplies::~WholeTableReplies() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void WholeTableReplies::ask(std::string kind, Builder build, ClientEntries clientEntries,
                            ChangeSerial clientEpoch, bool gzip, const std::string& peer,
                            std::shared_ptr<HttpResponse> response) {
    bool refused = false;
    {
        std::lock_guard lock(mutex);
        std::erase_if(waiting_, [](const Waiter& waiter) { return waiter.response->abandoned(); });
        const auto fromPeer = std::count_if(waiting_.begin(), waiting_.end(),
                                            [&peer](const Waiter& waiter) { return waiter.peer == peer; });
        refused = waiting_.size() >= limits_.maxWaiting ||
                  static_cast<size_t>(fromPeer) >= limits_.maxWaitingPerPeer;
        if (!refused) {
            waiting_.push_back({std::move(kind), std::move(build), std::move(clientEntries), clientEpoch,
                                gzip, peer, response});
        }
    }
    if (refused) {
        refuse(*response);
        return;
    }
    wake.notify_one();
}

size_t WholeTableReplies::builds() const {
    std::lock_guard lock(mutex);
    return builds_;
}

size_t WholeTableReplies::waiting() const {
    std::lock_guard lock(mutex);
    return waiting_.size();
}

void WholeTableReplies::run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        // Replies of another second are of no more use: at most one a kind is kept.
        std::erase_if(replies, [this](const auto& entry) {
            return Clock::now() - entry.second->built >= limits_.freshFor;
        });
        std::vector<Waiter> taken = takeAnswerable();
        if (taken.empty()) {
            sleep(lock);
            continue;
        }
        lock.unlock();
        std::map<std::string, std::vector<Waiter>> byKind;
        for (Waiter& waiter : taken) {
            byKind[waiter.kind].push_back(std::move(waiter));
        }
        taken.clear();
        for (auto& [kind, waiters] : byKind) {
            answer(kind, waiters);
        }
        byKind.clear();
        lock.lock();
    }
}

std::vector<WholeTableReplies::Waiter> WholeTableReplies::takeAnswerable() {
    std::vector<Waiter> taken;
    std::erase_if(waiting_, [this, &taken](Waiter& waiter) {
        if (waiter.response->abandoned()) {
            return true;
        }
        const auto kept = replies.find(waiter.kind);
        if (kept != replies.end() && kept->second->epoch < waiter.clientEpoch) {
            return false;  // it waits for the next build
        }
        taken.push_back(std::move(waiter));
        return true;
    });
    return taken;
}

void WholeTableReplies::sleep(std::unique_lock<std::mutex>& lock) {
    if (replies.empty()) {
        wake.wait(lock);
        return;
    }
    // Wakes when the oldest reply kept has expired, to let it go.
    Clock::time_point oldest = Clock::time_point::max();
    for (const auto& entry : replies) {
        oldest = std::min(oldest, entry.second->built);
    }
    wake.wait_until(lock, oldest + limits_.freshFor);
}

void WholeTableReplies::answer(const std::string& kind, std::vector<Waiter>& waiters) {
    Reply* reply = nullptr;
    try {
        auto found = replies.find(kind);
        if (found == replies.end()) {
            auto made = Reply::make(waiters.front().build());
            {
                std::lock_guard lock(mutex);
                ++builds_;
            }
            found = replies.insert_or_assign(kind, std::move(made)).first;
        }
        reply = found->second.get();
    } catch (...) {
        for (Waiter& waiter : waiters) {
            refuse(*waiter.response);
        }
        return;
    }
    for (Waiter& waiter : waiters) {
        if (waiter.response->abandoned()) {
            continue;  // gone during the build
        }
        try {
            answerOne(*reply, waiter);
        } catch (...) {
            refuse(*waiter.response);
        }
    }
}

void WholeTableReplies::answerOne(Reply& reply, Waiter& waiter) {
    const std::string own = waiter.clientEntries ? waiter.clientEntries() : std::string();
    if (waiter.gzip) {
        reply.makeGzipForms();
    }
    std::vector<SharedText> pieces;
    if (!reply.hasEntries) {
        if (own.empty()) {
            pieces.push_back(waiter.gzip ? reply.gzipOpen : reply.open);
        } else {
            // The empty list ("") becomes the client's own objects.
            const std::string& text = *reply.open;
            std::string whole = text.substr(0, reply.listEnd - 2);
            whole.append("[").append(own).append("]").append(text, reply.listEnd);
            pieces.push_back(shareText(waiter.gzip ? gzip(whole, GzipLevel::Fast) : std::move(whole)));
        }
    } else if (!waiter.gzip) {
        pieces.push_back(reply.open);
        if (!own.empty()) {
            pieces.push_back(shareText("," + own));
        }
        pieces.push_back(reply.close);
    } else {
        pieces.push_back(reply.gzipOpen);
        DeflatedPart ownPart;
        if (!own.empty()) {
            ownPart = deflatePart("," + own, false);
            pieces.push_back(shareText(std::move(ownPart.bytes)));
        }
        pieces.push_back(reply.gzipClose);
        pieces.push_back(shareText(gzipTrailer({&reply.openPart, &ownPart, &reply.closePart})));
    }
    waiter.response->sendJsonPieces(std::move(pieces), waiter.gzip);
}

void WholeTableReplies::refuse(HttpResponse& response) const noexcept {
    try {
        response.sendJsonPieces({refusal_}, false);
    } catch (...) {
        // Out of memory even for that: the connection ends at the reply's expiry.
    }
}

}  // namespace vantrel
