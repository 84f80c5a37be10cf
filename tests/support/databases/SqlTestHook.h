// SqlTestHook: lets a trigger of a test database run test code in the middle of the program's own
// statement. While a hook lives, every connection opened in the process has the SQL function
// test_hook(text), which calls the hook's action with the text, on the thread of the statement
// (for example "CREATE TRIGGER t AFTER INSERT ON Flights BEGIN SELECT test_hook('gone'); END;").
// Connections opened before it, or after it ended, have no such function. One at a time per
// process.
#pragma once

#include <functional>
#include <string>

namespace vantrel::test {

class SqlTestHook {
  public:
    explicit SqlTestHook(std::function<void(const std::string&)> action);
    ~SqlTestHook();
    SqlTestHook(const SqlTestHook&) = delete;
    SqlTestHook& operator=(const SqlTestHook&) = delete;
};

}  // namespace vantrel::test
