// The permission bits of every file the program creates, decided here and nowhere else. A file
// of the copy, a report or a table is shared as far as the user's umask allows: 0666 less the
// umask, what any plain creation gives, so that a copy served or shared from disk stays readable.
// A file that may hold a secret (the preferences and a project with protected passwords, the log,
// which can show an address with its password, the key, credentials and cookies) is the owner's
// alone: 0600 at most, whatever the umask. It does not create files: every writer asks here for
// the bits it passes to open or sets with fchmod.
#pragma once

#include <sys/types.h>

namespace arv {

enum class FileAccess { Shared = 0, Private = 1 };

inline constexpr mode_t SharedFileBits = 0666;
inline constexpr mode_t PrivateFileBits = 0600;

// The mode to hand to open(..., O_CREAT, mode): the kernel takes the umask off.
mode_t creationMode(FileAccess access);
// What a plain creation gives now, for a file made by mkstemp (which always makes 0600).
mode_t createdBits(FileAccess access);
// The bits for a new file that replaces one with existingBits: the same bits, except that a private
// file never gets more than PrivateFileBits.
mode_t replacementBits(FileAccess access, mode_t existingBits);
// The process's file-creation mask, read without changing it.
mode_t currentUmask();

}  // namespace arv
