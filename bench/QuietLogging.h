// The main of the benchmark programs that run the program's own classes: logging set as in
// production at the default level (no sink keeps DEBUG, so no debug text is built) but without the
// console, then the benchmarks the command line selects. Header-only, for the benchmark programs.
#pragma once

#include "core/Logger.h"

#include <benchmark/benchmark.h>

namespace vantrel::bench {

inline int runQuietly(int argc, char** argv) {
    Logger::setConsole(false, LOG_INFO);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vantrel::bench
