// What a search starts from and how it reaches the web, by injected input:
// File, New loads the defaults shipped beside the application, which Search
// saves as the search library writes them; the proxy and dial-up screen
// (Search menu, by its keys) shows the search's values and writes those
// changed. A search through the proxy set there reaches the loopback web
// with the login given there; a proxy port where nothing listens leaves the
// engines unasked (the worker logs where it could not connect) and no
// document found; dial-up chosen says what this
// computer's dial-up service allows. The search library reads back what the
// screen saved. Pictures against fixtures on the built-in font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/pelinar/tests/application_fixture.h"
#include "platform/tests/picture_check.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The proxy and dial-up screen (its own client area): the check boxes, the
// right ends of the fields, OK and Cancel.
constexpr int kCheckX = 20, kProxyCheckY = 50, kDialCheckY = 198;
constexpr int kTextFieldX = 340, kPortFieldX = 250;
constexpr int kServerY = 79, kPortY = 107, kLoginY = 135, kPasswordY = 163, kEntryY = 227;
constexpr int kOkX = 199, kCancelScreenX = 303, kButtonsY = 269;

// The main screen's second progress line.
constexpr int kCountsTop = 163;

// The current folder for the search library, which reads the engine file
// from it, while this lives.
struct InFolder {
    explicit InFolder(const fs::path& dir) : before(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(before); }
    fs::path before;
};

// The demonstration search with none of its network settings: its hosts
// are reached only through a proxy.
std::string WithoutProxy(int port) {
    std::string spec = DemoSpecification(port);
    for (const std::string& line :
         {std::string("UseProxy|1\n"), "PortNumber|" + std::to_string(port) + "\n",
          std::string("ProxyServer|127.0.0.1\n")}) {
        const std::size_t at = spec.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        if (at != std::string::npos) spec.erase(at, line.size());
    }
    return spec;
}

// The proxy and dial-up screen opened by its menu keys.
HWND OpenNetworkScreen(Program& program, HWND main) {
    MenuKeys(program, main, 's', 'p');
    return WaitForWindow(main);
}

std::string Counts(Program& program, HWND main) {
    host::Picture shown;
    return program.PictureOf(main, &shown)
               ? TextIn(shown, kProgressLeft, kCountsTop, kProgressWidth, kProgressHeight)
               : std::string();
}

TEST(ApplicationSettings, NewLoadsTheShippedDefaultsWhichSearchSavesAsTheLibraryWritesThem) {
    WithWorker run(DemoSpecification(1));
    Program& program = run.program;
    const HWND main = run.main;
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));

    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'n'));
    EXPECT_TRUE(ProgressShows(program, main, "A new search from the defaults.", &shown));
    pictest::ExpectPicture(shown, "settings_new");
    // The network settings of the defaults: the network as it is.
    const HWND network = OpenNetworkScreen(program, main);
    ASSERT_NE(network, 0u) << program.Errors();
    ASSERT_TRUE(program.PictureOf(network, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "settings_network_defaults");
    Click(network, kCancelScreenX, kButtonsY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(network); })) << program.Errors();

    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    const std::string saved = Slurp(run.app.dir / "search.spc");
    {
        InFolder in(run.app.dir.path());
        search::UserSpec* defaults = search::LoadUserSpecifications("defaults.spc");
        ASSERT_NE(defaults, nullptr);
        EXPECT_EQ(search::SaveUserSpecifications("library.spc", defaults), 0);
        search::UserSpecFree(defaults);
    }
    EXPECT_EQ(saved, Slurp(run.app.dir / "library.spc"));
    // The shipped file is already in the library's own form.
    EXPECT_EQ(saved, Slurp(run.app.dir / "defaults.spc"));
    EXPECT_NE(saved.find("[User Query Strings]\nEND\n"), std::string::npos) << saved;
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

TEST(ApplicationSettings, AProxySetOnTheScreenCarriesTheSearchWithItsLogin) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    const std::string port = std::to_string(web.port());
    WithWorker run(WithoutProxy(web.port()));
    Program& program = run.program;
    const HWND main = run.main;
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));

    const HWND network = OpenNetworkScreen(program, main);
    ASSERT_NE(network, 0u) << program.Errors();
    Click(network, kCheckX, kProxyCheckY);
    Click(network, kTextFieldX, kServerY);
    ASSERT_NO_FATAL_FAILURE(Retype(network, "", "127.0.0.1"));
    Click(network, kPortFieldX, kPortY);
    ASSERT_NO_FATAL_FAILURE(Retype(network, "0", port));
    Click(network, kTextFieldX, kLoginY);
    ASSERT_NO_FATAL_FAILURE(Retype(network, "", "anne"));
    Click(network, kTextFieldX, kPasswordY);
    ASSERT_NO_FATAL_FAILURE(Retype(network, "", "pie"));
    Click(network, kOkX, kButtonsY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(network); })) << program.Errors();

    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    const std::string counts = Counts(program, main);
    EXPECT_EQ(counts.find("Documents scored: 0"), std::string::npos) << counts;
    EXPECT_NE(counts.find("Documents scored: "), std::string::npos) << counts;
    // Every request came through the proxy with the login.
    const std::vector<web::Request> asked = web.Log();
    EXPECT_FALSE(asked.empty());
    for (const web::Request& r : asked)
        EXPECT_EQ(r.Header("Proxy-Authorization"), "Basic YW5uZTpwaWU=") << r.url;

    // The search library reads back what the screen saved.
    const std::string saved = Slurp(run.app.dir / "search.spc");
    EXPECT_NE(saved.find("\n[Network Strings]\nProxyServer|127.0.0.1\nProxyLogin|anne\n"
                         "ProxyPassword|pie\nMyDialup|\nEND\n"),
              std::string::npos)
        << saved;
    {
        InFolder in(run.app.dir.path());
        search::UserSpec* back = search::LoadUserSpecifications("search.spc");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(search::GetUseProxySetting(), 1);
        EXPECT_EQ(search::GetPortNumberSetting(), web.port());
        EXPECT_EQ(search::GetConnectDialupSetting(), 0);
        EXPECT_EQ(search::GetConnectNetworkSetting(), 1);
        char text[64];
        EXPECT_EQ(search::GetProxyServerSetting(text, sizeof text), 9);
        EXPECT_STREQ(text, "127.0.0.1");
        EXPECT_EQ(search::GetProxyLoginSetting(text, sizeof text), 4);
        EXPECT_STREQ(text, "anne");
        EXPECT_EQ(search::GetProxyPasswordSetting(text, sizeof text), 3);
        EXPECT_STREQ(text, "pie");
        EXPECT_EQ(search::GetMyDialupSetting(text, sizeof text), 0);
        search::UserSpecFree(back);
    }

    // Opened again, the screen shows what the search holds (the password
    // hidden), on a port that is the same in every run.
    const HWND again = OpenNetworkScreen(program, main);
    ASSERT_NE(again, 0u) << program.Errors();
    Click(again, kPortFieldX, kPortY);
    ASSERT_NO_FATAL_FAILURE(Retype(again, port, "8080"));
    ASSERT_TRUE(program.PictureOf(again, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "settings_network_proxy");
    Click(again, kCancelScreenX, kButtonsY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(again); })) << program.Errors();
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

TEST(ApplicationSettings, AWrongProxyPortFindsNothingAndDialUpSaysItCannotDial) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    // A port where nothing listens any more.
    int closed = 0;
    {
        web::LoopbackWeb gone;
        ASSERT_TRUE(gone.listening());
        closed = gone.port();
    }
    const std::string port = std::to_string(web.port());
    WithWorker run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));

    const HWND network = OpenNetworkScreen(program, main);
    ASSERT_NE(network, 0u) << program.Errors();
    Click(network, kPortFieldX, kPortY);
    ASSERT_NO_FATAL_FAILURE(Retype(network, port, std::to_string(closed)));
    Click(network, kCheckX, kDialCheckY);
    Click(network, kTextFieldX, kEntryY);
    ASSERT_NO_FATAL_FAILURE(Retype(network, "", "Office"));
    Click(network, kOkX, kButtonsY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(network); })) << program.Errors();
    EXPECT_TRUE(ProgressShows(program, main,
                              "No dial-up here: the search goes out without dialling.", &shown));
    pictest::ExpectPicture(shown, "settings_dialup");

    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    EXPECT_TRUE(ProgressShows(program, main, "Search complete.", &shown));
    EXPECT_EQ(Counts(program, main), "Addresses found: 0    Documents scored: 0");
    EXPECT_TRUE(web.Log().empty());
    // The worker's log says where it could not connect.
    const std::string log = Slurp(run.app.dir / "Trawlix.log");
    EXPECT_NE(log.find("connecting to server 127.0.0.1:" + std::to_string(closed)),
              std::string::npos)
        << log;
    const std::string saved = Slurp(run.app.dir / "search.spc");
    for (const std::string& line :
         {"PortNumber|" + std::to_string(closed), std::string("UseProxy|1"),
          std::string("ConnectDialup|1"), std::string("ConnectNetwork|0"),
          std::string("MyDialup|Office")})
        EXPECT_NE(saved.find("\n" + line + "\n"), std::string::npos) << line << "\n" << saved;
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

}  // namespace
