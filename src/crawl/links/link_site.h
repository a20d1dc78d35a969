// What the link judge reads of the page a link was found on, besides the link: the directory its
// links resolve against, the directory it is stored in, its entry with the host that entry may
// have been redirected to, whether its links are followed and whether a BASE is in force. A site
// is read from a few inputs of the page and the crawl (SiteInputs) and from nothing else; the
// judge reads it once per page into the pass's scratch (crawl/links/link_scratch.h), and again
// only when those inputs differ (a BASE met, another page). key() is the page's part of the
// crawl memo's key (crawl/links/link_judgement.h), so what the site holds cannot be left out of it.
#pragma once

#include <string>
#include <string_view>

#include "project/project.h"

namespace arv {

struct LinkPage;
struct LinkContext;

// What a site is read from. Views into the page and the crawl's state.
struct SiteInputs {
    std::string_view fetchedAddress;  // links resolve against it
    std::string_view storedAddress;   // local link texts are relative to its directory
    int entryIndex = -1;
    bool followLinks = true;
    bool hasBase = false;
    const Project* project = nullptr;  // null: no entry, no key
    StorageMode mode = StorageMode::SingleDirectory;
    const ProjectEntry* entry = nullptr;  // the page's entry: its rules
    std::string_view effectiveHost;       // of the entry, when there is one

    static SiteInputs of(const LinkPage& page, const LinkContext& links);
};

class LinkSite {
public:
    LinkSite() = default;  // read from nothing: no key
    explicit LinkSite(const SiteInputs& inputs);

    // True when the site was read from these inputs.
    [[nodiscard]] bool readFrom(const SiteInputs& inputs) const;
    // The site's fields in one text; empty when the page's links are judged page by page (a BASE,
    // an address of another form than resolutionDirectory's, no entry).
    [[nodiscard]] std::string_view key() const { return key_; }

    // The fetched address up to the last "/" of its path, when the links that resolve against it
    // depend on no more. Empty for an address with parameters, a query, a fragment, escapes,
    // backslashes, dot segments or no path.
    std::string_view resolutionDirectory() const { return resolutionDirectory_; }
    const std::string& storedDirectory() const { return storedDirectory_; }
    const ProjectEntry* entry() const { return entry_; }
    int entryIndex() const { return entryIndex_; }
    const std::string& effectiveHost() const { return effectiveHost_; }
    bool followLinks() const { return followLinks_; }
    bool hasBase() const { return hasBase_; }
    StorageMode mode() const { return mode_; }

private:
    // The inputs, kept to tell whether the site still holds for a page.
    std::string fetchedAddress_;
    std::string storedAddress_;
    const Project* project_ = nullptr;

    std::string resolutionDirectory_;
    std::string storedDirectory_;
    const ProjectEntry* entry_ = nullptr;
    int entryIndex_ = -1;
    std::string effectiveHost_;
    bool followLinks_ = true;
    bool hasBase_ = false;
    StorageMode mode_ = StorageMode::SingleDirectory;
    std::string key_;
};

}  // namespace arv
