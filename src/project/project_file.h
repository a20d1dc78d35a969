// The project file (".KRV"): a 15-byte signature, the project options and every entry, written and
// read byte for byte in the program's fixed layout through the record file stream. Passwords are
// stored protected (platform/secrets.h). Saving writes beside the old file and renames, so a failed
// save leaves the previous file as it was. Called by the front ends' project commands.
#pragma once

#include <string>
#include <string_view>

#include "project/project.h"

namespace arv {

// 0x1A and "Quillantorveth".
inline constexpr std::string_view ProjectSignature{"\x1AQuillantorveth", 15};
inline constexpr std::string_view ProjectExtension = ".KRV";

// 1 when every byte reached the file and it replaced the old one; 0 otherwise (the file cannot be
// created, a write failed, or a password is too long to protect or the key is unavailable: no
// password is ever stored in the clear). Texts longer than the reader accepts are cut to its
// limits, so the file always reads back in step.
[[nodiscard]] int writeProjectFile(const std::string& path, const Project& project);

// 1 when the file was opened and begins with ProjectSignature; the fields are then read into
// project, which is expected to be new (createProject). 0 otherwise, project unchanged. A file cut
// short leaves the missing numbers as they were and the missing texts empty, and still gives 1;
// entries of which the file holds no byte at all are not created.
[[nodiscard]] int readProjectFile(const std::string& path, Project& project);

}  // namespace arv
