/*
 * Reads a page and the crawl into the few values a link's judgement rests on, and joins them into
 * one key that pages of the same directory can share. SiteInputs::of only gathers views; the
 * LinkSite constructor copies their text, then derives both directories and the key. readFrom
 * later compares fresh inputs with those copies, which tells a caller whether the site still
 * stands.
 */
#include "crawl/links/link_site.h"

#include "crawl/links/link_judgement.h"
#include "crawl/store/storage_layout.h"
#include "support/strings.h"

namespace arv {

namespace {

// The links of a page without BASE that resolve against its directory alone are shared between
// the directory's pages; an address of another form is left to the page memo.
std::string_view directoryOf(std::string_view address) {
    if (findAnyOf(address, ";?#%\\") != std::string_view::npos) return {};
    // This also turns away names that merely begin with a dot, such as "/.well-known/".
    if (address.find("/.") != std::string_view::npos) return {};
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos || address.find('/', scheme + 3) == std::string_view::npos)
        return {};
    return address.substr(0, address.rfind('/') + 1);
}

}  // namespace

SiteInputs SiteInputs::of(const LinkPage& page, const LinkContext& links) {
    SiteInputs inputs;
    inputs.fetchedAddress = page.fetched.Address;
    inputs.storedAddress = page.stored.Address;
    inputs.entryIndex = page.fetched.EntryIndex;
    inputs.followLinks = page.followLinks;
    inputs.hasBase = !page.baseAddress.empty();
    inputs.project = links.project;
    if (links.project) {
        inputs.mode = links.project->Mode;
        inputs.entry = links.project->Entries.at(inputs.entryIndex);
        if (inputs.entry) inputs.effectiveHost = inputs.entry->EffectiveHost;
    }
    return inputs;
}

LinkSite::LinkSite(const SiteInputs& inputs)
    : fetchedAddress_(inputs.fetchedAddress),
      storedAddress_(inputs.storedAddress),
      project_(inputs.project),
      resolutionDirectory_(directoryOf(inputs.fetchedAddress)),
      entry_(inputs.entry),
      entryIndex_(inputs.entryIndex),
      effectiveHost_(inputs.effectiveHost),
      followLinks_(inputs.followLinks),
      hasBase_(inputs.hasBase),
      mode_(inputs.mode) {
    if (!project_) return;
    storedDirectory_ = storedSiteDirectory(inputs.storedAddress, mode_);
    if (hasBase_ || resolutionDirectory_.empty() || !entry_) return;
    // The 16 covers the four line breaks, the closing letter and an int of up to 11 characters.
    key_.reserve(resolutionDirectory_.size() + storedDirectory_.size() + effectiveHost_.size() + 16);
    key_ += resolutionDirectory_;
    // Without a separator, different pairs of directories could join into the same text.
    key_ += '\n';
    key_ += storedDirectory_;
    key_ += '\n';
    key_ += std::to_string(entryIndex_);
    key_ += '\n';
    key_ += effectiveHost_;
    key_ += '\n';
    key_ += followLinks_ ? 'F' : 'N';
}

bool LinkSite::readFrom(const SiteInputs& inputs) const {
    // The entry is compared by pointer, so its host is compared as text as well: it may change
    // while the entry stays where it is.
    return inputs.entryIndex == entryIndex_ && inputs.followLinks == followLinks_ &&
           inputs.hasBase == hasBase_ && inputs.project == project_ && inputs.mode == mode_ &&
           inputs.entry == entry_ && inputs.fetchedAddress == fetchedAddress_ &&
           inputs.storedAddress == storedAddress_ && inputs.effectiveHost == effectiveHost_;
}

}  // namespace arv
