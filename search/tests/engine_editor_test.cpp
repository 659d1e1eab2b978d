// The engine editor on a real engine file: load, edit field by field, save,
// reload.
#include "search/bridge/engine_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/storage/rec_list.h"
#include "host/tests/temp_dir.h"

namespace search {
namespace {

using Entries = std::vector<std::string>;

// Binary mode keeps line ends as they are on disk, so comparisons are byte for byte. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The file's text from the line "[name]" up to the next record's header.
std::string Section(const std::string& file, const std::string& name) {
    const std::size_t at = file.find("[" + name + "]");
    if (at == std::string::npos) return "(none)";
    // Searching from at + 1 finds the next line starting with '['. The newline before it is left
    // out of the section, and the last record runs to the end of the file.
    const std::size_t next = file.find("\n[", at + 1);
    return file.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// Gives each test its own copy of the fixture, because saving writes over the file that was
// loaded. The editor's calls take no handle: the loaded sets and the one edit copy are shared by
// all of them.
class EngineEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = work_.File("engine2.une");
        std::filesystem::copy_file(std::string(SEARCH_FIXTURE_DIR) + "/engines.une", path_);
        original_ = ReadFile(path_);
    }
    // The loaded sets outlive a test object, so they are freed here to let the next test start
    // with nothing loaded.
    void TearDown() override { FreeEngineEditSets(); }

    // The starting text shows up in the comparison if the getter reports a text field but stores
    // nothing.
    std::string Text(const char* field) {
        std::string text = "(unset)";
        EXPECT_EQ(GetEngineField(field, &text, nullptr, nullptr), kEngineFieldText) << field;
        return text;
    }
    // The old entry must be gone afterwards: the getter replaces the vector's contents and does
    // not add to them.
    Entries List(const char* field) {
        Entries entries = {"(unset)"};
        EXPECT_EQ(GetEngineField(field, nullptr, nullptr, &entries), kEngineFieldList) << field;
        return entries;
    }

    testfs::WorkDir work_{"engine-editor"};
    std::string path_;
    std::string original_;
};

TEST_F(EngineEditor, EditOneSymbolSaveAndReload) {
    ASSERT_EQ(LoadEngineFile(path_.c_str()), 0);
    // A save without edits must give the same bytes, so that any later difference comes from the
    // edit.
    ASSERT_EQ(SaveEngineFile(), 0);
    const std::string unchanged = ReadFile(path_);
    EXPECT_EQ(unchanged, original_);

    // An edit takes four steps in this order: copy the record out, set fields on the copy, copy it
    // back, save. Field names are matched in any case, as the three spellings of bool_and here
    // show.
    EngineEditCopyOut(1);
    EXPECT_EQ(Text("Bool_And"), "AND");
    EXPECT_EQ(SetEngineField("BOOL_AND", "+", 0, nullptr), kEngineFieldText);
    EngineEditCopyBack(1);
    ASSERT_EQ(SaveEngineFile(), 0);
    const std::string saved = ReadFile(path_);
    EXPECT_NE(Section(saved, "Alpha"), Section(unchanged, "Alpha"));
    EXPECT_NE(Section(saved, "Alpha").find("\nBoolean=+,OR,(),NOT,,\",*\n"), std::string::npos);
    EXPECT_EQ(Section(saved, "Beta"), Section(unchanged, "Beta"));
    EXPECT_EQ(Section(saved, "Gamma"), Section(unchanged, "Gamma"));

    // A second load frees the first file's sets and reads the saved file.
    ASSERT_EQ(LoadEngineFile(path_.c_str()), 0);
    EngineEditCopyOut(1);
    EXPECT_EQ(Text("bool_and"), "+");
    EXPECT_EQ(Text("bool_or"), "OR");
    EXPECT_EQ(List("category"), (Entries{"Web", "News"}));
    EngineEditCopyOut(2);
    EXPECT_EQ(Text("bool_and"), "");
    EXPECT_EQ(Text("bool_not"), "-");
    EXPECT_EQ(Text("username"), "guest");
    EXPECT_EQ(Text("password"), "secret");
}

TEST_F(EngineEditor, EveryFieldReadsAndWrites) {
    ASSERT_EQ(LoadEngineFile(path_.c_str()), 0);
    EngineEditCopyOut(2);
    EXPECT_EQ(Text("action"), "http://beta.test/find?");
    EXPECT_EQ(Text("url"), "");
    EXPECT_EQ(List("add_url"), (Entries{"http://beta.test/more"}));
    EXPECT_EQ(List("add_text"), (Entries{"More results"}));
    EXPECT_EQ(List("filter_text"), (Entries{"beta"}));
    EXPECT_EQ(List("filter_url"), Entries{});
    EXPECT_EQ(List("description"), Entries{});
    // This field gives the names of the loaded engines, whichever record is in the edit copy.
    EXPECT_EQ(List("engine"), (Entries{"Alpha", "Beta", "Gamma"}));
    // A value the fixture does not hold, so the 1 read below must have been stored by the call.
    std::int32_t method = -7;
    EXPECT_EQ(GetEngineField("Method", nullptr, &method, nullptr), kEngineFieldInteger);
    EXPECT_EQ(method, 1);

    struct Case {
        const char* field;
        std::string text;
        std::string stored;  // cut to the field
    };
    // The widths agree with those the file reader cuts to: 99 for the page, 14 for the user name,
    // 16 for the password and 9 for a symbol. An Action may have 1023 characters here.
    const Case cases[] = {
        {"action", std::string(1500, 'a'), std::string(1023, 'a')},
        {"url", "http://beta.test/", "http://beta.test/"},
        {"url", std::string(120, 'u'), std::string(99, 'u')},
        {"username", "a-very-long-user-name", "a-very-long-us"},
        {"password", "p4ssw0rd-that-is-long", "p4ssw0rd-that-is"},
        {"bool_near", "NEAR/10-and-more", "NEAR/10-a"},
        {"bool_par", "[]", "[]"},
        {"bool_quote", "'", "'"},
        {"bool_wild", "", ""},
    };
    for (const Case& c : cases) {
        // The result names the field's kind and says nothing of a cut; a shortened text shows only
        // when it is read back.
        EXPECT_EQ(SetEngineField(c.field, c.text.c_str(), 0, nullptr), kEngineFieldText);
        EXPECT_EQ(Text(c.field), c.stored) << c.field;
    }
    EXPECT_EQ(SetEngineField("method", nullptr, 3, nullptr), kEngineFieldInteger);
    // The empty entry in the middle is kept in the edit copy but is gone after the save and reload
    // at the end of this test.
    const Entries cats = {"Science", "", "Books"};
    EXPECT_EQ(SetEngineField("category", nullptr, 0, &cats), kEngineFieldList);
    EXPECT_EQ(List("category"), cats);

    // Read-only, unknown and sourceless fields change nothing.
    EXPECT_EQ(SetEngineField("engine", nullptr, 0, &cats), -1);
    EXPECT_EQ(List("engine"), (Entries{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(SetEngineField("colour", "red", 0, nullptr), -1);
    EXPECT_EQ(GetEngineField("colour", nullptr, nullptr, nullptr), -1);
    // A text field needs a text and a list field needs entries; a null in that argument is
    // refused, whatever the others hold.
    EXPECT_EQ(SetEngineField("url", nullptr, 0, nullptr), -1);
    EXPECT_EQ(SetEngineField("add_url", nullptr, 0, nullptr), -1);
    EXPECT_EQ(SetEngineField(nullptr, "x", 0, nullptr), -1);

    // A whole-width Action makes a line the file cannot hold: the save is
    // refused and the file stays as it was.
    EngineEditCopyBack(2);
    // "Action=" and 1023 characters make a line of 1030, over the limit of 1023.
    EXPECT_EQ(SaveEngineFile(), -1);
    EXPECT_EQ(ReadFile(path_), original_);
    // 17 characters and 900 more, with "Action=" in front, make a line of 924, which fits. The
    // other edits are still in the copy after the refused save, so nothing else has to be set
    // again.
    const std::string action = "http://beta.test/" + std::string(900, 'a');
    EXPECT_EQ(SetEngineField("action", action.c_str(), 0, nullptr), kEngineFieldText);
    EngineEditCopyBack(2);
    ASSERT_EQ(SaveEngineFile(), 0);
    ASSERT_EQ(LoadEngineFile(path_.c_str()), 0);
    EngineEditCopyOut(2);
    EXPECT_EQ(Text("action"), action);
    EXPECT_EQ(Text("username"), "a-very-long-us");
    EXPECT_EQ(List("category"), (Entries{"Science", "Books"}));  // the file keeps no empty line
    EXPECT_EQ(GetEngineField("method", nullptr, &method, nullptr), kEngineFieldInteger);
    EXPECT_EQ(method, 3);
}

// Selecting by name fills the texts but leaves the lists empty, even for Beta, which has list
// entries in the file. EngineEditCopyOut is the call that brings lists along.
TEST_F(EngineEditor, SelectByNameKeepsTextsAndGivesEmptyLists) {
    ASSERT_EQ(LoadEngineFile(path_.c_str()), 0);
    EXPECT_EQ(SelectEngineByName("Beta"), 2);
    EXPECT_EQ(Text("action"), "http://beta.test/find?");
    EXPECT_EQ(Text("username"), "guest");
    EXPECT_EQ(List("add_url"), Entries{});
    EXPECT_EQ(List("category"), Entries{});
    // Moving to another record first stores the present copy in its own, so record 2 receives the
    // empty lists and shows them when it is copied out again.
    EngineEditCopyOut(1);
    EngineEditCopyOut(2);  // copied back with its empty lists
    EXPECT_EQ(List("add_text"), Entries{});
    EXPECT_EQ(std::string(EngineEditCopy().engine_name), "Beta");

    // A new name gets the next number and an empty record.
    EXPECT_EQ(SelectEngineByName("Delta"), 4);
    EXPECT_EQ(std::string(EngineEditCopy().engine_name), "Delta");
    EXPECT_EQ(Text("action"), "");
    EXPECT_EQ(List("engine"), (Entries{"Alpha", "Beta", "Gamma", "Delta"}));
    // Asking again finds the record just made and adds no second one.
    EXPECT_EQ(SelectEngineByName("Delta"), 4);
    EXPECT_EQ(SelectEngineByName(""), -1);
    EXPECT_EQ(SelectEngineByName(nullptr), -1);

    // Copies of records that do not exist do nothing; copying back to a
    // number beyond the last makes the record.
    EngineEditCopyOut(1);
    EngineEditCopyOut(99);
    EngineEditCopyOut(0);
    EngineEditCopyOut(-1);
    EXPECT_EQ(std::string(EngineEditCopy().engine_name), "Alpha");
    EngineEditCopyBack(0);
    // Delta took number 4, so 5 is one past the last. The new record is filled from the copy,
    // which holds Alpha at this point.
    EngineEditCopyBack(5);
    // Puts Beta in the copy first, so that the Alpha seen at the end can only have come from
    // record 5.
    EngineEditCopyOut(2);
    EngineEditCopyOut(5);
    EXPECT_EQ(std::string(EngineEditCopy().engine_name), "Alpha");
}

TEST_F(EngineEditor, ListsOpenInPlace) {
    ASSERT_EQ(LoadEngineFile(path_.c_str()), 0);
    EngineEditCopyOut(1);
    RecList* list = EngineEditOpenList("Category");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 2u);
    // Insertion goes after the current position, so the list is moved to its last entry to put
    // "Maps" behind "News". Gamma's empty list below needs no such step.
    EXPECT_EQ(RecListGoto(list, list->count), 0);
    ASSERT_EQ(RecListInsert(list, "Maps", 4, nullptr), 0);
    // The list is closed under the field name it was opened with, and is closed before the field
    // is read.
    EXPECT_EQ(EngineEditCloseList("category", list), 0);
    EXPECT_EQ(List("category"), (Entries{"Web", "News", "Maps"}));
    EngineEditCopyOut(3);
    list = EngineEditOpenList("description");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(RecListInsert(list, "G", 1, nullptr), 0);
    EXPECT_EQ(EngineEditCloseList("description", list), 0);
    EXPECT_EQ(List("description"), (Entries{"G"}));
    // Only list fields that can be edited open: the engine names are read-only, action is a text
    // and the last name is unknown.
    EXPECT_EQ(EngineEditOpenList("engine"), nullptr);
    EXPECT_EQ(EngineEditOpenList("action"), nullptr);
    EXPECT_EQ(EngineEditOpenList("nothing"), nullptr);
    RecList* names = EngineEditNameList();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->count, 3u);
    // names belongs to the loaded sets and is not closed by the test. It must not be used after
    // this call.
    FreeEngineEditSets();
    EXPECT_EQ(EngineEditNameList(), nullptr);
    EXPECT_EQ(EngineEditOpenList("category"), nullptr);
}

TEST_F(EngineEditor, NothingHappensBeforeAFileIsLoaded) {
    // Freeing is allowed when nothing is loaded.
    FreeEngineEditSets();
    EXPECT_FALSE(EngineEditorLoaded());
    EXPECT_EQ(SelectEngineByName("Alpha"), -1);
    EXPECT_EQ(SaveEngineFile(), -1);
    std::string text = "kept";
    EXPECT_EQ(GetEngineField("action", &text, nullptr, nullptr), -1);
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(SetEngineField("action", "x", 0, nullptr), -1);
    EngineEditCopyOut(1);
    EngineEditCopyBack(1);

    // A missing or damaged file loads nothing.
    EXPECT_EQ(LoadEngineFile(work_.File("absent.une").c_str()), -1);
    EXPECT_FALSE(EngineEditorLoaded());
    // The temporary stream is destroyed at the end of this statement, which closes the file, so
    // the text is on disk before the next line loads it. The Category list lacks its END.
    std::ofstream(work_.File("bad.une")) << "[Broken]\nCategory=\nno end\n";
    EXPECT_EQ(LoadEngineFile(work_.File("bad.une").c_str()), -1);
    EXPECT_FALSE(EngineEditorLoaded());
    EXPECT_EQ(SelectEngineByName("Broken"), -1);
    EXPECT_EQ(LoadEngineFile(nullptr), -1);

    // A failed save leaves the file as it was.
    ASSERT_EQ(LoadEngineFile(path_.c_str()), 0);
    EXPECT_TRUE(EngineEditorLoaded());
    std::filesystem::remove(path_);
    // A directory under the file's name makes writing fail for any user, while a read-only file
    // would not stop a privileged one.
    std::filesystem::create_directory(path_);  // the path is now a directory
    EXPECT_EQ(SaveEngineFile(), -1);
    EXPECT_TRUE(std::filesystem::is_directory(path_));
}

}  // namespace
}  // namespace search
