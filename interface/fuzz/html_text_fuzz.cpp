// The tokenizer and the plain-text utilities on arbitrary bytes: every token
// lies inside the input and every output stays inside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/html/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    // The std::string copy adds the closing zero byte that the plain-pointer calls below rely on,
    // since the input itself has none.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    HtmlLayoutState() = HtmlLayout{data[0] & 1 ? 0 : -1, data[0] >> 4, 0, false};

    HtmlToken current;
    HtmlToken next;
    current.start = begin;
    // A token takes at least one byte, so a text of n bytes gives at most n tokens and the end
    // token; the bound keeps a stuck tokenizer from looping for ever.
    for (std::size_t guard = 0; guard <= text.size() + 2; ++guard) {
        HtmlNextToken(&current, &next);
        if (current.start < begin || current.start + current.length > end) std::abort();
        if (current.kind == kHtmlTokenEntity) HtmlEntityValue(current.start, current.length);
        if (current.kind == kHtmlTokenTag) HtmlTagCode(current.start, current.length);
        if (current.kind == kHtmlTokenEnd) break;
        if (current.length <= 0) std::abort();
    }
    // The room runs from 1 to 64: a first byte of 65 gives 1 + 65 % 64 = 2. A result equal to the
    // room already counts as a failure.
    const int room = 1 + data[0] % 64;
    std::vector<char> out(static_cast<std::size_t>(room));
    if (HtmlToText(begin, out.data(), room) >= room) std::abort();
    if (HtmlStripTags(begin, out.data(), room) >= room) std::abort();
    HtmlEqualNoCase(begin, static_cast<int>(text.size() % 8), "title");
    StrTableFindNoCase(kHtmlTagNames, kHtmlTagCount, begin, nullptr);
    return 0;
}
