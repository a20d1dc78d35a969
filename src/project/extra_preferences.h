// Preferences added after the preferences file's layout was fixed: TLS verification, one fetch's
// time ceiling, the HTTP version, politeness limits, the User-Agent, the address cap, the floor on
// the transfer rate and the IP version connected over. They live in
// a small "key = value" text file beside the preferences file (extraPreferencesFilePath) so that file
// stays byte for byte as it was; the text file exists only while some value differs from its default,
// and keys this version does not know are kept as they were read.
//
// One table (extraPreferenceKeys) names every key, its kind and range, and where its value lives;
// the reader, the writer, the CLI's `prefs` and the dialogs all go through it, so a new preference is
// one field and one table row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace arv {

struct ExtraPreferences {
    std::string CaCertificateFile;        // ca-certificate: PEM file trusted in place of the system store
    std::uint8_t CheckCertificate = 1;    // check-certificate: 0 accepts any certificate
    std::int32_t MaxFetchSeconds = 0;     // max-time: ceiling on one fetch's whole time, 0 = none
    std::uint8_t Http10 = 0;              // http-version "1.0": the old one-connection-per-file requests
    std::int32_t PerHostConnections = 4;  // per-host: connections open to one host at once
    std::int32_t WaitMs = 0;              // wait: between two requests to one host (written in seconds)
    std::uint8_t RandomWait = 0;          // random-wait: each wait 0.5 to 1.5 times WaitMs
    std::string UserAgent;                // user-agent: empty means the program's own default
    std::int64_t MaxAddresses = 1000000;  // max-addresses: addresses one crawl may know
    std::int64_t SpeedLimit = 100;        // speed-limit: the floor on a body's rate, bytes a second
    std::int32_t SpeedTime = 60;          // speed-time: seconds below the floor before giving up
    std::uint8_t IpVersion = 0;           // ip-version: 0 both families ("any"), 4 or 6 alone
    std::string ProxyUser;                // proxy-user: the user name given to the proxy (407)
    // The budgets of a whole crawl, 0 for none: the bytes it may receive, the seconds it may run
    // (each stops it as a signal does) and the bytes a second all its connections share.
    std::int64_t MaxBytes = 0;     // max-bytes
    std::int64_t MaxDuration = 0;  // max-duration
    std::int64_t LimitRate = 0;    // limit-rate

    // Lines of keys this version does not know, kept in the order read and written back unchanged.
    std::vector<std::pair<std::string, std::string>> Unknown;

    bool operator==(const ExtraPreferences&) const = default;
};

enum class ExtraKind {
    Flag,     // 0 or 1
    Number,   // integer within [Low, High]
    Seconds,  // decimal seconds within [Low, High], kept in milliseconds
    Text,     // one line of at most High bytes
};

// Where a key's value lives in ExtraPreferences.
using ExtraField = std::variant<std::uint8_t ExtraPreferences::*, std::int32_t ExtraPreferences::*,
                                std::int64_t ExtraPreferences::*, std::string ExtraPreferences::*>;

struct ExtraPreferenceKey {
    const char* Name;  // the key of the file and of `prefs --set`
    ExtraKind Kind;
    std::int64_t Low;   // Seconds: in milliseconds
    std::int64_t High;  // Seconds: in milliseconds; Text: the longest value in bytes
    ExtraField Field;
    const char* Help;  // one line for listings and the CLI's help
};

// Every key this version knows, in the order they are written and listed.
const std::vector<ExtraPreferenceKey>& extraPreferenceKeys();

// The value of a key as the file writes it ("1", "2.5", text); nullopt for an unknown key.
std::optional<std::string> extraPreferenceValue(const ExtraPreferences& extra, std::string_view key);
// Parses and stores value; false (extra untouched) for an unknown key or a value out of its range.
[[nodiscard]] bool setExtraPreference(ExtraPreferences& extra, std::string_view key, std::string_view value);

// Reads "key = value" lines ('#' starts a comment line; blanks around key and value are dropped).
// A line whose value is out of range keeps the default; an unknown key goes to Unknown. Answers false
// when the file cannot be read (a missing file included), extra then untouched.
[[nodiscard]] bool readExtraPreferencesFile(ExtraPreferences& extra, const std::string& path);
// Writes every known key and the unknown lines, beside the old file and renamed into place. When
// every value is at its default and nothing unknown was kept, removes the file instead. False when the
// file could not be written or removed.
[[nodiscard]] bool writeExtraPreferencesFile(const ExtraPreferences& extra, const std::string& path);

// "preferences.conf" in the configuration directory.
std::string extraPreferencesFilePath();

}  // namespace arv
