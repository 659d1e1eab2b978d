// The language description the build makes from its text (PEL_PAK_TEXT),
// for the compiler's fuzz targets: built, loaded and made the loaded one
// on the first call, and kept for the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"

inline const LangDescription& FuzzDescription() {
    static LangDescription d;
    static const bool loaded = [] {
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
        return true;
    }();
    (void)loaded;
    return d;
}
