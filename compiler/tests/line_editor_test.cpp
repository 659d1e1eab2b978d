// The console line editor on real console cells: editing keys, the prompt
// with its highlight, End, the history (recall older and newer, the oldest
// entries dropped, a line too long for it), and lines of an input file
// standing for keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/input/line_editor.h"
#include "compiler/input/preprocessor.h"
#include "compiler/tests/input_test_support.h"
#include "foundation/support/file_helpers.h"

namespace {

constexpr std::int32_t Key(int kind) {
    return kind * 256;
}

class LineEditor : public intest::InputTest {
  protected:
    // Sends the keys; gives what the last one returned.
    std::int32_t Keys(const std::vector<std::int32_t>& events) {
        std::int32_t r = 0;
        for (std::int32_t e : events) {
            rt().event_word = e;
            r = PpEditKeys();
        }
        return r;
    }
    std::int32_t Type(const std::string& text) {
        std::vector<std::int32_t> events;
        for (char c : text)
            events.push_back(Key(kKindCharacter) + static_cast<unsigned char>(c));
        return Keys(events);
    }
    // Enters a line at a fresh prompt.
    void Enter(const std::string& text) {
        PpEditLine("> ", 2, nullptr);
        Type(text);
        ASSERT_EQ(Keys({Key(kKindEnter)}), Key(kKindEnter));
    }
};

TEST_F(LineEditor, EditingKeys) {
    EXPECT_EQ(PpEditLine("Cmd\0hi\0: ", 9, nullptr), 0);
    EXPECT_TRUE(PpEditing());
    EXPECT_EQ(Type("helo"), 0);
    // left, insert 'l'; home, delete; end, backspace; overwrite mode over the start
    Keys({Key(3), Key(1) + 'l', Key(5), Key(7), Key(6), Key(4), Key(8), Key(5), Key(1) + 'J'});
    EXPECT_EQ(Row(0), "Cmdhi: Jll");
    ConCell cell{};
    TwnWindow probe = window_;
    probe.cursor_column = 3;
    ASSERT_TRUE(TwnCellAt(&cell, probe));
    EXPECT_EQ(cell.attribute, window_.highlight);  // between the NULs
    // Tab pads to the next multiple of 8; ignored kinds change nothing.
    Keys({Key(8), Key(6), Key(9), Key(1) + 'x', Key(30), Key(0)});
    EXPECT_EQ(Keys({Key(37)}), Key(kKindEnter));  // 37 counts as Enter
    EXPECT_EQ(Line(), "Jll     x");
    EXPECT_EQ(rt().event_word, Key(kKindEnter));
    EXPECT_FALSE(PpEditing());
    EXPECT_EQ(window_.cursor_row, 1);  // the main window moved to the next line
}

TEST_F(LineEditor, EndKeyGivesTheLineEnd) {
    PpEditLine("> ", 2, nullptr);
    Type("abcdef");
    EXPECT_EQ(Keys({Key(kKindEnd)}), Key(kKindEnd));
    EXPECT_EQ(Line(), "End");
    EXPECT_EQ(Row(0), "> End");
}

TEST_F(LineEditor, HistoryRecallsOlderAndNewer) {
    Enter("first");
    Enter("second");
    Enter("third");
    PpEditLine("> ", 2, nullptr);
    Type("draft");
    EXPECT_EQ(Keys({Key(20)}), 0);
    EXPECT_EQ(Line(), "third");
    EXPECT_EQ(Row(3), "> third");
    Keys({Key(20), Key(20), Key(20)});  // stays at the oldest
    EXPECT_EQ(Line(), "first");
    EXPECT_EQ(Row(3), "> first");  // the longer text before it blanked
    Keys({Key(21)});
    EXPECT_EQ(Line(), "second");
    Keys({Key(24)});
    EXPECT_EQ(Line(), "third");
    Keys({Key(21)});  // past the newest: an empty line
    EXPECT_EQ(Line(), "");
    Keys({Key(23)});
    EXPECT_EQ(Line(), "first");
    Keys({Key(22)});
    EXPECT_EQ(Line(), "");
    Type("x");
    EXPECT_EQ(Keys({Key(kKindEnter)}), Key(kKindEnter));
    EXPECT_EQ(Line(), "x");
}

TEST_F(LineEditor, WithoutAHistoryARecallKeyEndsEditing) {
    PpEditLine("> ", 2, nullptr);
    Type("ab");
    EXPECT_EQ(Keys({Key(20)}), Key(20));
    EXPECT_EQ(Line(), "ab");
}

TEST_F(LineEditor, TheOldestEntriesMakeRoom) {
    // 200-byte lines take 202 bytes of the ring each.
    const int fit = kPpHistoryBytes / 202;
    for (int i = 0; i < fit + 3; ++i)
        Enter(std::string(199, 'a') + static_cast<char>('A' + i));
    EXPECT_LE(in().history_used, kPpHistoryBytes);
    PpEditLine("> ", 2, nullptr);
    Keys({Key(23)});
    EXPECT_EQ(Line(), std::string(199, 'a') + static_cast<char>('A' + 3));
    Keys({Key(24)});
    EXPECT_EQ(Line(), std::string(199, 'a') + static_cast<char>('A' + fit + 2));
}

TEST_F(LineEditor, ALineTooLongForAnEntryIsNotStored) {
    Enter("kept");
    Enter(std::string(300, 'z'));
    EXPECT_EQ(Line(), std::string(300, 'z'));  // delivered all the same
    PpEditLine("> ", 2, nullptr);
    Keys({Key(24)});
    EXPECT_EQ(Line(), "kept");
}

TEST_F(LineEditor, InputFileLinesStandForKeys) {
    Enter("from history");
    FilePtr f(std::fopen(File("keys.src", "typed\n\n#u\n\n#m\n").c_str(), "r"));
    PpSetInputFile(f.get(), nullptr);
    EXPECT_EQ(PpEditLine("> ", 2, nullptr), Key(kKindEnter));
    EXPECT_EQ(Line(), "typed");
    EXPECT_EQ(PpEditLine("> ", 2, nullptr), Key(kKindEnter));
    EXPECT_EQ(Line(), "");
    // "#u" recalls the newest entry, the empty line enters it.
    EXPECT_EQ(PpEditLine("> ", 2, nullptr), Key(kKindEnter));
    EXPECT_EQ(Line(), "typed");
    EXPECT_EQ(PpEditLine("> ", 2, nullptr), Key(kKindEscape));
    EXPECT_EQ(PpEditLine("> ", 2, nullptr), Key(kKindEscape));  // the end of the file
    PpSetInputFile(nullptr, nullptr);
}

}  // namespace
