// The open and save dialogs, headless and answered by script: the folder's
// entries under the chosen filter, the name joined to the initial
// directory, the default extension, cancel, and a name that does not fit.
#include "host/dialogs/file_dialogs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/dialogs/dialogs.h"
#include "host/tests/temp_dir.h"

namespace {

class FileDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        host::TakeShownDialogs();
        for (const char* name : {"b.txt", "a.txt", "c.dat"})
            std::ofstream(dir_ / name) << "";
        ofn_.lStructSize = sizeof ofn_;
        ofn_.lpstrFilter = "Text Files (*.TXT)\0*.txt\0All Files (*.*)\0*.*\0";
        ofn_.lpstrFile = file_;
        ofn_.nMaxFile = sizeof file_;
        ofn_.lpstrInitialDir = dir_.path().c_str();
    }
    testfs::TempDir dir_;
    char file_[260] = {};
    OPENFILENAME ofn_{};
};

TEST_F(FileDialogs, TheChosenNameIsJoinedToTheFolder) {
    host::ScriptDialogAnswers({{"chosen.txt", VK_RETURN}});
    ASSERT_TRUE(GetOpenFileName(&ofn_));
    EXPECT_EQ(std::string(file_), dir_.path() + "\\chosen.txt");
    EXPECT_EQ(ofn_.nFileOffset, dir_.path().size() + 1);
    EXPECT_EQ(ofn_.nFileExtension, dir_.path().size() + 8);
    const auto shown = host::TakeShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Open");
    EXPECT_EQ(shown[0].texts,
              (std::vector<std::string>{"a.txt", "b.txt", "chosen.txt", "OK", "Cancel"}));

    // The second filter, a title, a full path kept as it is, the initial
    // name in the field.
    ofn_.nFilterIndex = 2;
    ofn_.lpstrTitle = "Pick";
    std::snprintf(file_, sizeof file_, "/x/");
    host::ScriptDialogAnswers({{"y.z", VK_RETURN}});
    ASSERT_TRUE(GetSaveFileName(&ofn_));
    EXPECT_EQ(std::string(file_), "/x/y.z");
    const auto second = host::TakeShownDialogs();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].caption, "Pick");
    EXPECT_EQ(second[0].texts.size(), 3u + 3u) << "every entry listed";
}

TEST_F(FileDialogs, DefaultExtensionCancelAndANameThatDoesNotFit) {
    ofn_.lpstrDefExt = "dat";
    host::ScriptDialogAnswers({{"report", VK_RETURN}, {"other", VK_ESCAPE}});
    ASSERT_TRUE(GetSaveFileName(&ofn_));
    EXPECT_EQ(std::string(file_), dir_.path() + "\\report.dat");
    EXPECT_EQ(host::TakeShownDialogs()[0].caption, "Save As");
    EXPECT_FALSE(GetOpenFileName(&ofn_));

    char small[8] = "";
    ofn_.lpstrFile = small;
    ofn_.nMaxFile = sizeof small;
    host::ScriptDialogAnswers({{"a-long-name", VK_RETURN}});
    EXPECT_FALSE(GetOpenFileName(&ofn_));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(GetOpenFileName(nullptr));
}

}  // namespace
