// LockHolder: another program holding a database file. Its own connection runs the statements
// that take the lock (BEGIN EXCLUSIVE unless told otherwise) and ends the transaction after the
// time given (from a thread of its own), or when released, at the latest when it goes.
#pragma once

#include "tests/support/databases/TestDatabase.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace vantrel::test {

class LockHolder {
  public:
    // heldFor 0: until release().
    explicit LockHolder(const std::string& fileName, std::chrono::milliseconds heldFor = {},
                        const std::string& hold = "BEGIN EXCLUSIVE;");
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Ends the transaction now (or waits until the time given has passed); once.
    void release();

  private:
    void commit();

    TestDatabase database_;
    std::mutex mutex_;
    bool held_ = true;
    std::thread releaser_;
};

}  // namespace vantrel::test
