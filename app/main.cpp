#include "app/Application.h"
#include "app/Logger.h"

int main() {
    vantrel::Application application;
    vantrel::Logger::setConsole(true, vantrel::LOG_INFO);
    vantrel::Logger::log(vantrel::LOG_INFO, "Closed successfully");
    return 0;
}
