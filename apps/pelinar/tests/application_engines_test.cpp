// The application's engine editor, as a user meets it: Engines > Edit
// engines opens the editor on the folder's "engine2.une", the list shows
// its engines and the fields the chosen one's page and query address; a
// changed query address, applied and saved, is in the file the search
// library reads back, and every other engine is as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/pelinar/tests/application_fixture.h"
#include "host/kernel/window_handles.h"
#include "platform/tests/picture_check.h"
#include "search/bridge/engine_editor.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The editor's window (a dialog of its own) and, in its client area, the
// middle of its list's second row, of its query address field and of its
// buttons.
constexpr int kSecondRowX = 60, kSecondRowY = 32 + 4 + 16 + 8;
constexpr int kActionX = 300, kActionY = 100;
constexpr int kApplyX = 234, kSaveX = 346, kCloseX = 458, kButtonsY = 273;

// The program's window other than its main window whose client area is
// width x height (a screen opened in a window of its own), with its
// picture; 0 when none appeared. Menus open windows of their own too.
HWND WindowOfSize(Program& program, int width, int height, host::Picture* shown) {
    HWND found = 0;
    WaitFor([&] {
        for (DWORD serial = 2; serial <= 32 && found == 0; ++serial) {
            const HWND hwnd = host::MakeWindowHandle(static_cast<DWORD>(program.Pid()), serial);
            if (IsWindow(hwnd) && program.PictureOf(hwnd, shown) && shown->width == width &&
                shown->height == height)
                found = hwnd;
        }
        return found != 0;
    });
    return found;
}

void Key(HWND window, UINT message, WPARAM key) {
    const LPARAM alt = message == WM_SYSCHAR ? (LPARAM{1} << 29) | 1 : 1;
    ASSERT_TRUE(PostMessage(window, message, key, alt));
}

struct Engine {
    std::string url, action;
};

// The engines of a file as the search library reads them, by name.
std::vector<std::pair<std::string, Engine>> EnginesOf(const fs::path& file) {
    std::vector<std::pair<std::string, Engine>> engines;
    if (search::LoadEngineFile(file.c_str()) != 0) return engines;
    std::vector<std::string> names;
    search::GetEngineField("engine", nullptr, nullptr, &names);
    for (std::size_t n = 1; n <= names.size(); ++n) {
        search::EngineEditCopyOut(static_cast<std::int32_t>(n));
        Engine e;
        search::GetEngineField("url", &e.url, nullptr, nullptr);
        search::GetEngineField("action", &e.action, nullptr, nullptr);
        engines.emplace_back(names[n - 1], e);
    }
    search::FreeEngineEditSets();
    return engines;
}

TEST(ApplicationEngines, TheEditorChangesAnEnginesQueryAddressAndSavesTheFile) {
    AppFolder app(DemoSpecification(1));
    const fs::path file = app.dir / "engine2.une";
    auto expected = EnginesOf(file);
    ASSERT_GE(expected.size(), 3u);
    Program program(app.dir.path(), "");
    const HWND main = program.MainWindow();
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));

    // Alt+E opens the Engines menu, E its editor.
    Key(main, WM_SYSCHAR, 'e');
    Key(main, WM_CHAR, 'e');
    const HWND editor = WindowOfSize(program, 520, 300, &shown);
    ASSERT_NE(editor, 0u) << program.Errors();
    // The file's engines, the first chosen.
    pictest::ExpectPicture(shown, "application_engines");

    // The second engine chosen, its query address lengthened at its end.
    Click(editor, kSecondRowX, kSecondRowY);
    Click(editor, kActionX, kActionY);
    Key(editor, WM_KEYDOWN, VK_END);
    for (const char c : std::string("&lang=en"))
        Key(editor, WM_CHAR, static_cast<WPARAM>(c));
    Click(editor, kApplyX, kButtonsY);
    Click(editor, kSaveX, kButtonsY);
    ASSERT_TRUE(program.PictureOf(editor, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "application_engines_saved");
    expected[1].second.action += "&lang=en";
    const auto saved = EnginesOf(file);
    ASSERT_EQ(saved.size(), expected.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(saved[i].first, expected[i].first);
        EXPECT_EQ(saved[i].second.url, expected[i].second.url) << saved[i].first;
        EXPECT_EQ(saved[i].second.action, expected[i].second.action) << saved[i].first;
    }

    // Close lets the editor go; the program then ends cleanly.
    Click(editor, kCloseX, kButtonsY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(editor); })) << program.Errors();
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

}  // namespace
