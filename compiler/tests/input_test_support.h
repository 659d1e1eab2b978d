// What the tests of line input share: a current runtime with the pakgen-made
// description loaded as start-up loads it, a screen of real console cells
// (nothing drawn) with the output window over it, and files in a temporary
// folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/tests/compiler_test_support.h"
#include "host/dialogs/message_box.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/startup/lang_description.h"

namespace intest {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

class InputTest : public ::testing::Test {
  protected:
    InputTest() {
        description_file_ = std::fopen(PEL_PAK_FILE, "rb");
        EXPECT_NE(description_file_, nullptr) << PEL_PAK_FILE;
        if (description_file_ && LangLoadFile(description_file_, &description_) == LangLoad::kOk)
            LangSetLoaded(&description_, description_file_);
        cells_.assign(kColumns * kRows * 2, 0);
        ConResetForTest();
        ConSetNoDisplay(1);
        ConCells = TwnBlankBuffer(cells_.data(), kColumns, kRows, 7);
        TwnLineMode = 0;
        window_.right = kColumns - 1;
        window_.bottom = kRows - 1;
        window_.attribute = 7;
        window_.highlight = 112;
        rt().out.window = &window_;
        TakeShownMessageBoxes();
        dir_ =
            std::filesystem::temp_directory_path() /
            ("pelinar_input_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    ~InputTest() override {
        LangSetLoaded(nullptr, nullptr);
        if (description_file_) std::fclose(description_file_);
        ConCells = ConCellBuffer{};
        ConResetForTest();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    Runtime& rt() { return current_.rt(); }
    LineInputState& in() { return Cs().input; }

    // Writes a file of the temporary folder; gives its path.
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Row r of the screen, trailing blanks cut.
    static std::string Row(int r) {
        std::string s;
        for (int c = 0; c < kColumns; ++c)
            s += static_cast<char>(TwnCharAt(c, r));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    std::string Line() {
        return std::string(rt().line, static_cast<std::size_t>(rt().line_length));
    }
    // The texts of the message boxes shown since the last call.
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const ShownMessageBox& b : TakeShownMessageBoxes())
            texts.push_back(b.text);
        return texts;
    }

    cmptest::CurrentRuntime current_;
    TwnWindow window_;
    std::vector<std::uint8_t> cells_;
    std::filesystem::path dir_;

  private:
    std::FILE* description_file_ = nullptr;
    LangDescription description_;
};

}  // namespace intest
