#include "cookie_import/database_copy.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/paths.h"

namespace arv {

namespace {

const char* const CopiedSuffixes[] = {"", "-wal"};

}  // namespace

DatabaseCopy::~DatabaseCopy() {
    if (db_ != nullptr) sqlite3_close(db_);
    if (folder_.empty()) return;
    // The copy's files and those SQLite made beside it (its -shm).
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink(joinPath(folder_, std::string("cookies") + suffix).c_str());
    ::rmdir(folder_.c_str());
}

bool DatabaseCopy::open(const std::string& path, std::string& error) {
    if (!fileExists(path)) {
        error = path + ": no such file";
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        joinPath(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp", "arvenstow-cookies-XXXXXX");
    // mkdtemp makes the folder readable by its owner alone: the copy holds the user's sessions.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a private folder for a copy of " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    folder_ = pattern;
    const std::string copy = joinPath(folder_, "cookies");
    for (const char* suffix : CopiedSuffixes) {
        const std::string source = path + suffix;
        if (*suffix != '\0' && !fileExists(source)) continue;
        if (copyFile(copy + suffix, source) != 1) {
            error = "cannot copy " + source;
            return false;
        }
    }
    if (sqlite3_open_v2(copy.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "cannot be opened");
        return false;
    }
    sqlite3_busy_timeout(db_, 0);
    return true;
}

DatabaseQuery::DatabaseQuery(sqlite3* db, const char* sql) {
    if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

DatabaseQuery::~DatabaseQuery() { sqlite3_finalize(statement_); }

void DatabaseQuery::bind(int index, std::int64_t value) {
    if (statement_ != nullptr) sqlite3_bind_int64(statement_, index, value);
}

void DatabaseQuery::bind(int index, const std::string& value) {
    if (statement_ != nullptr)
        sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

bool DatabaseQuery::next() {
    if (statement_ == nullptr) {
        failed_ = true;
        return false;
    }
    const int step = sqlite3_step(statement_);
    if (step == SQLITE_ROW) return true;
    failed_ = step != SQLITE_DONE;
    return false;
}

std::int64_t DatabaseQuery::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string DatabaseQuery::text(int column) const {
    const void* bytes = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (bytes == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

}  // namespace arv
