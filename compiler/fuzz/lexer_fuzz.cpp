// The fuzz input is a byte of switches (comma skip, whole word, digits that
// start names, the real counter) and a source line. The scanner reads the
// line to its end, a text literal is read from every position, and the
// description's keyword lists, and the input itself taken as a keyword list,
// are matched at every position. Every token must move the scan, and nothing
// may be read or written outside the line, the literal's words or the list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/lexer/lexer.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"

namespace {

// The keyword lists of the description the build makes, read once.
std::vector<std::vector<std::uint8_t>> DescriptionLists() {
    std::ifstream in(PEL_PAK_TEXT, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::uint8_t> bytes;
    std::string error;
    std::vector<std::vector<std::uint8_t>> lists;
    std::FILE* f = std::tmpfile();
    if (!PakBuild(text.str(), &bytes, &error) || f == nullptr ||
        std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    LangDescription d;
    if (LangLoadFile(f, &d) != LangLoad::kOk) std::abort();
    std::fclose(f);
    for (int n = 1; n <= d.Word(kLwKeywordListCount); ++n) {
        const std::span<const std::uint8_t> list = d.KeywordList(n);
        lists.emplace_back(list.begin(), list.end());
    }
    if (lists.empty()) std::abort();
    return lists;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::vector<std::uint8_t>> lists = DescriptionLists();
    if (size < 1 || size > kLineBytes + 1) return 0;
    Runtime rt(1 << 12);
    Runtime* previous = RtSetCurrent(&rt);
    const int length = static_cast<int>(size - 1);
    std::memcpy(rt.line, data + 1, size - 1);
    rt.line_length = length;
    CompileState& cs = Cs();
    const std::uint8_t switches = data[0];
    cs.comma_skip = (switches & 1) != 0;
    cs.whole_word = (switches & 2) != 0;
    cs.name_threshold = (switches & 4) != 0 ? kNameThresholdDigits : kNameThreshold;
    cs.real_counter = (switches >> 3) & 3;

    rt.scan_position = 0;
    for (int last = -1;;) {
        LexNextToken();
        if (cs.token_kind == kTokNone) break;
        Check(rt.scan_position > last && rt.token_start >= 0 && rt.token_start < length);
        Check(cs.token_kind != kTokSpecial || (cs.token_value >= 37 && cs.token_value <= 57));
        last = rt.scan_position;
    }

    // A literal from each position, into room of every size up to the
    // longest literal a line holds.
    std::int32_t words[kLineBytes / 4 + 2];
    for (int at = 0; at <= length; ++at) {
        rt.scan_position = at;
        const int capacity = at % static_cast<int>(sizeof words / sizeof words[0]) + 1;
        int needed = 0;
        const int got = LexTextLiteral(words, capacity, &needed);
        Check(got <= capacity && got <= needed && (got == 0 || words[0] <= (got - 1) * 4));
        Check(rt.scan_position > at);
    }

    const std::vector<std::uint8_t> own(data + 1, data + size);
    for (int at = 0; at <= length; ++at) {
        for (const std::vector<std::uint8_t>& list : lists) {
            rt.scan_position = at;
            const std::size_t value = LexFindKeyword(list);
            Check(value < list.size() || (value == 0 && list.empty()) || value == list.size());
            Check(value != 0 || rt.scan_position == at);
        }
        rt.scan_position = at;
        const std::size_t value = LexFindKeyword(own);
        Check(value <= own.size());
        rt.scan_position = at;
        LexMatchWord("endif");
    }
    RtSetCurrent(previous);
    return 0;
}
