// What every fuzz target shares: FUZZ_CHECK, which reports a broken promise of the code under test
// as a finding (message and abort, so libFuzzer keeps the input), and the log set-up, made by the
// target's libFuzzer initialization below: every level is on, so that the DEBUG texts that
// refusals build are made too, but lines go to /dev/null only: neither the console nor the
// remembered lines (which would look like a leak to every run). Each fuzz target is one source
// file that includes this header.
#pragma once

#include "core/Logger.h"

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: FUZZ_CHECK failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)

namespace vantrel::fuzz {

// With VANTREL_FUZZ_LOG set (when replaying a finding), every line goes to the console instead.
inline void quietLogging() {
    if (std::getenv("VANTREL_FUZZ_LOG") != nullptr) {
        Logger::setConsole(true, LOG_DEBUG);
        return;
    }
    Logger::setConsole(false, 0);
    Logger::setLogFile("/dev/null", LOG_DEBUG);
}

}  // namespace vantrel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantrel::fuzz::quietLogging();
    return 0;
}
