#include "project/entry_login.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/secrets.h"
#include "project/project_file.h"
#include "support/record_file_stream.h"
#include "support/strings.h"

namespace arv {

namespace {

// A login file larger than this is damaged: what fits is read.
constexpr std::size_t LoginFileMax = 1 << 20;

// A field name written so that it holds no blank, "=" or line break.
std::string encodedName(std::string_view name) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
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

std::optional<int> entryNumber(std::string_view digits, int count) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > count) return std::nullopt;
    return number;
}

}  // namespace

std::string entryLoginPath(std::string_view projectFilePath) {
    std::string path(projectFilePath);
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
        equalNoCase(std::string_view(path).substr(dot), ProjectExtension))
        path.resize(dot);
    return path + ".login";
}

bool readEntryLogins(const std::string& path, Project& project) {
    for (auto& entry : project.Entries) {
        entry->LoginUrl.clear();
        entry->LoginFields.clear();
    }
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return true;
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Read);
    if (!stream) return false;
    std::string bytes;
    char block[4096];
    int n = 0;
    while ((n = stream->readBlock(block, sizeof block)) > 0 && bytes.size() < LoginFileMax)
        bytes.append(block, static_cast<std::size_t>(n));
    closeStream(std::move(stream));
    if (n < 0) return false;

    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        const std::optional<int> number = entryNumber(line.substr(0, first), project.Entries.count());
        if (!number) continue;
        ProjectEntry& entry = *project.Entries.at(*number - 1);
        const std::string_view kind = line.substr(first + 1, second - first - 1);
        const std::string_view value = line.substr(second + 1);
        if (kind == "url") {
            entry.LoginUrl.assign(value);
        } else if (kind == "field") {
            const std::size_t equals = value.find('=');
            if (equals == 0 || equals == std::string_view::npos) continue;
            entry.LoginFields.emplace_back(percentDecoded(value.substr(0, equals)),
                                           unprotectPassword(value.substr(equals + 1)));
        }
    }
    return true;
}

bool writeEntryLogins(const std::string& path, const Project& project) {
    std::string bytes =
        "# Form logins Arvenstow makes before an entry's crawl: the entry's number, then its login "
        "page or a field given to the form (values protected).\n";
    bool any = false;
    int number = 0;
    for (const auto& entry : project.Entries) {
        ++number;
        if (entry->LoginUrl.empty() || entry->LoginUrl.find_first_of("\r\n") != std::string::npos) continue;
        bytes += std::to_string(number) + " url " + entry->LoginUrl + '\n';
        any = true;
        for (const auto& [name, value] : entry->LoginFields) {
            const std::optional<std::string> stored = protectPassword(value);
            if (!stored) return false;
            bytes += std::to_string(number) + " field " + encodedName(name) + '=' + *stored + '\n';
        }
    }
    if (!any) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    std::unique_ptr<RecordFileStream> stream =
        openStream(path, StreamMode::Write, LinkAtPath::Follow, FileAccess::Private);
    if (!stream) return false;
    bool complete = true;
    for (std::size_t at = 0; at < bytes.size(); at += StreamBufferSize) {
        const int n = static_cast<int>(std::min<std::size_t>(StreamBufferSize, bytes.size() - at));
        complete = complete && stream->writeBlock(bytes.data() + at, n) == n;
    }
    if (!complete) return false;
    return closeStream(std::move(stream));
}

}  // namespace arv
