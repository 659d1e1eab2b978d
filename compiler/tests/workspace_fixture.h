// What the workspace, frame and prompt line tests share: a current runtime
// with its three regions, the pakgen-made description loaded as start-up
// loads it, an 80 x 25 screen of cells on the real console, and the lines
// printed collected.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/tests/compiler_test_support.h"
#include "foundation/storage/rec_list.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/runtime_state.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/startup/lang_description.h"

namespace wstest {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

// The shipped description, loaded while it lives.
class LoadedPak {
  public:
    LoadedPak() {
        file_ = std::fopen(PEL_PAK_FILE, "rb");
        EXPECT_NE(file_, nullptr) << PEL_PAK_FILE;
        if (file_ != nullptr && LangLoadFile(file_, &lang_) == LangLoad::kOk)
            LangSetLoaded(&lang_, file_);
        CompilerCalls.LangText = LangText;
    }
    ~LoadedPak() {
        CompilerCalls.LangText = nullptr;
        LangSetLoaded(nullptr, nullptr);
        if (file_ != nullptr) std::fclose(file_);
    }
    LoadedPak(const LoadedPak&) = delete;
    LoadedPak& operator=(const LoadedPak&) = delete;

  private:
    std::FILE* file_ = nullptr;
    LangDescription lang_;
};

class WorkspaceTest : public ::testing::Test {
  protected:
    // Regions of the given words each.
    explicit WorkspaceTest(std::uint32_t symbols = 200, std::uint32_t values = 200,
                           std::uint32_t code = 200) {
        EXPECT_TRUE(MakeWordArea(rt().arena, symbols, &rt().symbols));
        EXPECT_TRUE(MakeWordArea(rt().arena, values, &rt().values));
        EXPECT_TRUE(MakeWordArea(rt().arena, code, &rt().code));
        cells_.assign(kColumns * kRows * 2, 0);
        ConResetForTest();
        ConSetNoDisplay(1);
        ConCells = TwnBlankBuffer(cells_.data(), kColumns, kRows, 7);
        TwnLineMode = 0;
        list_ = RecListCreateInMemory(0);
        rt().out.collect = list_;
    }
    ~WorkspaceTest() override {
        rt().out.collect = nullptr;
        RecListFreeInMemory(list_);
        ConCells = ConCellBuffer{};
    }

    Runtime& rt() { return current_.rt(); }

    // The lines printed so far.
    std::vector<std::string> Printed() {
        std::vector<std::string> out;
        if (RecListRewind(list_) != 0) return out;
        do {
            int n = 0;
            const std::uint8_t* p = RecListGet(list_, &n, nullptr, 0);
            if (p != nullptr)
                out.emplace_back(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        } while (RecListForward(list_, 1) == 0);
        return out;
    }

    // The characters of a screen row, and the attribute of a cell.
    static std::string Row(int row) {
        std::string text;
        for (int c = 0; c < kColumns; ++c)
            text += static_cast<char>(TwnCharAt(c, row));
        return text;
    }
    static int AttributeAt(int column, int row) {
        return ConCells.cells[row * ConCells.stride + 2 * column + 1];
    }
    // Every cell a letter of its own, so that what is put back shows.
    static void Pattern() {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const char ch = static_cast<char>('a' + (r * 7 + c) % 26);
                TwnPutText(&ch, 1, 7, c, r);
            }
    }
    static std::vector<std::uint8_t> Cells() {
        return std::vector<std::uint8_t>(ConCells.cells,
                                         ConCells.cells + ConCells.rows * ConCells.stride);
    }

    LoadedPak pak_;
    cmptest::CurrentRuntime current_;
    std::vector<std::uint8_t> cells_;
    RecList* list_ = nullptr;
};

}  // namespace wstest
