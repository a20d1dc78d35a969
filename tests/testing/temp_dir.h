// Test sandbox: a fresh directory under the system's temporary directory, removed with its
// contents when the object goes away, plus small helpers to read and write whole files.
#pragma once

#include <string>

namespace arv::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

}  // namespace arv::testing
