// The weighted terms, exclude words and domain filters of a search edited
// on their screen (Search menu, by its keys) by injected input: a term with
// its weight added, an exclude word removed and another added, a domain
// filter added. Search saves exactly those sections, and the real worker
// honours them against the demonstration web: the page holding the new
// exclude word is rejected for it, the one holding the removed word is not,
// and the filtered domain is never asked for.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "apps/pelinar/tests/application_fixture.h"
#include "platform/tests/picture_check.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The terms screen (its own client area): each list's top and left, the
// fields under them and their Add and Remove, and OK.
constexpr int kListTop = 34, kListRow = 17;
constexpr int kTermsLeft = 12, kWordsLeft = 166, kDomainsLeft = 320, kListWidth = 144;
constexpr int kFieldY = 203, kButtonY = 234;
constexpr int kTermX = 60, kWeightX = 134, kWordX = 238, kDomainX = 392;
constexpr int kTermAddX = 47, kWordAddX = 201, kWordRemoveX = 275, kDomainAddX = 355;
constexpr int kOkX = 315, kOkY = 273;

// Keys typed into the focused control.
void Type(HWND window, const std::string& text) {
    for (const char c : text)
        ASSERT_TRUE(PostMessage(window, WM_CHAR, static_cast<unsigned char>(c), 1));
}

// The rows a list of the screen shows, down to the first empty one.
std::vector<std::string> Rows(const host::Picture& shown, int left) {
    std::vector<std::string> rows;
    for (int top = kListTop; top + kListRow <= kListTop + 150; top += kListRow) {
        const std::string row = TextIn(shown, left + 16, top, kListWidth - 34, kListRow);
        if (row.empty()) break;
        rows.push_back(row);
    }
    return rows;
}

// The lines of RejectedUrls.txt that give `reason`.
std::vector<std::string> Rejected(const fs::path& dir, const std::string& reason) {
    std::vector<std::string> lines;
    std::istringstream in(Slurp((dir / "RejectedUrls.txt").string()));
    for (std::string line; std::getline(in, line);)
        if (line.find("rejected because " + reason) != std::string::npos)
            lines.push_back(line.substr(0, line.find(' ')));
    return lines;
}

TEST(ApplicationTerms, TermsWordsAndDomainsAreEditedSavedAndHonoured) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    WithWorker run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));

    // The screen opens on the demonstration search's sections.
    ASSERT_NO_FATAL_FAILURE(MenuKeys(main, 's', 't'));
    const HWND terms = WaitForWindow(main);
    ASSERT_NE(terms, 0u) << program.Errors();
    ASSERT_TRUE(program.PictureOf(terms, &shown)) << program.Errors();
    EXPECT_EQ(Rows(shown, kTermsLeft), (std::vector<std::string>{"apple   80", "pie   60"}));
    EXPECT_EQ(Rows(shown, kWordsLeft), std::vector<std::string>{"casserole"});
    EXPECT_EQ(Rows(shown, kDomainsLeft), std::vector<std::string>{"ads.test"});

    // A term with its weight, "casserole" out and "crumble" in, and
    // history.test filtered.
    Click(terms, kTermX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Type(terms, "cider"));
    Click(terms, kWeightX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Type(terms, "40"));
    Click(terms, kTermAddX, kButtonY);
    Click(terms, kWordX, kListTop + kListRow / 2);
    Click(terms, kWordRemoveX, kButtonY);
    Click(terms, kWordX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Type(terms, "crumble"));
    Click(terms, kWordAddX, kButtonY);
    Click(terms, kDomainX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Type(terms, "history.test"));
    Click(terms, kDomainAddX, kButtonY);
    const std::vector<std::string> domains = {"ads.test", "history.test"};
    EXPECT_TRUE(WaitFor([&] {
        return program.PictureOf(terms, &shown) && Rows(shown, kDomainsLeft) == domains;
    })) << program.Errors();
    EXPECT_EQ(Rows(shown, kTermsLeft),
              (std::vector<std::string>{"apple   80", "pie   60", "cider   40"}));
    EXPECT_EQ(Rows(shown, kWordsLeft), std::vector<std::string>{"crumble"});
    pictest::ExpectPicture(shown, "terms_edited");
    Click(terms, kOkX, kOkY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(terms); })) << program.Errors();

    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    const std::string saved = Slurp(run.app.dir / "search.spc");
    for (const char* section :
         {"[Weighted Terms]\napple|80\npie|60\ncider|40\nEND\n", "[Exclude List]\ncrumble|1\nEND\n",
          "[Filter Domain List]\nads.test|1\nhistory.test|1\nEND\n"})
        EXPECT_NE(saved.find(section), std::string::npos) << section << "\n" << saved;

    // The worker read them: the filtered domain never asked for, the page
    // with the new exclude word rejected for it, the casserole page not.
    for (const web::Request& r : web.Log())
        EXPECT_EQ(r.url.find("history.test"), std::string::npos) << r.url;
    const std::vector<std::string> excluded =
        Rejected(run.app.dir.path(), "page contained exclude word");
    EXPECT_EQ(excluded, std::vector<std::string>{"http://recipes.test/apple-crumble.html"});
    bool casserole_asked = false;
    for (const web::Request& r : web.Log())
        casserole_asked = casserole_asked || r.url.find("apple-pie-casserole") != std::string::npos;
    EXPECT_TRUE(casserole_asked);
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

}  // namespace
