#include "app/Application.h"

namespace vantrel {

Application::Application() = default;
Application::~Application() = default;

}  // namespace vantrel
