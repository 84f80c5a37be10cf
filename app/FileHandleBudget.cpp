/*
 * Works out how many open files the counted ports and sockets need, plans a soft limit and
 * per-port bounds that fit under the process's limits, and applies them. Every addPort and
 * addHandles call has to come before apply, because needed and planFor read the lists as they
 * stand.
 */
#include "app/FileHandleBudget.h"

#include "core/Logger.h"

#include <algorithm>

namespace vantrel {

void FileHandleBudget::addPort(std::string name, size_t bound, size_t handlesEach,
                               std::function<void(size_t)> setBound) {
    ports.push_back({std::move(name), bound, handlesEach, std::move(setBound)});
}

size_t FileHandleBudget::needed() const {
    size_t sum = fixedHandles + reserve;
    for (const Port& port : ports) {
        sum += port.bound * port.handlesEach;
    }
    return sum;
}

FileHandleBudget::Plan FileHandleBudget::planFor(rlim_t softLimit, rlim_t hardLimit) const {
    Plan plan;
    const rlim_t need = static_cast<rlim_t>(needed());
    // With need 5,000, soft 1,024 and hard 4,096, the soft limit becomes 4,096. With an unlimited
    // hard limit it becomes 5,000.
    plan.softLimit = softLimit >= need            ? softLimit
                     : hardLimit == RLIM_INFINITY ? need
                                                  : std::min(need, hardLimit);
    for (const Port& port : ports) {
        plan.bounds.push_back(port.bound);
    }
    if (plan.softLimit >= need) {
        return plan;
    }
    // What the ports' connections may hold, shared out in proportion to what each would.
    const size_t others = fixedHandles + reserve;
    const size_t room = plan.softLimit > others ? static_cast<size_t>(plan.softLimit) - others : 0;
    const size_t wanted = need - others;
    plan.scaled = true;
    for (size_t i = 0; i < ports.size(); ++i) {
        // Each bound is scaled by room over wanted, so its handles shrink in the same ratio. With
        // others 138, soft 4,096 and two ports of bound 1,000 taking 2 and 3 handles each: room
        // 3,958, wanted 5,000, each bound 791.
        plan.bounds[i] = std::max<size_t>(1, ports[i].bound * room / wanted);
    }
    return plan;
}

void FileHandleBudget::apply() const {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;  // nothing known to go by: the bounds stay as they are
    }
    Plan plan = planFor(limit.rlim_cur, limit.rlim_max);
    if (plan.softLimit != limit.rlim_cur) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = plan.softLimit;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            // When raising the limit is refused, the plan is made again against the current soft
            // limit, which is then not changed.
            plan = planFor(before, before);
        }
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        ports[i].setBound(plan.bounds[i]);
    }
    if (!plan.scaled) {
        return;
    }
    std::string text =
        "The limit on open files (" + std::to_string(plan.softLimit) + ", hard limit " +
        (limit.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit.rlim_max)) +
        ") is below the " + std::to_string(needed()) +
        " that the bounds on connections need: connections at most";
    for (size_t i = 0; i < ports.size(); ++i) {
        text += (i == 0 ? " " : ", ") + ports[i].name + " " + std::to_string(plan.bounds[i]) + " (of " +
                std::to_string(ports[i].bound) + ")";
    }
    Logger::log(LOG_WARNING, text);
}

}  // namespace vantrel
