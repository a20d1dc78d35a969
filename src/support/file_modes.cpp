#include "support/file_modes.h"

#include <sys/stat.h>

#include <cstdio>

namespace arv {

mode_t creationMode(FileAccess access) {
    return access == FileAccess::Private ? PrivateFileBits : SharedFileBits;
}

mode_t createdBits(FileAccess access) { return creationMode(access) & ~currentUmask(); }

mode_t replacementBits(FileAccess access, mode_t existingBits) {
    const mode_t bits = existingBits & 07777;
    return access == FileAccess::Private ? (bits & PrivateFileBits) : bits;
}

// Linux 4.7 and later report the mask in /proc; the umask() round trip is the fallback (it
// changes the mask for an instant, which a thread creating a file meanwhile could see).
mode_t currentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned int mask = 0;
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                std::fclose(status);
                return static_cast<mode_t>(mask);
            }
        }
        std::fclose(status);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace arv
