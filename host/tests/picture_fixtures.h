// Test support for pictures compared with fixtures: the built-in font for a
// whole test program (its output never changes with a font version), and
// PELINAR_UPDATE_FIXTURES=1, which makes the tests write their fixtures from
// what they draw, for review.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host/draw/font_faces.h"

namespace testpic {

inline bool UpdatingFixtures() {
    const char* v = std::getenv("PELINAR_UPDATE_FIXTURES");
    return v != nullptr && std::string(v) == "1";
}

struct BuiltinFont : ::testing::Environment {
    void SetUp() override {
        setenv("PELINAR_FONT", "builtin", 1);
        host::ResetFontFacesForTest();
    }
};

}  // namespace testpic
