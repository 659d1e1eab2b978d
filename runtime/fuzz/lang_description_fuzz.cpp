// The fuzz input is a whole language description file. The reader checks it;
// whatever it accepts is then read through every accessor. A damaged file
// must be refused, never crash, hang or read outside what was loaded.
#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/startup/lang_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return 0;
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        std::fclose(f);
        return 0;
    }
    LangDescription d;
    if (LangLoadFile(f, &d) == LangLoad::kOk) {
        std::size_t sum = 0;
        for (std::uint8_t length : d.OpcodeLengths())
            sum += length;
        const int messages = d.Word(kLwMessageCount);
        for (int n = 0; n <= messages + 1; ++n)
            sum += d.Message(n, n % 3).size();
        for (int n = -1; n <= d.Word(kLwPromptCount) + 1; ++n)
            sum += d.Prompt(n).size();
        std::string text;
        for (int extended = 0; extended < 2; ++extended)
            for (int g = 0; g <= kLangGroups + 1; ++g)
                for (int n = -1; n < 70; ++n)
                    if (d.Record(f, extended != 0, g, n, &text)) sum += text.size();
        if (sum == 1) std::fputc(0, stderr);  // keep the reads
    }
    std::fclose(f);
    return 0;
}
