// The entry at an index, reporting a test failure (instead of dereferencing null) when it is missing.
#pragma once

#include <gtest/gtest.h>

#include "project/project.h"

namespace arv {

inline ProjectEntry& entryAt(const Project& project, int index) {
    if (ProjectEntry* entry = project.Entries.at(index)) return *entry;
    ADD_FAILURE() << "no entry " << index;
    static ProjectEntry missing;
    missing = ProjectEntry{};
    return missing;
}

}  // namespace arv
