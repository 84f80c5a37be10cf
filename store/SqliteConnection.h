// SqliteConnection: one SQLite database connection, closed when the object goes (or earlier by
// close). Opened without the create flag: the file must exist. A statement that finds the file
// busy or locked by another program asks the busy handler whether to wait (fails at once without
// one). The thread that owns it is the only one that uses it and its statements.
#pragma once

#include "store/SqliteStatement.h"

#include <functional>
#include <string>
#include <string_view>

struct sqlite3;

namespace vantrel {

class SqliteConnection {
  public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens fileName read-only or read-write; false on failure, with the reason in errorMessage()
    // (the handle is then closed again; a refused close is logged).
    bool open(const std::string& fileName, bool readOnly);
    // Closes; false when SQLite refused (the reason is in errorMessage() beforehand), the handle is
    // dropped all the same.
    bool close();
    bool isOpen() const { return db_ != nullptr; }
    // Called when a statement finds the file busy or locked by another connection, with the
    // number of earlier calls for the same statement: true after waiting a little to try again,
    // false to fail with SQLITE_BUSY. Without one a statement fails at once. Set after open.
    using BusyHandler = std::function<bool(int attempt)>;
    void setBusyHandler(BusyHandler handler);

    SqliteStatement prepare(std::string_view sql) { return SqliteStatement(db_, sql); }

    // The message and code of the last failure on this connection.
    std::string errorMessage() const;
    int errorCode() const;
    // Rows changed by the last INSERT, UPDATE or DELETE, and the rowid of the last INSERT.
    int changes() const;
    int64_t lastInsertRowId() const;
    // True while a transaction is open (BEGIN without its COMMIT or ROLLBACK yet).
    bool inTransaction() const;

  private:
    static int onBusy(void* connection, int attempt);

    sqlite3* db_ = nullptr;
    BusyHandler busyHandler_;
    // The message and code of a failed open or close, once the handle is gone.
    std::string failure_;
    int failureCode_ = 0;
};

}  // namespace vantrel
