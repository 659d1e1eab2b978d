// DIALOG typed into the real command loop over dialog files written here as
// block files: the index shown in the text window, a topic chosen and
// viewed, keys handed in as the session step hands them, the console's
// cells compared after each step; damaged files refused with their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "host/tests/temp_dir.h"
#include "jobs/choosers/item_chooser.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dialogs/dialog.h"
#include "jobs/dispatch/executors.h"
#include "jobs/tests/keyed_screen.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/files/file_units.h"

namespace {

constexpr int kRight = 2, kEnter = 16, kEnd = 17, kEscape = 18, kHelpKey = 19;

struct Topic {
    std::string label;
    std::vector<std::string> lines;
};

// Coded lines: the count byte, then each line [n][0][text][n].
std::vector<std::uint8_t> Coded(const std::vector<std::string>& lines) {
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(lines.size())};
    for (const std::string& l : lines) {
        if (l.empty()) {
            b.push_back(0);
            continue;
        }
        b.push_back(static_cast<std::uint8_t>(l.size()));
        b.push_back(0);
        b.insert(b.end(), l.begin(), l.end());
        b.push_back(static_cast<std::uint8_t>(l.size()));
    }
    return b;
}

std::vector<std::int32_t> Words(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int32_t> w((bytes.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        w[i / 4] |=
            static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[i]) << (8 * (i % 4)));
    return w;
}

// The words of a dialog file: header, directory, index block, topics.
std::vector<std::int32_t> DialogFile(const std::vector<std::string>& title,
                                     const std::vector<Topic>& topics) {
    std::vector<std::uint8_t> index = Coded(title);
    index.push_back(static_cast<std::uint8_t>(topics.size()));
    for (const Topic& t : topics) {
        index.push_back(static_cast<std::uint8_t>(t.label.size()));
        index.insert(index.end(), t.label.begin(), t.label.end());
    }
    const std::vector<std::int32_t> index_words = Words(index);
    std::vector<std::int32_t> file(2 + 3 * topics.size(), 0);
    file[0] = static_cast<std::int32_t>(file.size());
    file[1] = static_cast<std::int32_t>(index_words.size());
    file.insert(file.end(), index_words.begin(), index_words.end());
    for (std::size_t k = 1; k <= topics.size(); ++k) {
        const std::vector<std::int32_t> text = Words(Coded(topics[k - 1].lines));
        file[3 * k - 1] = static_cast<std::int32_t>(file.size());
        file[3 * k] = static_cast<std::int32_t>(text.size());
        file.insert(file.end(), text.begin(), text.end());
    }
    return file;
}

class DialogTest : public jobtest::KeyedScreen {
  protected:
    void SetUp() override {
        KeyedScreen::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kDialog)] = JobDialog;
        JobExecutors()[static_cast<std::size_t>(Executor::kDialogRun)] = DialogRun;
        Rt().store_config = config_.get();
    }
    void TearDown() override {
        UnitCloseAll();
        Rt().store_config = nullptr;
        JobExecutors()[static_cast<std::size_t>(Executor::kDialog)] = nullptr;
        JobExecutors()[static_cast<std::size_t>(Executor::kDialogRun)] = nullptr;
        KeyedScreen::TearDown();
    }
    void Write(const std::string& name, const std::vector<std::int32_t>& words) {
        ASSERT_EQ(UnitCreateBlock(7, dir_.File(name).c_str()), 0);
        if (!words.empty()) {
            ASSERT_EQ(UnitWriteWords(7, words.data(), static_cast<int>(words.size()), 0), 0);
        }
        ASSERT_EQ(UnitClose(7), 0);
    }
    void ExpectRestored() {
        EXPECT_TRUE(Restored()) << Screen();
        EXPECT_FALSE(Js().dialog.active);
        EXPECT_EQ(UnitKind(kDialogUnit), kUnitClosed);
    }
    std::string Dialog(const std::string& name, const std::string& rest = "") {
        return "dialog \"" + dir_.File(name) + "\"" + rest;
    }

    testfs::TempDir dir_;
    ConfigOwner config_{IfsConfigNew(16, 4096, 0, FileDriver())};
    const std::vector<Topic> topics_ = {
        {"Opening", {"How to open", "a model."}},
        {"Saving", {"Saving keeps", "", "every change."}},
        {"Printing", {"Print it."}},
        {"Leaving", {"Bye."}},
    };
};

// The index: the title, then the labels three a row two columns in; Enter
// on the second label views its text, a key goes back to the index, Escape
// leaves with error 30 and the screen put back.
TEST_F(DialogTest, TheIndexChoosesATopicAndComesBack) {
    Write("help.dlg", DialogFile({"Help", "----"}, topics_));
    Enter(Dialog("help.dlg"));
    ASSERT_EQ(Rt().suspend_code, kSuspendDialogStatementIndex) << Screen();
    EXPECT_EQ(Row(0), "Help");
    EXPECT_EQ(Row(1), "----");
    // (80 - 4) / 3 = 25 columns a label.
    EXPECT_EQ(Row(2), "  Opening                  Saving                   Printing");
    EXPECT_EQ(Row(3), "  Leaving");
    Press(kRight);
    Press(kEnter);
    ASSERT_EQ(Rt().suspend_code, kSuspendDialogStatementTopic) << Screen();
    EXPECT_NE(Screen().find("Saving keeps"), std::string::npos) << Screen();
    EXPECT_NE(Screen().find("every change."), std::string::npos) << Screen();
    EXPECT_EQ(Screen().find("Opening"), std::string::npos) << Screen();
    Press(kEnter);
    ASSERT_EQ(Rt().suspend_code, kSuspendDialogStatementIndex) << Screen();
    EXPECT_EQ(Row(2), "  Opening                  Saving                   Printing");
    Press(kEscape);
    ExpectRestored();
}

// The help key while a program waits shows the help dialog; when the
// dialog ends the wait runs again.
TEST_F(DialogTest, TheHelpKeyShowsTheHelpDialog) {
    Write("help.dlg", DialogFile({"Help"}, topics_));
    Js().help_name = dir_.File("help.dlg");
    Type({"define procedure waits", "ask continue", "end waits"});
    Screen0();
    Enter("waits");
    ASSERT_EQ(Rt().suspend_code, 11);
    Press(kHelpKey);
    ASSERT_EQ(Rt().suspend_code, kSuspendDialogIndex) << Screen();
    EXPECT_EQ(Row(0), "Help");
    EXPECT_EQ(Row(1), "  Opening                  Saving                   Printing");
    Press(kEnter);
    ASSERT_EQ(Rt().suspend_code, kSuspendDialogTopic) << Screen();
    EXPECT_EQ(Row(0), "How to open");
    Press(kEnter);
    ASSERT_EQ(Rt().suspend_code, kSuspendDialogIndex) << Screen();
    Press(kEnd);
    EXPECT_EQ(Rt().suspend_code, 11) << "the wait again";
    EXPECT_FALSE(Js().dialog.active);
    EXPECT_EQ(UnitKind(kDialogUnit), kUnitClosed);
    Js().help_name.clear();
}

// A starting topic: only that topic, and the statement ends with its view.
TEST_F(DialogTest, AStartingTopicEndsWithItsView) {
    Write("help.dlg", DialogFile({"Help"}, topics_));
    Enter(Dialog("help.dlg", ", topic=3"));
    ASSERT_EQ(Rt().suspend_code, kSuspendDialogStatementTopic) << Screen();
    EXPECT_NE(Screen().find("Print it."), std::string::npos) << Screen();
    EXPECT_EQ(Screen().find("Opening"), std::string::npos) << Screen();
    Press(kEnter);
    EXPECT_NE(Rt().suspend_code, kSuspendDialogStatementIndex);
    ExpectRestored();
}

// Damaged or missing files: the error, the unit closed, the screen as it
// was.
TEST_F(DialogTest, DamagedDialogFilesGiveTheirErrors) {
    const std::vector<std::int32_t> good = DialogFile({"Help"}, topics_);
    const std::int32_t room = static_cast<std::int32_t>(Rt().values.capacity - Rt().values.used);
    auto with = [&](std::size_t word, std::int32_t value) {
        std::vector<std::int32_t> f = good;
        f[word] = value;
        return f;
    };
    // Topic 2's text moved to the file's end and padded to `words` words.
    auto padded = [&](std::int32_t words) {
        std::vector<std::int32_t> f = good;
        std::vector<std::int32_t> text = Words(Coded({"Long"}));
        text.resize(static_cast<std::size_t>(words), 0);
        f[5] = static_cast<std::int32_t>(f.size());
        f[6] = words;
        f.insert(f.end(), text.begin(), text.end());
        return f;
    };
    // The index block: the title line "H", one topic whose label runs past
    // the block's end.
    std::vector<std::int32_t> labels = good;
    labels[static_cast<std::size_t>(good[0])] = 1 | 1 << 8 | 0 << 16 | 'H' << 24;
    labels[static_cast<std::size_t>(good[0]) + 1] = 1 | 1 << 8 | 200 << 16;
    const struct {
        const char* what;
        std::vector<std::int32_t> words;
        const char* rest;
        int error;
    } cases[] = {
        {"no header", {}, "", kErrDialogHeader},
        {"an index of no words", with(1, 0), "", kErrDialogIndex},
        {"an index past the file", with(0, 5000), "", kErrDialogIndex},
        {"an index longer than the code room", with(1, 1 << 24), "", kErrDialogIndex},
        {"a label past the index", labels, "", kErrDialogIndex},
        {"no fifth topic", good, ", topic=5", kErrDialogEntry},
        {"a topic past the file", with(5, 9000), ", topic=2", kErrDialogText},
        {"a topic of exactly the free room", padded(room), ", topic=2", kErrDialogText},
        {"a topic of no words", with(6, 0), ", topic=2", kErrDialogText},
        {"a topic's lines past its text", with(static_cast<std::size_t>(good[5]), 9), ", topic=2",
         kErrDialogText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("bad.dlg", c.words);
        Screen0();
        Enter(Dialog("bad.dlg", c.rest));
        EXPECT_NE(Screen().find(std::to_string(c.error)), std::string::npos) << Screen();
        EXPECT_FALSE(Js().dialog.active);
        EXPECT_EQ(UnitKind(kDialogUnit), kUnitClosed);
    }
    // One word less fits.
    Write("long.dlg", padded(room - 1));
    Screen0();
    Enter(Dialog("long.dlg", ", topic=2"));
    EXPECT_EQ(Rt().suspend_code, kSuspendDialogStatementTopic) << Screen();
    EXPECT_EQ(Row(0), "Long");
    Press(kEscape);
    ExpectRestored();

    Screen0();
    Enter(Dialog("none.dlg"));
    EXPECT_NE(Screen().find(std::to_string(kErrDialogOpen)), std::string::npos) << Screen();
    EXPECT_EQ(UnitKind(kDialogUnit), kUnitClosed);
}

}  // namespace
