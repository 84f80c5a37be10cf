// SqliteConnection: one SQLite database connection, closed when the object goes (or earlier by
// close). Opened without the create flag: the file must exist. The thread that owns it is the
// only one that uses it and its statements.
#pragma once

#include "store/SqliteStatement.h"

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
    // (the handle is then closed again).
    bool open(const std::string& fileName, bool readOnly);
    // Closes; false when SQLite refused (the reason is in errorMessage() beforehand), the handle is
    // dropped all the same.
    bool close();
    bool isOpen() const { return db_ != nullptr; }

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
    sqlite3* db_ = nullptr;
    // The message and code of a failed open or close, once the handle is gone.
    std::string failure_;
    int failureCode_ = 0;
};

}  // namespace vantrel
