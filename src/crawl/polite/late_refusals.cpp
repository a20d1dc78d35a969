#include "crawl/polite/late_refusals.h"

namespace arv {

void LateRefusals::note(StoredPass pass, const std::vector<std::string>& addresses,
                        const std::function<int(std::string_view address)>& hostOf) {
    if (addresses.empty()) return;
    const std::int64_t index = nextPass_++;
    Waiting& waiting = passes_[index];
    waiting.pass = std::move(pass);
    for (const std::string& address : addresses) {
        std::vector<Note>& notes = notes_[hostOf(address)];
        // One note call appends to a host's list without interruption: the pass is counted for
        // the host on its first address there.
        if (notes.empty() || notes.back().pass != index) ++waiting.hosts;
        notes.push_back({address, index});
    }
}

std::vector<StoredPass> LateRefusals::settle(int host,
                                             const std::function<bool(std::string_view address)>& refused) {
    std::vector<StoredPass> again;
    const auto found = notes_.find(host);
    if (found == notes_.end()) return again;
    const std::vector<Note> notes = std::move(found->second);
    notes_.erase(found);
    // A pass's notes of one host lie together: each run of them is one pass.
    for (std::size_t first = 0; first < notes.size();) {
        const std::int64_t pass = notes[first].pass;
        std::size_t end = first;
        bool anyRefused = false;
        for (; end < notes.size() && notes[end].pass == pass; ++end)
            anyRefused = anyRefused || refused(notes[end].address);
        first = end;
        const auto waiting = passes_.find(pass);
        if (waiting == passes_.end()) continue;  // already handed back for another host
        if (anyRefused) {
            // Run again, the pass notes afresh what it still follows on trust; its notes with the
            // other hosts then find it gone.
            again.push_back(std::move(waiting->second.pass));
            passes_.erase(waiting);
        } else if (--waiting->second.hosts == 0) {
            passes_.erase(waiting);
        }
    }
    return again;
}

}  // namespace arv
