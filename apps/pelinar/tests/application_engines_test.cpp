// The application's engines, as a user meets them: Engines > Edit engines
// opens the editor on the folder's "engine2.une", the list shows its
// engines and the fields the chosen one's page and query address; a changed
// query address, applied and saved, is in the file the search library reads
// back, and every other engine is as it was. Engines > Update engines
// fetches new definitions from a page of a loopback web, and the search
// then lists their engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/pelinar/tests/application_fixture.h"
#include "host/kernel/window_handles.h"
#include "platform/tests/picture_check.h"
#include "search/bridge/engine_editor.h"
#include "search/tests/scrambled.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The editor's window (a dialog of its own) and, in its client area, the
// middle of its list's second row, of its query address field and of its
// buttons.
constexpr int kSecondRowX = 60, kSecondRowY = 32 + 4 + 16 + 8;
constexpr int kActionX = 300, kActionY = 100;
constexpr int kApplyX = 234, kSaveX = 346, kCloseX = 458, kButtonsY = 273;

void Key(HWND window, UINT message, WPARAM key) {
    ASSERT_TRUE(PostMessage(window, message, key, 1));
}

// The Engines menu's item `item` chosen by keys, and the dialog it opens.
void OpenFromEngines(Program& program, HWND main, char item, HWND* dialog) {
    const std::vector<HWND> before = OtherWindows(main);
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'e', item));
    *dialog = WaitForWindow(main, before);
    ASSERT_NE(*dialog, 0u) << program.Errors();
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
    HWND editor = 0;
    ASSERT_NO_FATAL_FAILURE(OpenFromEngines(program, main, 'e', &editor));
    ASSERT_TRUE(program.PictureOf(editor, &shown)) << program.Errors();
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

TEST(ApplicationEngines, AnUpdateFetchesNewDefinitionsAndTheSearchListsTheirEngines) {
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    AppFolder app(DemoSpecification(1));
    // The definitions as an update leaves them: stored, with no plain file
    // (which a reload would read first).
    const std::string plain = Slurp(app.dir / "engine2.une");
    fs::remove(app.dir / "engine2.une");
    std::ofstream(app.dir / "engine2.dat", std::ios::binary) << spectest::Scrambled(plain);
    const std::string page =
        "<!-- engines -->\n" +
        spectest::Scrambled(plain +
                            "[Echo]\nEngineName=Echo\nAction=http://echo.test/?q=%QUERY_STRING%\n"
                            "Boolean=AND,OR,(),NOT,,\",*\n");
    web.AddHtml(web.Origin() + "/defs.html", "An update " + page);

    Program program(app.dir.path(), "");
    const HWND main = program.MainWindow();
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));
    HWND dialog = 0;
    ASSERT_NO_FATAL_FAILURE(OpenFromEngines(program, main, 'u', &dialog));
    Click(dialog, 220, 44);
    for (const char c : web.Origin() + "/defs.html")
        Key(dialog, WM_CHAR, static_cast<WPARAM>(c));
    Click(dialog, 266, 123);
    ASSERT_TRUE(program.PictureOf(dialog, &shown)) << program.Errors();
    // Below the address, which holds the web's port: the dialog's answer.
    host::Picture answer;
    answer.width = shown.width;
    answer.height = shown.height - 60;
    answer.pixels.assign(shown.pixels.begin() + 60 * shown.width, shown.pixels.end());
    pictest::ExpectPicture(answer, "application_engines_updated");
    // The page from its first '<', and the old definitions kept.
    EXPECT_EQ(Slurp(app.dir / "engine2.dat"), page);
    EXPECT_EQ(Slurp(app.dir / "engine2.dbk"), spectest::Scrambled(plain));
    Click(dialog, 378, 123);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << program.Errors();
    // The search's engines with Echo among them.
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "application_engines_listed");
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

}  // namespace
