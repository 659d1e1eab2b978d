// Pictures compared with PNG fixtures (fixtures/<name>.png), and single
// pixels by colour. PELINAR_UPDATE_FIXTURES=1 writes the fixtures from what
// is drawn, for review; a picture that differs is written beside the test
// as <name>.drawn.png.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/display/png_image.h"
#include "host/tests/picture_fixtures.h"

namespace pictest {

inline const std::string kFixtures = PEL_PLATFORM_FIXTURES;

using testpic::BuiltinFont;

// The pixel at (x, y) as 0x00RRGGBB.
inline std::uint32_t At(const host::Picture& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return 0xFF000000u;
    return p.pixels[static_cast<std::size_t>(y) * p.width + x];
}

inline void ExpectPicture(const host::Picture& got, const std::string& name) {
    const std::string path = kFixtures + "/" + name + ".png";
    if (testpic::UpdatingFixtures()) {
        EXPECT_EQ(host::WritePng(path, got), host::PngError::kNone) << path;
        return;
    }
    host::Picture want;
    ASSERT_EQ(host::ReadPng(path, &want), host::PngError::kNone) << path;
    bool same = want.width == got.width && want.height == got.height;
    std::string where;
    for (int y = 0; same && y < got.height; ++y)
        for (int x = 0; same && x < got.width; ++x)
            if (At(got, x, y) != At(want, x, y)) {
                same = false;
                where = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
    if (!same) host::WritePng(name + ".drawn.png", got);
    EXPECT_TRUE(same) << name << " differs from its fixture" << where << " (" << got.width << " x "
                      << got.height << " drawn, " << want.width << " x " << want.height
                      << " expected); drawn: " << name << ".drawn.png";
}

}  // namespace pictest
