/*
 * Turns rejection reasons into text and posts one line per rejected page to the reject file's log.
 */
#include "worker/page_rejects.h"

#include <cstring>

#include "foundation/log/logging.h"

namespace worker {

namespace {

// Indexed by PageRejectReason: order and count must match the enum.
constexpr const char* kRejectTexts[] = {
    "page OK",
    "page was empty",
    "page was too large",
    "page was too small",
    "page had bad http status code",
    "page was rejected by MicroSearch",
    "page contained exclude word",
    "database size limit exceeded",
    "document count exceeded",
    "word countj exceeded",
    "invalid rejection code",
};

}  // namespace

const char* PageRejectText(int reason) {
    return reason >= kPageOk && reason <= kPageInvalidCode ? kRejectTexts[reason]
                                                           : kRejectTexts[kPageInvalidCode];
}

void LogPageReject(const char* url, int reason) {
    const char* line =
        MkLogSz("%s rejected because %s.", url != nullptr ? url : "", PageRejectText(reason));
    // line points into MkLogSz's per-thread buffer, so nothing may format another text before this
    // call.
    LogPost(kRejectedUrlsFile, line, std::strlen(line), 0, 0, "LOGPAGEREJECTS");
}

}  // namespace worker
