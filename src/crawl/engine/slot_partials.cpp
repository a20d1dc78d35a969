#include "crawl/engine/slot_partials.h"

#include <cstdio>

#include "crawl/store/partial_files.h"
#include "support/paths.h"

namespace arv {

bool continuePartialFile(ConnectionSlot& slot, CrawlShared& shared) {
    FetchRequest& request = slot.request;
    // A web archive keeps whole answers: the rest alone would be a record of half a file.
    if (shared.partials == nullptr || !request.Http11 || shared.archive != nullptr) return false;
    const std::optional<PartialFile> partial = shared.partials->find(slot.pageContext.Address);
    if (!partial) return false;
    request.LocalFile = partial->Path;
    request.MemoryBody = nullptr;
    request.MemoryBodyLimit = 0;
    request.ResumeFrom = partial->Size;
    request.IfRange = partial->Validator;
    return true;
}

void settlePartialFile(ConnectionSlot& slot, CrawlShared& shared, int result) {
    PartialFiles* partials = shared.partials;
    if (partials == nullptr) return;
    FetchRequest& request = slot.request;
    const std::string& address = slot.pageContext.Address;
    const bool continued = request.LocalFile != slot.tempPath;
    if (result == FetchDone) {
        // Whole now: taken up from the temporary file as every other body is.
        if (continued && std::rename(request.LocalFile.c_str(), slot.tempPath.c_str()) != 0)
            removeFile(request.LocalFile);
        partials->drop(address);
        return;
    }
    if (result != FetchFailed) return;
    // No body began (no answer, a refusal, a failure before any byte was written over it): a
    // partial file being continued stays as it was.
    const bool bodyBegan = request.Status / 100 == 2;
    if (!bodyBegan) return;
    std::string validator = rangeValidator(request.ETag, request.LastModified);
    if (validator.empty() && request.Resumed) validator = request.IfRange;
    const bool worthKeeping = request.FileBytes > 0 && !request.Coded && !validator.empty() &&
                              (request.CompleteLength < 0 || request.FileBytes < request.CompleteLength) &&
                              (request.Status == 200 || request.Resumed);
    if (worthKeeping && partials->keep(address, request.LocalFile, validator, request.CompleteLength)) return;
    if (continued) partials->drop(address);
}

}  // namespace arv
