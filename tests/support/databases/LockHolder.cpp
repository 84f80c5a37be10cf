/*
 * Plays another program holding a database: its own TestDatabase runs the hold statement at
 * construction. commit, guarded by mutex_ and held_, ends the transaction just once, whether the
 * timer thread, release or the destructor gets there first.
 */
#include "tests/support/databases/LockHolder.h"

namespace vantrel::test {

LockHolder::LockHolder(const std::string& fileName, std::chrono::milliseconds heldFor,
                       const std::string& hold)
    : database_(fileName) {
    database_.exec(hold);
    if (heldFor > std::chrono::milliseconds(0)) {
        releaser_ = std::thread([this, heldFor] {
            std::this_thread::sleep_for(heldFor);  // the other program's work
            commit();
        });
    }
}

LockHolder::~LockHolder() {
    release();
}

void LockHolder::release() {
    // Joining first makes an early release wait for the timer to run out.
    if (releaser_.joinable()) {
        releaser_.join();
    }
    commit();
}

void LockHolder::commit() {
    std::lock_guard lock(mutex_);
    if (held_) {
        held_ = false;
        database_.exec("COMMIT;");
    }
}

}  // namespace vantrel::test
