/*
 * Owns one sqlite3_stmt. The constructor compiles the SQL and keeps the result code, while the
 * destructor, finalize and move assignment release the statement. A move hands the pointer over
 * and leaves the source empty, so only one object ever finalizes a given statement. The bind, step
 * and column methods forward to SQLite on that pointer.
 */
#include "store/SqliteStatement.h"

#include <sqlite3.h>

#include <utility>

namespace vantrel {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) {
    // The length is passed, so sql need not end in a NUL. If the prepare fails, the code stays in
    // prepareCode_ and statement_ is left null.
    prepareCode_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (prepareCode_ != SQLITE_OK) {
        finalize();
    }
}

SqliteStatement::~SqliteStatement() {
    finalize();
}

// The source keeps its prepareCode_ but loses the statement, so its destructor finalizes nothing.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), prepareCode_(other.prepareCode_) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is finalized before other's is taken, so assigning over a live
        // statement does not leak it.
        finalize();
        statement_ = std::exchange(other.statement_, nullptr);
        prepareCode_ = other.prepareCode_;
    }
    return *this;
}

void SqliteStatement::bindInt64(int index, int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
}

void SqliteStatement::bindDouble(int index, double value) {
    sqlite3_bind_double(statement_, index, value);
}

void SqliteStatement::bindText(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindNull(int index) {
    sqlite3_bind_null(statement_, index);
}

int SqliteStatement::step() {
    // A statement that failed to prepare or was already finalized answers SQLITE_MISUSE instead of
    // passing a null pointer to SQLite.
    return statement_ != nullptr ? sqlite3_step(statement_) : SQLITE_MISUSE;
}

int64_t SqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::optional<std::string> SqliteStatement::columnText(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) {
        return std::nullopt;
    }
    // The byte count is read after sqlite3_column_text, so it measures the text form, and any
    // embedded NUL bytes are kept.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

int SqliteStatement::finalize() {
    if (statement_ == nullptr) {
        return SQLITE_OK;
    }
    // The member is nulled before finalizing, so a second call or the destructor then does nothing
    // and returns SQLITE_OK.
    return sqlite3_finalize(std::exchange(statement_, nullptr));
}

}  // namespace vantrel
