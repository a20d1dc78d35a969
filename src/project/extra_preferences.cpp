/*
 * Holds a table of named preferences, each with a kind, a range and the member it sets, and moves
 * values between ExtraPreferences and text through it. Setting parses the text, checks the range
 * and then stores; getting formats the member in a form that setting accepts again. The file
 * reader and writer use these same two paths for their "key = value" lines. Keys the table does
 * not have are carried along in Unknown, so that reading and writing the file keeps them.
 */
#include "project/extra_preferences.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

#include "platform/config_directory.h"
#include "support/record_file_stream.h"
#include "support/strings.h"

namespace arv {

namespace {

// The longest text value in bytes, used as the upper bound of ca-certificate in the table.
constexpr std::int64_t TextLineMax = 4096;
// The file is a handful of short lines; anything far larger is not ours.
constexpr std::size_t FileSizeMax = 1 << 20;

// Around a line, a key and a value; the carriage return is what a CR LF file leaves.
constexpr std::string_view LineBlanks = " \t\r";

std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12x" stops at the x and is refused, as are an empty text
    // and a value beyond 64 bits. A minus sign is accepted here, so callers check the range.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "2", "2.5", "0.125": milliseconds, digits past the third decimal refused rather than rounded.
std::optional<std::int64_t> parseSecondsAsMs(std::string_view text) {
    auto dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (whole.empty() && fraction.empty()) return std::nullopt;
    // A dot needs a digit after it, so "2." is refused, while ".5" is taken as half a second.
    if (fraction.size() > 3 || (dot != std::string_view::npos && fraction.empty())) return std::nullopt;
    for (char c : fraction)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t seconds = 0;
    if (!whole.empty()) {
        auto parsed = parseInteger(whole);
        // This bound keeps the multiplication by 1000 far from overflow; the key's own, tighter
        // range is checked in setExtraPreference.
        if (!parsed || *parsed < 0 || *parsed > 1000000) return std::nullopt;
        seconds = *parsed;
    }
    std::int64_t ms = 0;
    // Runs three times whatever the fraction's length, filling up with zeros: for "2.5" ms goes 5,
    // 50, 500, and the result is 2500.
    for (std::size_t i = 0; i < 3; ++i) ms = ms * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    return seconds * 1000 + ms;
}

std::string formatSeconds(std::int64_t ms) {
    std::string text = std::to_string(ms / 1000);
    if (std::int64_t rest = ms % 1000; rest != 0) {
        char digits[8];
        // Three digits with leading zeros keep the place value: 2050 gives "2" and ".050", cut to
        // "2.05". As rest is not zero, a digit other than zero remains and the loop that cuts
        // zeros stops before the dot.
        std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(rest));
        std::string fraction = digits;
        while (fraction.back() == '0') fraction.pop_back();
        text += fraction;
    }
    return text;
}

// The result points into the static table, so it stays valid after the call. Names must match
// exactly, case included.
const ExtraPreferenceKey* findKey(std::string_view name) {
    for (const ExtraPreferenceKey& key : extraPreferenceKeys())
        if (name == key.Name) return &key;
    return nullptr;
}

// Field holds one of several member pointer types, and get_if finds which. In extra.**p the inner
// star gives the member pointer and ".*" applies it to extra. A text field gives 0.
std::int64_t readNumber(const ExtraPreferences& extra, const ExtraField& field) {
    if (auto p = std::get_if<std::uint8_t ExtraPreferences::*>(&field)) return extra.**p;
    if (auto p = std::get_if<std::int32_t ExtraPreferences::*>(&field)) return extra.**p;
    if (auto p = std::get_if<std::int64_t ExtraPreferences::*>(&field)) return extra.**p;
    return 0;
}

// The casts would silently cut a value too large for its member, so the value must have passed the
// key's Low and High before this call.
void storeNumber(ExtraPreferences& extra, const ExtraField& field, std::int64_t value) {
    if (auto p = std::get_if<std::uint8_t ExtraPreferences::*>(&field))
        extra.** p = static_cast<std::uint8_t>(value);
    if (auto p = std::get_if<std::int32_t ExtraPreferences::*>(&field))
        extra.** p = static_cast<std::int32_t>(value);
    if (auto p = std::get_if<std::int64_t ExtraPreferences::*>(&field)) extra.** p = value;
}

}  // namespace

const std::vector<ExtraPreferenceKey>& extraPreferenceKeys() {
    // Low and High bound the stored number, which for Seconds is in milliseconds: "wait" allows up
    // to 3600 * 1000. For Text, High is the length in bytes. The order of the rows is the order of
    // the lines in the written file. http-version and ip-version are listed as Text but their
    // members are numbers, so both the getter and the setter treat them by name.
    static const std::vector<ExtraPreferenceKey> keys{
        {"ca-certificate", ExtraKind::Text, 0, TextLineMax, &ExtraPreferences::CaCertificateFile,
         "PEM file of certificates trusted in place of the system's (empty: the system's)"},
        {"check-certificate", ExtraKind::Flag, 0, 1, &ExtraPreferences::CheckCertificate,
         "verify the certificates of HTTPS servers (0 accepts any)"},
        {"max-time", ExtraKind::Number, 0, 86400, &ExtraPreferences::MaxFetchSeconds,
         "seconds one fetch may take in all (0: no ceiling)"},
        {"http-version", ExtraKind::Text, 0, 3, &ExtraPreferences::Http10,
         "1.1, or 1.0 for servers that misbehave"},
        {"per-host", ExtraKind::Number, 1, 100, &ExtraPreferences::PerHostConnections,
         "connections open to one host at once"},
        {"wait", ExtraKind::Seconds, 0, 3600 * 1000, &ExtraPreferences::WaitMs,
         "seconds between two requests to one host"},
        {"random-wait", ExtraKind::Flag, 0, 1, &ExtraPreferences::RandomWait,
         "vary each wait between 0.5 and 1.5 times the wait"},
        {"user-agent", ExtraKind::Text, 0, 512, &ExtraPreferences::UserAgent,
         "User-Agent sent to servers (empty: the program's name and version)"},
        {"max-addresses", ExtraKind::Number, 1, 100000000, &ExtraPreferences::MaxAddresses,
         "addresses one crawl may know before it stops following links"},
        {"speed-limit", ExtraKind::Number, 0, 1000000000, &ExtraPreferences::SpeedLimit,
         "bytes a second a body must reach within speed-time seconds (0: no floor)"},
        {"speed-time", ExtraKind::Number, 0, 86400, &ExtraPreferences::SpeedTime,
         "seconds a body may stay below speed-limit before it is given up (0: no floor)"},
        {"ip-version", ExtraKind::Text, 0, 3, &ExtraPreferences::IpVersion,
         "any, or 4 or 6 to connect over IPv4 or IPv6 only"},
        {"proxy-user", ExtraKind::Text, 0, 253, &ExtraPreferences::ProxyUser,
         "the user name given to the proxy when it asks (its password is never stored)"},
        {"max-bytes", ExtraKind::Number, 0, 1LL << 50, &ExtraPreferences::MaxBytes,
         "bytes a crawl may receive before it stops, incomplete (0: no limit)"},
        {"max-duration", ExtraKind::Number, 0, 31536000, &ExtraPreferences::MaxDuration,
         "seconds a crawl may run before it stops, incomplete (0: no limit)"},
        {"limit-rate", ExtraKind::Number, 0, 1LL << 40, &ExtraPreferences::LimitRate,
         "bytes a second all of a crawl's connections share (0: no cap)"},
    };
    return keys;
}

std::optional<std::string> extraPreferenceValue(const ExtraPreferences& extra, std::string_view name) {
    const ExtraPreferenceKey* key = findKey(name);
    if (!key) return std::nullopt;
    // These two must be answered before the switch: its Text case asks for a string member, and
    // std::get throws when the field holds another type.
    if (name == "http-version") return extra.Http10 ? "1.0" : "1.1";
    if (name == "ip-version") return extra.IpVersion == 0 ? "any" : std::to_string(extra.IpVersion);
    switch (key->Kind) {
        case ExtraKind::Text:
            return extra.*std::get<std::string ExtraPreferences::*>(key->Field);
        case ExtraKind::Seconds:
            return formatSeconds(readNumber(extra, key->Field));
        case ExtraKind::Flag:
        case ExtraKind::Number:
            break;
    }
    return std::to_string(readNumber(extra, key->Field));
}

// Changes extra only when the value is accepted; false means an unknown name or a refused value,
// with extra as it was.
bool setExtraPreference(ExtraPreferences& extra, std::string_view name, std::string_view value) {
    const ExtraPreferenceKey* key = findKey(name);
    if (!key) return false;
    if (name == "http-version") {
        if (value != "1.0" && value != "1.1") return false;
        extra.Http10 = value == "1.0" ? 1 : 0;
        return true;
    }
    if (name == "ip-version") {
        if (value != "any" && value != "4" && value != "6") return false;
        // The value is one digit here, so taking '0' from it gives the number: "6" becomes 6.
        extra.IpVersion = value == "any" ? 0 : static_cast<std::uint8_t>(value[0] - '0');
        return true;
    }
    std::optional<std::int64_t> number;
    switch (key->Kind) {
        case ExtraKind::Text:
            if (static_cast<std::int64_t>(value.size()) > key->High) return false;
            // The file holds one pair a line, so a line break inside a value would be read back as
            // the start of another line.
            for (char c : value)
                if (c == '\n' || c == '\r' || c == '\0') return false;
            extra.*std::get<std::string ExtraPreferences::*>(key->Field) = std::string(value);
            return true;
        case ExtraKind::Seconds:
            number = parseSecondsAsMs(value);
            break;
        case ExtraKind::Flag:
        case ExtraKind::Number:
            number = parseInteger(value);
            break;
    }
    // Seconds are compared after conversion: "2.5" for wait is 2500 against 3600000. A per-host of
    // 0 is below its Low of 1 and refused.
    if (!number || *number < key->Low || *number > key->High) return false;
    storeNumber(extra, key->Field, *number);
    return true;
}

bool readExtraPreferencesFile(ExtraPreferences& extra, const std::string& path) {
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Read);
    if (!stream) return false;
    std::string bytes;
    char block[4096];
    int n = 0;
    while ((n = stream->readBlock(block, sizeof block)) > 0 && bytes.size() < FileSizeMax)
        bytes.append(block, n);
    closeStream(std::move(stream));
    if (n < 0) return false;

    // Starts from the caller's values, so a key the file does not name keeps what extra held and
    // does not go back to its default. Unknown is emptied, or a second read would add the same
    // lines again.
    ExtraPreferences read = extra;
    read.Unknown.clear();
    std::string_view rest = bytes;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = trimBlanks(rest.substr(0, end), LineBlanks);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        // The first "=" divides the line, so a value may hold others: "ca-certificate = /a=b.pem"
        // gives "/a=b.pem".
        auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = trimBlanks(line.substr(0, equals), LineBlanks);
        std::string_view value = trimBlanks(line.substr(equals + 1), LineBlanks);
        if (key.empty()) continue;
        // The name is looked up apart from setting it, because setExtraPreference also returns
        // false for a bad value. A known key must not land in Unknown, or the writer would put it
        // in the file twice.
        if (findKey(key)) {
            (void)setExtraPreference(read, key, value);  // a bad value keeps what was there
        } else {
            read.Unknown.emplace_back(std::string(key), std::string(value));
        }
    }
    extra = std::move(read);
    return true;
}

bool writeExtraPreferencesFile(const ExtraPreferences& extra, const std::string& path) {
    ExtraPreferences defaults;
    // With the same Unknown on both sides the comparison is about the settings alone. The file is
    // removed only when these are all at their defaults and there are no unknown lines to keep; a
    // file already gone counts as removed.
    defaults.Unknown = extra.Unknown;
    if (extra == defaults && extra.Unknown.empty()) {
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    std::string bytes =
        "# Arvenstow preferences beyond the preferences file; `arvenstow-cli prefs` lists them.\n";
    // Once there is something to keep, every key is written, those at their defaults included.
    for (const ExtraPreferenceKey& key : extraPreferenceKeys()) {
        bytes += key.Name;
        bytes += " = ";
        // The name comes from the table itself, so the lookup finds it and the optional holds a
        // value.
        bytes += *extraPreferenceValue(extra, key.Name);
        bytes += '\n';
    }
    for (const auto& [key, value] : extra.Unknown) bytes += key + " = " + value + '\n';

    // Beside the preferences, and as private: a proxy's address can carry its password.
    std::unique_ptr<RecordFileStream> stream =
        openStream(path, StreamMode::Write, LinkAtPath::Follow, FileAccess::Private);
    if (!stream) return false;
    bool complete = true;
    for (std::size_t at = 0; at < bytes.size(); at += StreamBufferSize) {
        int n = static_cast<int>(std::min<std::size_t>(StreamBufferSize, bytes.size() - at));
        // After the first short write, complete stays false and no further block is written.
        complete = complete && stream->writeBlock(bytes.data() + at, n) == n;
    }
    if (!complete) return false;  // the stream's destructor discards the new file
    return closeStream(std::move(stream));
}

std::string extraPreferencesFilePath() { return configFilePath("preferences.conf"); }

}  // namespace arv
