// Result pages and documents come from the web: whatever their bytes, the
// link scan, the header readers, the redirect resolution and the title must
// end, keep their texts within bounds and read nothing outside the page.
// The first byte picks the page's address among a few bases.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "worker/final_results_processor.h"
#include "worker/page_processing_manager.h"
#include "worker/result_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kUrls[] = {"http://engine.test/find/q.cgi?x=1", "http://e.test",
                                        "local=pages/result.htm", ""};
    if (size == 0) return 0;
    const std::string url = kUrls[data[0] % 4];
    // The page as the client hands it over: its bytes and a NUL.
    const std::string page(reinterpret_cast<const char*>(data + 1), size - 1);

    worker::LinkScanner scanner(page.c_str(), page.size(), worker::ResultPageBase(url));
    worker::ResultLink link;
    for (std::size_t n = 0; scanner.Next(&link); ++n) {
        if (link.url.size() > worker::kLinkTextMax || link.text.size() > worker::kLinkTextMax ||
            n > page.size() * 3 + 3)
            std::abort();
    }
    if (worker::SaveCookies(page).size() > worker::kCookieTextMax) std::abort();
    if (worker::GetRedirectLocation(page.c_str(), url).size() > worker::kLinkTextMax) std::abort();
    std::string title;
    worker::ExtractPageTitle(page.c_str(), &title, static_cast<std::int64_t>(page.size()));
    if (title.size() > worker::kPageTitleMax) std::abort();
    return 0;
}
