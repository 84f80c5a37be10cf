/*
 * Registers an auto-extension that adds test_hook to each connection opened while the hook lives.
 * The SQL function copies the current action under actionMutex and then calls it with the mutex
 * released.
 */
#include "tests/support/databases/SqlTestHook.h"

#include <sqlite3.h>

#include <mutex>
#include <stdexcept>
#include <utility>

namespace vantrel::test {

namespace {

std::mutex actionMutex;
std::function<void(const std::string&)> action;

void callAction(sqlite3_context* context, int, sqlite3_value** arguments) {
    // A NULL argument reaches the action as an empty string, and the function's SQL result is
    // always NULL.
    const unsigned char* text = sqlite3_value_text(arguments[0]);
    std::function<void(const std::string&)> current;
    {
        std::lock_guard lock(actionMutex);
        current = action;
    }
    if (current) {
        current(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_result_null(context);
}

int addFunction(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "test_hook", 1, SQLITE_UTF8, nullptr, callAction, nullptr, nullptr);
}

// SQLite takes the entry point as a function without arguments and calls it with these.
void (*const entryPoint)() = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(addFunction));

}  // namespace

SqlTestHook::SqlTestHook(std::function<void(const std::string&)> newAction) {
    {
        std::lock_guard lock(actionMutex);
        action = std::move(newAction);
    }
    if (sqlite3_auto_extension(entryPoint) != SQLITE_OK) {
        throw std::runtime_error("sqlite3_auto_extension failed");
    }
}

SqlTestHook::~SqlTestHook() {
    // Cancelling first keeps new connections from getting the function; connections that already
    // have it then find an empty action and do nothing.
    sqlite3_cancel_auto_extension(entryPoint);
    std::lock_guard lock(actionMutex);
    action = nullptr;
}

}  // namespace vantrel::test
