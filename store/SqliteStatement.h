// SqliteStatement: one prepared SQLite statement, finalized when the object goes (or earlier by
// finalize). Texts are bound as copies (SQLITE_TRANSIENT), so nothing bound has to outlive the
// call. Every statement is prepared with parameters: outside text never becomes part of the SQL.
// Used by the thread that owns its connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel {

class SqliteStatement {
  public:
    SqliteStatement() = default;
    // Prepares sql on db; resultCode() then tells whether it compiled (SQLITE_OK).
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool valid() const { return statement_ != nullptr; }
    // The code of the preparation.
    int resultCode() const { return prepareCode_; }

    // Parameters are numbered from 1.
    void bindInt64(int index, int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, std::string_view text);
    void bindNull(int index);

    // sqlite3_step: SQLITE_ROW, SQLITE_DONE or an error code (SQLITE_MISUSE without a statement).
    int step();

    int64_t columnInt64(int column) const;
    // The column as text; nullopt for NULL.
    std::optional<std::string> columnText(int column) const;

    // Finalizes now and answers sqlite3_finalize's code (SQLITE_OK when there was no statement).
    int finalize();

  private:
    sqlite3_stmt* statement_ = nullptr;
    int prepareCode_ = 0;
};

}  // namespace vantrel
