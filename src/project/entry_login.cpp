/*
 * Keeps each entry's login address and form fields as lines of an owner-only side file. On the way
 * out a field's name is percent-encoded and its value goes through protectPassword; on the way in
 * percentDecoded and unprotectPassword undo this. Reading clears the logins of all entries first,
 * so an entry the file does not name ends without one.
 */
#include "project/entry_login.h"

#include <optional>

#include "platform/secrets.h"
#include "project/entry_side_file.h"
#include "support/strings.h"

namespace arv {

namespace {

// A field name written so that it holds no blank, "=" or line break.
std::string encodedName(std::string_view name) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // The percent sign is encoded too, or a name that holds "%20" would come back with a
        // blank. "user name" becomes "user%20name". The unsigned copy keeps bytes from 0x80 up
        // positive, as the shifts into Hex need.
        if (c <= ' ' || c == '=' || c == '%' || c >= 0x7f) {
            out.push_back('%');
            out.push_back(Hex[c >> 4]);
            out.push_back(Hex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace

std::string entryLoginPath(std::string_view projectFilePath) {
    return entrySideFilePath(projectFilePath, ".login");
}

bool readEntryLogins(const std::string& path, Project& project) {
    for (auto& entry : project.Entries) {
        entry->LoginUrl.clear();
        entry->LoginFields.clear();
    }
    return readEntrySideFile(path, project.Entries.count(), [&project](int index, std::string_view line) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return;
        ProjectEntry& entry = *project.Entries.at(index);
        const std::string_view kind = line.substr(0, blank);
        const std::string_view value = line.substr(blank + 1);
        if (kind == "url") {
            entry.LoginUrl.assign(value);
        } else if (kind == "field") {
            const std::size_t equals = value.find('=');
            // The first "=" ends the name, as encodedName leaves none inside it; the stored value
            // may hold more of them. A field without a name is dropped.
            if (equals == 0 || equals == std::string_view::npos) return;
            entry.LoginFields.emplace_back(percentDecoded(value.substr(0, equals)),
                                           unprotectPassword(value.substr(equals + 1)));
        }
    });
}

bool writeEntryLogins(const std::string& path, const Project& project) {
    std::string bytes =
        "# Form logins Arvenstow makes before an entry's crawl: the entry's number, then its login "
        "page or a field given to the form (values protected).\n";
    bool any = false;
    int number = 0;
    for (const auto& entry : project.Entries) {
        ++number;
        // Without a usable address the entry's fields are left out as well.
        if (entry->LoginUrl.empty() || entry->LoginUrl.find_first_of("\r\n") != std::string::npos) continue;
        bytes += std::to_string(number) + " url " + entry->LoginUrl + '\n';
        any = true;
        for (const auto& [name, value] : entry->LoginFields) {
            const std::optional<std::string> stored = protectPassword(value);
            // Returns before the side file is touched, so the file on disk stays as it was.
            if (!stored) return false;
            bytes += std::to_string(number) + " field " + encodedName(name) + '=' + *stored + '\n';
        }
    }
    return writeEntrySideFile(path, bytes, any, true);
}

}  // namespace arv
