// Application: the one application object. Owns the I/O context, the Config, the pipeline
// objects and every input, output and service; builds them from the Config, starts them in
// order and stops them on SIGINT or SIGTERM. Main thread only.
#pragma once

namespace vantrel {

class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
};

}  // namespace vantrel
