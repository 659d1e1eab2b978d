/*
 * Calls MessageBox without a display and checks the answer it returns, the record it leaves and
 * the line it writes to standard error. Scripted answers and the list of shown boxes outlast a
 * single call, so the tests empty the list with TakeShownMessageBoxes before they start and script
 * no more answers than their boxes use up.
 */
#include "host/dialogs/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageBox, HeadlessBoxesAnswerTheirDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONSTOP, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        // A default beyond the box's buttons is its first.
        {MB_YESNO | MB_DEFBUTTON3, IDYES},
        {MB_OK | MB_DEFBUTTON2, IDOK},
    };
    TakeShownMessageBoxes();
    for (const Case& c : cases)
        EXPECT_EQ(MessageBox(0, "text", "Caption", c.type), c.answer) << c.type;
    const auto shown = TakeShownMessageBoxes();
    // Stops the test on a wrong count, so that shown[0] is not read from an empty list.
    ASSERT_EQ(shown.size(), std::size(cases));
    EXPECT_EQ(shown[0].caption, "Caption");
    EXPECT_EQ(shown[0].text, "text");
}

TEST(MessageBox, ScriptedAnswersComeFirstInOrder) {
    TakeShownMessageBoxes();
    ScriptMessageBoxAnswers({IDNO, IDCANCEL});
    EXPECT_EQ(MessageBox(0, "Save changes?", "Pelinar", MB_YESNOCANCEL), IDNO);
    EXPECT_EQ(MessageBox(0, "Really?", "Pelinar", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(0, "Done", nullptr, MB_OK), IDOK);  // script used up: default again
    const auto shown = TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].text, "Really?");
    // A null caption is recorded as "Error".
    EXPECT_EQ(shown[2].caption, "Error");
    EXPECT_EQ(shown[2].answer, IDOK);
}

TEST(MessageBox, HeadlessBoxesAreLoggedToStandardError) {
    TakeShownMessageBoxes();
    ScriptMessageBoxAnswers({IDNO});
    ::testing::internal::CaptureStderr();
    MessageBox(0, "Save changes?", "Pelinar", MB_YESNOCANCEL);
    MessageBox(0, nullptr, nullptr, MB_OKCANCEL | MB_DEFBUTTON2);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // The scripted IDNO is 7; the second box has no script left and answers its second button,
    // IDCANCEL, which is 2. Its null text is logged as nothing, hence two spaces before the arrow.
    EXPECT_EQ(logged, "MessageBox [Pelinar] Save changes? -> 7\nMessageBox [Error]  -> 2\n");
    TakeShownMessageBoxes();
}

}  // namespace
