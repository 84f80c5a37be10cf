/*
 * Wraps one sqlite3 handle. open replaces any earlier handle and close releases it, while the
 * query methods forward to SQLite as long as the handle lives and answer neutral values without
 * it. Once the handle is gone, failure_ and failureCode_ keep the reason of a failed open or
 * close, so errorMessage and errorCode still report it. setBusyHandler registers the static onBusy
 * function with this object as its context, which routes SQLite's busy callback to the stored
 * std::function.
 */
#include "store/SqliteConnection.h"

#include "core/Logger.h"

#include <sqlite3.h>

#include <algorithm>

#include <cstdint>
#include <utility>

namespace vantrel {

SqliteConnection::~SqliteConnection() {
    close();
}

bool SqliteConnection::open(const std::string& fileName, bool readOnly) {
    // Closing first means a second open never leaks the earlier handle, and clearing the old
    // failure means a successful open reports none.
    close();
    failure_.clear();
    failureCode_ = SQLITE_OK;
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int result = sqlite3_open_v2(fileName.c_str(), &db_, flags, nullptr);
    if (result == SQLITE_OK) {
        return true;
    }
    // When sqlite3_open_v2 returned a handle despite failing, that handle's message is used;
    // otherwise only the generic text for the result code is available.
    failure_ = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
    failureCode_ = result;
    // db_ is cleared before the close, so the object counts as closed whatever sqlite3_close
    // answers; the local handle is only used for the log line.
    sqlite3* handle = std::exchange(db_, nullptr);
    if (sqlite3_close(handle) != SQLITE_OK) {
        logError(std::string("sqlite3_close() ") + sqlite3_errmsg(handle) + " " +
                 std::to_string(sqlite3_errcode(handle)));
    }
    return false;
}

bool SqliteConnection::close() {
    if (db_ == nullptr) {
        return true;
    }
    // The statements are finalized by their owners first; _v2 keeps the handle alive until the
    // last one is, so a close never leaves a statement pointing at freed memory.
    const int result = sqlite3_close_v2(db_);
    if (result != SQLITE_OK) {
        failure_ = sqlite3_errmsg(db_);
        failureCode_ = result;
    }
    db_ = nullptr;
    return result == SQLITE_OK;
}

void SqliteConnection::setBusyHandler(BusyHandler handler) {
    busyHandler_ = std::move(handler);
    // Without an open handle the handler is only stored. An empty handler removes SQLite's
    // callback instead of installing one that would call an empty function.
    if (db_ != nullptr) {
        sqlite3_busy_handler(db_, busyHandler_ ? &SqliteConnection::onBusy : nullptr, this);
    }
}

int SqliteConnection::onBusy(void* connection, int attempt) {
    // A nonzero answer tells SQLite to try again; zero makes the statement fail with SQLITE_BUSY.
    return static_cast<SqliteConnection*>(connection)->busyHandler_(attempt) ? 1 : 0;
}

std::string SqliteConnection::errorMessage() const {
    return db_ != nullptr ? std::string(sqlite3_errmsg(db_)) : failure_;
}

int SqliteConnection::errorCode() const {
    return db_ != nullptr ? sqlite3_errcode(db_) : failureCode_;
}

int SqliteConnection::changes() const {
    return db_ != nullptr ? sqlite3_changes(db_) : 0;
}

int64_t SqliteConnection::lastInsertRowId() const {
    return db_ != nullptr ? sqlite3_last_insert_rowid(db_) : 0;
}

bool SqliteConnection::inTransaction() const {
    // SQLite's autocommit flag is 0 exactly while a BEGIN is open; a closed connection counts as
    // having no transaction.
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

}  // namespace vantrel
