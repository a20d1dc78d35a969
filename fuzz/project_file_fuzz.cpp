// libFuzzer target: the project file reader over arbitrary file contents, then the project it
// read written out again and read back, which must give the same entries. The configuration
// directory points into the private temporary directory, so no password key of the user is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_temp_dir.h"
#include "platform/config_directory.h"
#include "project/project.h"
#include "project/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& dir = arv::fuzz::FuzzTempDir::instance();
    arv::setConfigDirectoryOverride(dir.file("config"));
    if (!dir.writeFile("in.krv", data, size)) return 0;

    std::unique_ptr<arv::Project> project = arv::createProject();
    if (arv::readProjectFile(dir.file("in.krv"), *project) == 1) {
        (void)arv::findEntryByUrl(*project, "http://h/");
        // Passwords cannot be protected without a key here, so only projects without one are
        // written again; what they read back must be what was written.
        bool passwords = false;
        for (const auto& entry : project->Entries) passwords |= !entry->Password.empty();
        if (!passwords && arv::writeProjectFile(dir.file("out.krv"), *project) == 1) {
            std::unique_ptr<arv::Project> again = arv::createProject();
            if (arv::readProjectFile(dir.file("out.krv"), *again) != 1 ||
                again->Entries.count() != project->Entries.count())
                std::abort();
            for (int i = 0; i < project->Entries.count(); ++i)
                if (!(*again->Entries.at(i) == *project->Entries.at(i))) std::abort();
            if (again->Description != project->Description || again->BaseDirectory != project->BaseDirectory)
                std::abort();
        }
    }
    dir.clear();
    return 0;
}
