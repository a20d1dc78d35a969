// Leaks one block on purpose and forgets it: under the address sanitizer with leak detection on,
// LeakSanitizer reports it at exit. The test around it shows that the sanitizer suite really runs
// with leak detection, so that a leak in the core fails the suite instead of passing unseen.
#include <cstdio>
#include <cstdlib>

namespace {
void* volatile kept = nullptr;
}

int main() {
    kept = std::malloc(4096);
    kept = nullptr;
    std::puts("probe done");
    return 0;
}
