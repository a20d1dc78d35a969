// Fixture cookie databases in the two browsers' own forms, written with SQLite by the tests that
// read them (a test including this links SQLite): Firefox's moz_cookies as firefox-esr 153 makes
// it, Chromium's meta and cookies tables as Chromium 156 makes them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace arv::testing {

// Runs statements on the database at path, made when missing. With keep, the handle is handed
// back open (so that a WAL stays unmerged) for the caller to close.
inline bool runSql(const std::string& path, const std::vector<std::string>& statements,
                   sqlite3** keep = nullptr) {
    // On success this is an open connection that the end of the function either hands to the
    // caller or closes.
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    bool ok = true;
    // The first statement that fails turns ok false and the rest are skipped. What ran before it
    // stays in the file unless the statements opened a transaction themselves.
    for (const std::string& sql : statements)
        if (ok) ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // The handle is handed over only when the whole list succeeded. After a failure it is closed
    // here and *keep is left as it was, so the caller must look at the result first.
    if (ok && keep != nullptr)
        *keep = db;
    else
        sqlite3_close(db);
    return ok;
}

// Doubling a single quote is SQL's own escape, so O'Brien becomes 'O''Brien' and cannot end the
// literal early. runSql passes the statement on as a C string, so text must hold no NUL byte;
// binary values go through sqlBlob.
inline std::string sqlQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Writes SQLite's blob literal, two hex digits a byte with the high half first: the bytes 01 AF
// give X'01af'. No bytes give X'', an empty blob and not NULL, which a NOT NULL column accepts.
inline std::string sqlBlob(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "X'";
    // The byte must be unsigned: a negative char shifted right would index before digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "'";
}

// Two rows with the same name, host, path and originAttributes break the UNIQUE constraint; the
// second INSERT fails and runSql returns false.
inline const char* const FirefoxSchema =
    "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT, "
    "value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER, isSecure "
    "INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, schemeMap "
    "INTEGER DEFAULT 0, isPartitionedAttributeSet INTEGER DEFAULT 0, updateTime INTEGER, CONSTRAINT "
    "moz_uniqueid "
    "UNIQUE (name, host, path, originAttributes))";

// Strings left empty are stored as empty text and not as NULL, because firefoxInsert quotes them
// all.
struct FirefoxRow {
    std::string name, value, host, path = "/";
    std::int64_t expiry = 0;  // as stored: milliseconds in new files, seconds in old ones
    int secure = 0, httpOnly = 0, sameSite = 256;
    std::string originAttributes;
};

// Columns not named here take the schema's defaults, and SQLite assigns id.
inline std::string firefoxInsert(const FirefoxRow& r, int creation) {
    return "INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, lastAccessed, "
           "creationTime, "
           "isSecure, isHttpOnly, sameSite, updateTime) VALUES (" +
           sqlQuoted(r.originAttributes) + ", " + sqlQuoted(r.name) + ", " + sqlQuoted(r.value) + ", " +
           sqlQuoted(r.host) + ", " + sqlQuoted(r.path) + ", " + std::to_string(r.expiry) + ", 0, " +
           std::to_string(creation) + ", " + std::to_string(r.secure) + ", " + std::to_string(r.httpOnly) +
           ", " + std::to_string(r.sameSite) + ", 0)";
}

// A cookies.sqlite in WAL mode, as Firefox keeps it, with rows.
inline bool writeFirefoxStore(const std::string& path, const std::vector<FirefoxRow>& rows) {
    // The order counts: the table must exist before the inserts that follow. CREATE TABLE fails on
    // a store that already has it, so path should name a new file. runSql closes the handle here,
    // and closing the last connection merges the WAL into the main file.
    std::vector<std::string> sql{"PRAGMA journal_mode=WAL", "PRAGMA user_version=17", FirefoxSchema};
    int creation = 1;
    for (const FirefoxRow& row : rows) sql.push_back(firefoxInsert(row, creation++));
    return runSql(path, sql);
}

// persistent is stored as given, while has_expires is derived from expiresUtc, so a test can make
// the two disagree.
struct ChromiumRow {
    std::string hostKey, name, value, encryptedValue, path = "/";
    std::int64_t expiresUtc = 0;  // microseconds since 1601; 0: a session cookie
    int secure = 0, httpOnly = 0, sameSite = -1, persistent = 0;
    std::string topFrameSiteKey;
};

// Moves the epoch from 1970 back to 1601, then goes to microseconds: Unix time 0 gives
// 11644473600000000. For a session cookie leave expiresUtc at 0 instead of calling this with 0.
inline std::int64_t chromiumTime(std::int64_t unixSeconds) { return (unixSeconds + 11644473600LL) * 1000000; }

inline bool writeChromiumStore(const std::string& path, int version, const std::vector<ChromiumRow>& rows) {
    std::vector<std::string> sql{
        "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)",
        "INSERT INTO meta VALUES ('version', '" + std::to_string(version) + "')",
        "INSERT INTO meta VALUES ('last_compatible_version', '" + std::to_string(version) + "')",
        "CREATE TABLE cookies(creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, top_frame_site_key TEXT "
        "NOT "
        "NULL, name TEXT NOT NULL, value TEXT NOT NULL, encrypted_value BLOB NOT NULL, path TEXT NOT NULL, "
        "expires_utc INTEGER NOT NULL, is_secure INTEGER NOT NULL, is_httponly INTEGER NOT NULL, "
        "last_access_utc "
        "INTEGER NOT NULL, has_expires INTEGER NOT NULL, is_persistent INTEGER NOT NULL, priority INTEGER "
        "NOT NULL, "
        "samesite INTEGER NOT NULL, source_scheme INTEGER NOT NULL, source_port INTEGER NOT NULL, "
        "last_update_utc "
        "INTEGER NOT NULL, source_type INTEGER NOT NULL, has_cross_site_ancestor INTEGER NOT NULL)"};
    // The INSERT below names no columns, so its twenty values must keep the order of the CREATE
    // TABLE above; a column added there needs a value at the same place here.
    int creation = 1;
    for (const ChromiumRow& r : rows)
        sql.push_back("INSERT INTO cookies VALUES (" + std::to_string(creation++) + ", " +
                      sqlQuoted(r.hostKey) + ", " + sqlQuoted(r.topFrameSiteKey) + ", " + sqlQuoted(r.name) +
                      ", " + sqlQuoted(r.value) + ", " + sqlBlob(r.encryptedValue) + ", " +
                      sqlQuoted(r.path) + ", " + std::to_string(r.expiresUtc) + ", " +
                      std::to_string(r.secure) + ", " + std::to_string(r.httpOnly) + ", 0, " +
                      std::to_string(r.expiresUtc != 0 ? 1 : 0) + ", " + std::to_string(r.persistent) +
                      ", 1, " + std::to_string(r.sameSite) + ", 2, 443, 0, 0, 0)");
    return runSql(path, sql);
}

}  // namespace arv::testing
