// The engine groups of a search composed on their screen (Engines menu, by
// its keys) by injected input: a group made and cancelled; a group made of
// the two engines checked, a second one made and removed, OK; a group of one engine made after the
// other is unchecked; that group asked for, which checks exactly its
// engine. Search saves the groups the search library reads back, and the
// worker asks only the group's engine.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "apps/pelinar/tests/application_documents.h"
#include "apps/pelinar/tests/application_fixture.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/tree_store.h"
#include "platform/tests/picture_check.h"
#include "search/spec/user_spec.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The groups screen (its own client area): the rows of its two lists, the
// name field, and its buttons.
constexpr int kGroupsLeft = 12, kMembersLeft = 228, kListWidth = 200, kListTop = 32;
constexpr int kViewRow = 16, kBoxRow = 17, kRowX = 60;
constexpr int kFieldX = 160, kFieldY = 225;
constexpr int kNewX = 276, kRemoveX = 380, kRowButtonsY = 225;
constexpr int kAskX = 62, kOkX = 274, kButtonsY = 291;
// The main screen's Engines list: its check boxes and rows (Bookmarks,
// Orchard, Bakery).
constexpr int kCheckX = 338, kFirstEngineY = 72, kBakery = 2;

using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The rows a list of the screen shows, down to the first empty one, read
// between its left margin and its scroll bar.
std::vector<std::string> Rows(const host::Picture& shown, int left, int width, int row) {
    std::vector<std::string> rows;
    for (int y = kListTop; y + row <= kListTop + 172; y += row) {
        const std::string text = TextIn(shown, left, y, width, row + 2);
        if (text.empty()) break;
        rows.push_back(text);
    }
    return rows;
}
std::vector<std::string> GroupRows(const host::Picture& shown) {
    return Rows(shown, kGroupsLeft + 2, kListWidth - 20, kViewRow);
}
std::vector<std::string> MemberRows(const host::Picture& shown) {
    // Past the margin the list box leaves at the left of its rows.
    return Rows(shown, kMembersLeft + 16, kListWidth - 36, kBoxRow);
}

// Alt+E, G: the groups screen.
HWND OpenGroups(Program& program, HWND main) {
    const std::vector<HWND> before = OtherWindows(main);
    MenuKeys(program, main, 'e', 'g');
    return WaitForWindow(main, before);
}

// Keys typed into the focused control.
void Type(HWND window, const std::string& text) {
    for (const char c : text)
        ASSERT_TRUE(PostMessage(window, WM_CHAR, static_cast<unsigned char>(c), 1));
}

// The engine groups of a saved search as the search library reads them.
Groups SavedGroups(const fs::path& dir) {
    InFolder in(dir);
    search::UserSpecPtr spec(search::LoadUserSpecifications("search.spc"));
    Groups out;
    if (!spec) return out;
    RecList* tree = search::UserSpecGetEngineGroupTree(spec.get());
    KeySet* names = search::UserSpecGetEngineGroupNames(spec.get());
    KeySet* engines = search::UserSpecGetEngineList(spec.get());
    TreeNodes groups(tree);
    for (TreeNode group; groups.Next(&group);) {
        if (group.kind != kTreeNode) continue;
        auto& [name, members] =
            out.emplace_back(KeySetKeyText(names, group.number), std::vector<std::string>{});
        TreeNodes leaves(group.children);
        for (TreeNode leaf; group.children && leaves.Next(&leaf);)
            if (leaf.kind == kTreeLeaf) members.push_back(KeySetKeyText(engines, leaf.number));
    }
    return out;
}

TEST(ApplicationGroups, GroupsAreComposedSavedAndAskedFor) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    WithWorker run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));

    // The demonstration search has no groups. One made, then Cancel (by
    // its key, Alt+C): the search does not keep it.
    HWND groups = OpenGroups(program, main);
    ASSERT_NE(groups, 0u) << program.Errors();
    ASSERT_TRUE(program.PictureOf(groups, &shown)) << program.Errors();
    EXPECT_EQ(GroupRows(shown), std::vector<std::string>{});
    Click(groups, kFieldX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Type(groups, "Temp"));
    Click(groups, kNewX, kRowButtonsY);
    EXPECT_TRUE(WaitFor([&] {
        return program.PictureOf(groups, &shown) &&
               GroupRows(shown) == std::vector<std::string>{"Temp"};
    })) << program.Errors();
    ASSERT_TRUE(PostMessage(groups, WM_SYSCHAR, 'c', (1 << 29) | 1));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(groups); })) << program.Errors();

    // "Pies" made of the two engines checked; "Spare" made, then removed.
    groups = OpenGroups(program, main);
    ASSERT_NE(groups, 0u) << program.Errors();
    ASSERT_TRUE(program.PictureOf(groups, &shown)) << program.Errors();
    EXPECT_EQ(GroupRows(shown), std::vector<std::string>{});
    Click(groups, kFieldX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Type(groups, "Pies"));
    Click(groups, kNewX, kRowButtonsY);
    Click(groups, kFieldX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Retype(groups, "Pies", "Spare"));
    // New Group by its key, the name still being typed in the field.
    ASSERT_TRUE(PostMessage(groups, WM_SYSCHAR, 'n', (1 << 29) | 1));
    const std::vector<std::string> both = {"Pies", "Spare"};
    EXPECT_TRUE(WaitFor([&] {
        return program.PictureOf(groups, &shown) && GroupRows(shown) == both;
    })) << program.Errors();
    // Spare (the new group) was chosen; Pies is once it is gone.
    Click(groups, kRemoveX, kRowButtonsY);
    const std::vector<std::string> members = {"Orchard", "Bakery"};
    EXPECT_TRUE(WaitFor([&] {
        return program.PictureOf(groups, &shown) && MemberRows(shown) == members;
    })) << ::testing::PrintToString(MemberRows(shown))
        << program.Errors();
    EXPECT_EQ(GroupRows(shown), std::vector<std::string>{"Pies"});
    pictest::ExpectPicture(shown, "groups_made");
    Click(groups, kOkX, kButtonsY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(groups); })) << program.Errors();
    EXPECT_TRUE(ProgressShows(program, main, "The engine groups are kept.", &shown));

    // The Bakery unchecked: "Fruit" is the Orchard alone.
    Click(main, kCheckX, kFirstEngineY + kBakery * kRowHeight);
    groups = OpenGroups(program, main);
    ASSERT_NE(groups, 0u) << program.Errors();
    Click(groups, kFieldX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Type(groups, "Fruit"));
    Click(groups, kNewX, kRowButtonsY);
    EXPECT_TRUE(WaitFor([&] {
        return program.PictureOf(groups, &shown) &&
               MemberRows(shown) == std::vector<std::string>{"Orchard"};
    })) << program.Errors();
    Click(groups, kOkX, kButtonsY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(groups); })) << program.Errors();

    // The Bakery checked again; "Fruit" (now first) asked for.
    Click(main, kCheckX, kFirstEngineY + kBakery * kRowHeight);
    groups = OpenGroups(program, main);
    ASSERT_NE(groups, 0u) << program.Errors();
    ASSERT_TRUE(program.PictureOf(groups, &shown)) << program.Errors();
    EXPECT_EQ(GroupRows(shown), (std::vector<std::string>{"Fruit", "Pies"}));
    Click(groups, kRowX, kListTop + kViewRow + kViewRow / 2);
    const std::vector<std::string> pies = {"Bakery", "Orchard"};
    EXPECT_TRUE(WaitFor([&] {
        return program.PictureOf(groups, &shown) && MemberRows(shown) == pies;
    })) << program.Errors();
    Click(groups, kRowX, kListTop + kViewRow / 2);
    EXPECT_TRUE(WaitFor([&] {
        return program.PictureOf(groups, &shown) &&
               MemberRows(shown) == std::vector<std::string>{"Orchard"};
    })) << program.Errors();
    Click(groups, kAskX, kButtonsY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(groups); })) << program.Errors();
    EXPECT_TRUE(ProgressShows(program, main, "Asking the engines of group Fruit.", &shown));

    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    const Groups expected = {{"Fruit", {"Orchard"}}, {"Pies", {"Bakery", "Orchard"}}};
    EXPECT_EQ(SavedGroups(run.app.dir.path()), expected);
    const std::string saved = Slurp(run.app.dir / "search.spc");
    EXPECT_NE(saved.find("Orchard|1\nBakery|0\n"), std::string::npos) << saved;
    bool orchard_asked = false;
    for (const web::Request& r : web.Log()) {
        EXPECT_EQ(r.url.find("bakery.test"), std::string::npos) << r.url;
        orchard_asked = orchard_asked || r.url.find("search.orchard.test") != std::string::npos;
    }
    EXPECT_TRUE(orchard_asked);
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

}  // namespace
