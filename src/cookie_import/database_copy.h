// A browser's cookie database read without touching it: the file and its -wal (where the browser
// holds what it has not yet written back) are copied to a private folder of the program's own,
// the copy is opened read-only, and the folder is removed with the object. The browser's files are
// never opened for writing nor locked, so a running browser goes on undisturbed.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace arv {

class DatabaseCopy {
public:
    DatabaseCopy() = default;
    ~DatabaseCopy();
    DatabaseCopy(const DatabaseCopy&) = delete;
    DatabaseCopy& operator=(const DatabaseCopy&) = delete;

    // False with error set when the database cannot be copied or opened.
    bool open(const std::string& path, std::string& error);
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::string folder_;
};

// One prepared query over the copy; its parameters are bound, never written into the text.
class DatabaseQuery {
public:
    DatabaseQuery(sqlite3* db, const char* sql);
    ~DatabaseQuery();
    DatabaseQuery(const DatabaseQuery&) = delete;
    DatabaseQuery& operator=(const DatabaseQuery&) = delete;

    bool ok() const { return statement_ != nullptr; }
    void bind(int index, std::int64_t value);
    void bind(int index, const std::string& value);
    // True while a row is there; false at the end or on an error (then failed() is true).
    bool next();
    bool failed() const { return failed_; }
    std::int64_t integer(int column) const;
    std::string text(int column) const;  // a blob's bytes too

private:
    sqlite3_stmt* statement_ = nullptr;
    bool failed_ = false;
};

}  // namespace arv
