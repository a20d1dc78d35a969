/*
 * Keeps a small list of answered Digest states, one per origin and user, and hands out copies. A
 * fetch starts from such a copy, raises its count with catchUp just before composing a request,
 * and gives the counted state back through note. Another fetch's catchUp between those two calls
 * would lead to the same count being sent twice.
 */
#include "http/digest_sessions.h"

#include <algorithm>

#include "url/origin.h"

namespace arv {

namespace {

// Origins a crawl answers Digest for: a few sites, each with its user.
constexpr std::size_t SpacesMax = 64;

}  // namespace

bool isDigestScheme(AuthScheme scheme) {
    return scheme == AuthScheme::DigestMd5 || scheme == AuthScheme::DigestSha256;
}

// The pointer goes into spaces_, so it holds only until note or forget changes the list.
const DigestSessions::Space* DigestSessions::find(std::string_view address, std::string_view user) const {
    const std::string origin = originKey(address);
    for (const Space& space : spaces_)
        if (space.origin == origin && space.user == user) return &space;
    return nullptr;
}

std::optional<AuthState> DigestSessions::startFor(std::string_view address, std::string_view user) const {
    const Space* space = find(address, user);
    if (space == nullptr) return std::nullopt;
    AuthState state = space->state;
    state.StaleAnswers = 0;  // each fetch has its own few stale retries
    state.Digest.Stale = false;
    return state;
}

void DigestSessions::catchUp(std::string_view address, std::string_view user, AuthState& state) const {
    const Space* space = find(address, user);
    // Counts belong to one nonce: a state on another nonce keeps its own.
    if (space != nullptr && space->state.Scheme == state.Scheme &&
        space->state.Digest.Nonce == state.Digest.Nonce)
        state.NonceCount = std::max(state.NonceCount, space->state.NonceCount);
}

void DigestSessions::note(std::string_view address, std::string_view user, const AuthState& state) {
    if (!isDigestScheme(state.Scheme)) return;
    const std::string origin = originKey(address);
    auto it = std::find_if(spaces_.begin(), spaces_.end(),
                           [&](const Space& s) { return s.origin == origin && s.user == user; });
    if (it == spaces_.end()) {
        // The entry added first goes, however recently used, since an update leaves its place
        // unchanged.
        if (spaces_.size() >= SpacesMax) spaces_.erase(spaces_.begin());
        spaces_.push_back({origin, std::string(user), state});
        return;
    }
    const bool sameNonce = it->state.Scheme == state.Scheme && it->state.Digest.Nonce == state.Digest.Nonce;
    // With 7 kept, a late note of 5 on the same nonce leaves 7; a new nonce brings its own count,
    // even a lower one.
    const std::uint32_t count =
        sameNonce ? std::max(it->state.NonceCount, state.NonceCount) : state.NonceCount;
    it->state = state;
    it->state.NonceCount = count;
}

void DigestSessions::forget(std::string_view address, std::string_view user) {
    const std::string origin = originKey(address);
    std::erase_if(spaces_, [&](const Space& s) { return s.origin == origin && s.user == user; });
}

}  // namespace arv
