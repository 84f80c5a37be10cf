// The program entry: reads the command line, runs the Application until SIGINT, SIGTERM or SIGHUP and
// exits 0, or 1 after an option error or a fatal error.
#include "app/Application.h"
#include "core/Logger.h"

#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

namespace {

using namespace vantrel;

void configureLogger(const Config& config) {
    const int level = static_cast<int>(std::min<uint32_t>(config.logLevel, LOG_DEBUG));
    Logger::setConsole(!config.logNoConsole, level);
    if (!config.logFile.empty()) {
        Logger::setLogFile(config.logFile, level);
    }
}

// The output blocks of whole input reads (tens to hundreds of KiB) are made and freed all the
// time: freed memory is kept for the next ones instead of being handed back to the system and
// faulted in again page by page. What the program holds stays bounded all the same.
void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
}

// SIGINT, SIGTERM and SIGHUP are for the main thread alone: they are held back (how: SIG_BLOCK)
// before the Application makes its threads, which keep them held back, and let in (SIG_UNBLOCK)
// on the main thread only once everything has started (one that came meanwhile arrives then).
// Once the run is over the main thread holds them back again, so that a further one cannot cut
// the clean-up short, not even while a thread still runs after the signal set has gone (a name
// look-up that never ends, the whole-table replies until the web server goes).
void maskStopSignals(int how) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(how, &stopSignals, nullptr);
}

int stopAfterError(Application* application) {
    if (application != nullptr) {
        application->stop();
    }
    return 1;
}

int run(int argc, char* argv[]) {
    std::unique_ptr<Application> application;
    maskStopSignals(SIG_BLOCK);
    try {
        application = std::make_unique<Application>();
        const ParseOutcome outcome = application->config().parseCommandLine(argc, argv, std::cout);
        if (outcome != ParseOutcome::Run) {
            return exitStatus(outcome);
        }
        configureLogger(application->config());
        application->createInputsOutputs();
        application->createServices();
        application->start();
        maskStopSignals(SIG_UNBLOCK);
        application->ioContext().run();
    } catch (const std::exception& error) {
        logError(std::string("Fatal error: ") + error.what());
        return stopAfterError(application.get());
    } catch (...) {
        logError("Fatal error: unknown exception");
        return stopAfterError(application.get());
    }
    application->stop();
    maskStopSignals(SIG_BLOCK);
    application.reset();
    Logger::log(LOG_INFO, "Closed successfully");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::signal(SIGPIPE, SIG_IGN);
    keepFreedMemory();
    Logger::setConsole(true, LOG_INFO);
    const int status = run(argc, argv);
    Logger::close();
    Logger::clear();
    return status;
}
