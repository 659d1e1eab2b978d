// The fuzz input is a language description file (the seeds: the one the
// build makes, and damaged copies of it). What the reader accepts is loaded
// as start-up loads it, and every message, record, extended record and
// keyword list is read through the compiler's texts: first from the whole
// file, then from a copy cut short (the file changed under the loaded
// description). Nothing may be read outside the image, the file or the
// destination, and what is given must fit what was asked for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "compiler/core/compile_state.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/lexer/lexer.h"
#include "runtime/startup/lang_description.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;
constexpr int kMostRecords = 400;

void Check(bool holds) {
    if (!holds) std::abort();
}

std::FILE* FileOf(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::tmpfile();
    if (f != nullptr && size > 0 && std::fwrite(data, 1, size, f) != size) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

void ReadEverything(const LangDescription& d) {
    for (int n = -1; n <= d.Word(kLwMessageCount) + 1; ++n) {
        Cs().language = n & 3;
        const unsigned char* t = LangText(n);
        Check(t != nullptr);
        volatile unsigned char last = t[t[0]];  // the whole text is readable
        (void)last;
    }
    std::int32_t words[70];
    for (int extended = 0; extended < 2; ++extended)
        for (int g = 0; g <= kLangGroups + 1; ++g)
            for (int n = -1; n < kMostRecords; ++n) {
                const int capacity = 1 + (n & 63);
                const int got = extended ? LangReadExtRecord(words, capacity, n, g)
                                         : LangReadRecord(words, capacity, n, g);
                Check(got <= capacity);
                Check(got == 0 ||
                      (words[0] >= 0 && words[0] <= (got - 1) * 4 && words[0] < kLangRecordRead));
            }
    for (int n = 0; n <= d.Word(kLwKeywordListCount) + 1; ++n) {
        const std::span<const std::uint8_t> list = LangKeywordList(n);
        Rt().scan_position = 0;
        Check(LexFindKeyword(list) <= list.size());
    }
    Check(LangResolveFileName("_.ini") != nullptr);
    Check(LangResolveFileName("$.Pak") != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    std::FILE* f = FileOf(data, size);
    if (f == nullptr) return 0;
    Runtime rt(1 << 12);
    Runtime* previous = RtSetCurrent(&rt);
    static const char kLine[] = "endif include";
    std::snprintf(rt.line, sizeof rt.line, "%s", kLine);
    rt.line_length = sizeof kLine - 1;
    LangDescription d;
    if (LangLoadFile(f, &d) == LangLoad::kOk) {
        LangSetLoaded(&d, f);
        ReadEverything(d);
        std::FILE* cut = FileOf(data, size / 2);
        if (cut != nullptr) {
            LangSetLoaded(&d, cut);
            ReadEverything(d);
            std::fclose(cut);
        }
        LangSetLoaded(nullptr, nullptr);
    }
    RtSetCurrent(previous);
    std::fclose(f);
    return 0;
}
