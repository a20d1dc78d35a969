/*
 * The constructor creates a uniquely named directory and the destructor deletes it with its
 * contents. The free functions work on whole files as raw bytes, with no newline translation, and
 * take any path.
 */
#include "testing/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace arv::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "arv-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in the string's own buffer, so pattern holds the real name
    // only after this call.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, remove_all reports a failed deletion there instead of throwing from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace arv::testing
