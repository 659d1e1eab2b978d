// What the compiler's fuzz targets that read the shipped description share:
// the description built from its text (PEL_PAK_TEXT) by PakBuild, loaded once
// and kept, and the check that ends a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"

namespace fuzzdesc {

inline void LoadShippedDescription() {
    static LangDescription d;
    std::ifstream in(PEL_PAK_TEXT, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::uint8_t> bytes;
    std::string error;
    std::FILE* f = std::tmpfile();
    if (!PakBuild(text.str(), &bytes, &error) || f == nullptr ||
        std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        LangLoadFile(f, &d) != LangLoad::kOk)
        std::abort();
    LangSetLoaded(&d, f);
}

inline void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace fuzzdesc
