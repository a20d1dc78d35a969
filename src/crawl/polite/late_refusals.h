// Pages and stylesheets stored before robots.txt of a host they link was in. Such a link is
// followed on trust and written as a local link; should the host's rules, once known, refuse the
// address, the file is never fetched and the local link would lead nowhere. The crawl notes each
// pass that followed links on trust, by host, and when a host's rules arrive hands back the
// passes to run again over their stored copies (the kept original links make the second pass
// judge them afresh, and the refused ones point at the web again).
// Plain bookkeeping: the politeness unit (politeness.h) owns it; the crawl loop runs the passes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crawl/store/link_record.h"

namespace arv {

// A stored page or stylesheet as its pass saw it: enough to run that pass again over the copy.
struct StoredPass {
    CrawlItem item;         // as fetched: its links resolve against item.Address
    CrawlItem pageContext;  // as taken up: where it is stored
    bool followLinks = true;
    bool stylesheet = false;
};

class LateRefusals {
public:
    // The pass followed these addresses while their hosts' rules were unknown. hostOf names an
    // address's host as the crawl's scheduler does.
    void note(StoredPass pass, const std::vector<std::string>& addresses,
              const std::function<int(std::string_view address)>& hostOf);

    // The host's rules are in: the passes that followed an address they refuse, each once, in the
    // order they were noted. Every note of the host is settled with it.
    std::vector<StoredPass> settle(int host, const std::function<bool(std::string_view address)>& refused);

    // Passes still waiting on some host's rules.
    std::size_t waiting() const { return passes_.size(); }

private:
    struct Waiting {
        StoredPass pass;
        int hosts = 0;  // hosts with notes of this pass not yet settled
    };
    struct Note {
        std::string address;
        std::int64_t pass;
    };
    std::unordered_map<std::int64_t, Waiting> passes_;
    std::unordered_map<int, std::vector<Note>> notes_;  // by host
    std::int64_t nextPass_ = 0;
};

}  // namespace arv
