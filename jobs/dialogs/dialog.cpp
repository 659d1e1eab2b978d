/*
 * Runs a dialog as a chain of steps that can stop for input and go on later. Starting it reads and
 * checks the index, draws it and lets the user choose; a chosen topic's text is copied to free
 * room in the value area and viewed, after which the index comes back. When the chooser or the
 * list must wait, its suspend code is swapped for one of the dialog's own and the calls return, so
 * whatever the next step needs is kept in Js().dialog. Endings and failures after the start go
 * through one cleanup routine that closes the file, restores the screen and resets that state.
 */
#include "jobs/dialogs/dialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/session/prompt_line.h"
#include "compiler/session/windows.h"
#include "jobs/choosers/item_chooser.h"
#include "jobs/choosers/list_chooser.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "jobs/textmode/menu_lines.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/files/file_units.h"
#include "runtime/vm/job_codes.h"

namespace dialog_run {
namespace {

constexpr int kPromptIndex = 6;
constexpr int kColumnsOfLabels = 3;
constexpr int kLabelIndent = 2;
constexpr std::int32_t kNoTopicOption = -1;

DialogState& D() {
    return Js().dialog;
}

// `count` words from word `position` of unit 6 as their bytes; false when
// they cannot be read.
bool ReadBytes(std::uint32_t position, std::int32_t count, std::vector<std::uint8_t>* bytes) {
    // The count must not be negative, which the callers check first. Bytes come low end first
    // whatever the machine's own order: the word 0x44434241 gives 41, 42, 43, 44 in hex.
    std::vector<std::int32_t> words(static_cast<std::size_t>(count));
    if (UnitReadWords(kDialogUnit, words.data(), count, position) != 0) return false;
    bytes->resize(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            (*bytes)[i * 4 + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(words[i]) >> (8 * b));
    return true;
}

// A line count at `*at`: a byte, or 0 and a 16-bit count; -1 past the end.
int LineCount(const std::vector<std::uint8_t>& bytes, std::size_t* at) {
    // A first byte of 5 means 5 lines; the bytes 0, 44, 1 mean 44 + 256 = 300. `*at` is left just
    // after the count.
    if (*at >= bytes.size()) return -1;
    const int first = bytes[(*at)++];
    if (first != 0) return first;
    if (*at + 2 > bytes.size()) return -1;
    const int count = bytes[*at] | bytes[*at + 1] << 8;
    *at += 2;
    return count;
}

// Passes over `count` coded lines from `*at`; false when one runs past the
// end.
bool SkipLines(const std::vector<std::uint8_t>& bytes, int count, std::size_t* at) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (*at >= bytes.size()) return false;
        // Decoded just to learn how many bytes the line takes and that it can be read; the text
        // itself is dropped. Zero bytes used counts as damage.
        const std::size_t used = EntDecodeLine(std::span(bytes).subspan(*at), &text);
        if (used == 0) return false;
        *at += used;
    }
    return true;
}

// The index block: the title lines and the topic labels; false when it is
// damaged.
bool ParseIndex(DialogState& d) {
    std::size_t at = 0;
    d.title_lines = LineCount(d.index, &at);
    // title_at and title_end bound the coded title lines inside d.index, which ShowIndex draws
    // from again after a topic, so the block has to stay in the state.
    d.title_at = at;
    if (d.title_lines < 0 || !SkipLines(d.index, d.title_lines, &at)) return false;
    d.title_end = at;
    if (at >= d.index.size()) return false;
    const int topics = d.index[at++];
    d.labels.clear();
    for (int k = 0; k < topics; ++k) {
        if (at >= d.index.size()) return false;
        const std::size_t n = d.index[at++];
        if (at + n > d.index.size()) return false;
        d.labels.emplace_back(reinterpret_cast<const char*>(d.index.data() + at), n);
        at += n;
    }
    return true;
}

int Width(const TwnWindow& w) {
    return w.right - w.left + 1;
}

// Ends the dialog from any stage: with no window opened or saved yet, both window branches are
// skipped. It resets `d`, so callers return at once and must not use the state afterwards.
void Finish(DialogState& d) {
    Runtime& rt = Rt();
    // The error is set aside and cleared while the cleanup runs, then put back, so the caller sees
    // what ended the dialog and not a result of closing it.
    const int error = rt.error;
    rt.error = 0;
    UnitClose(kDialogUnit);
    rt.io_status = 0;
    if (d.window_var != 0)
        CpCloseWindowVar(d.window_var);
    else if (!d.under.empty()) {
        TwnRestoreUnder(d.window, d.under.data());
        if (rt.out.window != nullptr) *rt.out.window = d.window;
    }
    CpShowPromptLine(CpPromptLineWindow(), 0);
    // Copied out first, because the reset of `d` below wipes them.
    const bool statement = d.statement;
    const std::int32_t last = d.last_word;
    d = DialogState();
    rt.error = error;
    rt.suspend_code = 0;
    // The view's lines passed through the line buffer: nothing of them is left.
    rt.line_length = 0;
    rt.line[0] = 0;
    if (statement) rt.statement_pointer = last;
}

// Declared early because the steps form a ring: index, chooser, topic, view and back to the index.
// If nothing suspends, the calls nest one round deeper for each topic viewed.
void ShowIndex(DialogState& d);

void ViewEnded(DialogState& d) {
    Runtime& rt = Rt();
    if (rt.error != 0 || d.start_topic != 0) return Finish(d);
    ShowIndex(d);
}

// Runs the topic's view (fresh when the suspend code is 0, else on the
// event word).
void View(DialogState& d, std::uint32_t source) {
    Runtime& rt = Rt();
    EntInteractionLoop(d.window, 0, static_cast<std::int32_t>(source), nullptr, {}, nullptr,
                       EntPickListItem);
    // The list is waiting for input. Its code is replaced by the dialog's so that the next event
    // comes to Resume, which puts the list's code back before it calls View again.
    if (rt.suspend_code == kSuspendList) {
        rt.suspend_code = kSuspendDialogTopic;
        return;
    }
    ViewEnded(d);
}

// The free part of the value area, where a topic's text is viewed from.
std::uint32_t TextSource() {
    // Nothing is reserved: values.used does not move. Resume works the place out afresh, so the
    // value area must not grow while a topic is on view, or the offset would no longer point at
    // the text.
    const WordArea& values = Rt().values;
    return values.Offset(values.used);
}

void ShowTopic(DialogState& d, int k) {
    Runtime& rt = Rt();
    if (k < 1 || k > static_cast<int>(d.labels.size())) {
        RtSetError(kErrDialogEntry);
        return Finish(d);
    }
    std::int32_t entry[3] = {};
    // Topic 1 has words 2 to 4 and topic 2 words 5 to 7. The first is the text's position, the
    // second its length in words.
    if (UnitReadWords(kDialogUnit, entry, 3, static_cast<std::uint32_t>(3 * k - 1)) != 0) {
        RtSetError(kErrDialogEntry);
        return Finish(d);
    }
    const WordArea& values = rt.values;
    const std::int64_t room = static_cast<std::int64_t>(values.capacity) - values.used;
    std::vector<std::uint8_t> text;
    // Shorter than the free room: a one-byte count takes two bytes more there.
    if (entry[1] <= 0 || entry[0] < 0 || entry[1] >= room ||
        !ReadBytes(static_cast<std::uint32_t>(entry[0]), entry[1], &text)) {
        RtSetError(kErrDialogText);
        return Finish(d);
    }
    std::size_t at = 0;
    const int lines = LineCount(text, &at);
    std::size_t end = at;
    if (lines < 0 || !SkipLines(text, lines, &end)) {
        RtSetError(kErrDialogText);
        return Finish(d);
    }
    // The list's block: a zero byte, the 16-bit count, the lines.
    std::vector<std::uint8_t> block = {0, static_cast<std::uint8_t>(lines & 255),
                                       static_cast<std::uint8_t>(lines >> 8)};
    // Copied up to `end`, so bytes that merely fill up the last word are left behind.
    block.insert(block.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                 text.begin() + static_cast<std::ptrdiff_t>(end));
    const std::uint32_t source = TextSource();
    // Ten words of text, 40 bytes with a one-byte count, become a block of up to 42; the test
    // above demanded at least 11 free words, or 44 bytes. An offset of 0 is taken as no room.
    std::uint8_t* into = source == 0 || block.size() > static_cast<std::size_t>(room) * 4
                             ? nullptr
                             : rt.arena.At(source, block.size());
    if (into == nullptr) {
        RtSetError(kErrDialogText);
        return Finish(d);
    }
    std::copy(block.begin(), block.end(), into);
    rt.suspend_code = 0;
    View(d, source);
}

// Runs for a new choice and again after a wait; the choice lives in the state, so it outlasts the
// wait. A choice of 0 or less leaves the dialog, and others are topic numbers from 1.
void Choose(DialogState& d) {
    Runtime& rt = Rt();
    EntChooseItem(d.layout, static_cast<int>(d.labels.size()), &d.choice, kChoosePlain, d.window,
                  nullptr);
    if (rt.suspend_code == kSuspendChooser) {
        rt.suspend_code = kSuspendDialogIndex;
        return;
    }
    CpShowPromptLine(CpPromptLineWindow(), 0);
    if (d.choice <= 0 || rt.error != 0) return Finish(d);
    ShowTopic(d, d.choice);
}

void ShowIndex(DialogState& d) {
    Runtime& rt = Rt();
    EntShowLines(d.window, std::span(d.index).subspan(d.title_at, d.title_end - d.title_at),
                 d.title_lines);
    // A window 80 wide gives columns of (80 - 4) / 3 = 25, so the fifth label goes on the second
    // row, 2 + 25 = 27 cells from the left edge. The layout handed to the chooser must describe
    // the same grid as the loop below draws.
    const int width = std::max((Width(d.window) - 4) / kColumnsOfLabels, 1);
    d.layout = {0, kLabelIndent, static_cast<std::uint8_t>(std::min(d.title_lines, 255)),
                static_cast<std::uint8_t>(std::min(width, 255)), kColumnsOfLabels};
    for (std::size_t i = 0; i < d.labels.size(); ++i) {
        const int row = d.window.top + d.title_lines + static_cast<int>(i) / kColumnsOfLabels;
        if (row > d.window.bottom) break;
        const int column =
            d.window.left + kLabelIndent + static_cast<int>(i) % kColumnsOfLabels * width;
        // Cut one short of the column's width to keep a gap before the next label, and at the
        // window's right edge.
        const int n = std::min(
            {static_cast<int>(d.labels[i].size()), width - 1, d.window.right - column + 1});
        if (n > 0) TwnPutText(d.labels[i].data(), n, d.window.attribute, column, row);
    }
    CpShowPromptLine(CpPromptLineWindow(), kPromptIndex);
    d.choice = 0;
    rt.suspend_code = 0;
    Choose(d);
}

// The dialog of the name in the line buffer from its start.
void Start(DialogState& d, int topic) {
    Runtime& rt = Rt();
    // Taken before the line buffer is cleared for the dialog's own use.
    const std::string name(rt.line,
                           static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    rt.line_length = 0;
    rt.line[0] = 0;
    d.active = true;
    d.start_topic = std::max(topic, 0);
    if (UnitOpenBlock(kDialogUnit, name.c_str()) != 0) {
        RtSetError(kErrDialogOpen);
        return Finish(d);
    }
    std::int32_t header[2] = {};
    if (UnitReadWords(kDialogUnit, header, 2, 0) != 0) {
        RtSetError(kErrDialogHeader);
        return Finish(d);
    }
    // The index is kept in its own vector; the code buffer's free room serves here as the limit on
    // its size, tested before anything is read.
    const std::int64_t room = static_cast<std::int64_t>(rt.code.capacity) - rt.emit_index;
    if (header[1] <= 0 || header[0] < 0 || header[1] >= room ||
        !ReadBytes(static_cast<std::uint32_t>(header[0]), header[1], &d.index) || !ParseIndex(d)) {
        RtSetError(kErrDialogIndex);
        return Finish(d);
    }
    const std::int32_t window_var = rt.vm.window_words[0];
    // From 10 up, the word names a window variable, which is opened for the dialog. Otherwise the
    // dialog uses the current output window and saves the cells under it. Finish tells the two
    // cases apart by window_var.
    if (window_var >= 10) {
        d.window_var = static_cast<std::uint32_t>(window_var);
        // These three words, 12 bytes, must be enough to fill a TwnWindow.
        std::int32_t rectangle[3] = {};
        CpOpenWindowVar(d.window_var, rectangle);
        std::memcpy(&d.window, rectangle, sizeof d.window);
    } else if (rt.out.window != nullptr) {
        d.window = *rt.out.window;
        d.under.assign(TwnSaveAreaBytes(d.window), 0);
        TwnSaveUnder(d.window, d.under.data());
    }
    if (d.start_topic != 0) return ShowTopic(d, d.start_topic);
    ShowIndex(d);
}

// Goes on after a wait of code 24 (the chooser) or 30 (the view).
void Resume(DialogState& d, int code) {
    // Gives the chooser or the list its own suspend code back, so that it goes on with the waiting
    // event instead of starting afresh. With no dialog active, the code is just cleared.
    Runtime& rt = Rt();
    if (!d.active) {
        rt.suspend_code = 0;
        return;
    }
    if (code == kSuspendDialogIndex) {
        rt.suspend_code = kSuspendChooser;
        return Choose(d);
    }
    rt.suspend_code = kSuspendList;
    View(d, TextSource());
}

}  // namespace
}  // namespace dialog_run

void DialogRun(int topic) {
    using namespace dialog_run;
    Runtime& rt = Rt();
    DialogState& d = D();
    const int code = rt.suspend_code;
    if (code == kSuspendDialogIndex || code == kSuspendDialogTopic) return Resume(d, code);
    d = DialogState();
    rt.line_length = 0;
    // Start takes the name from the line buffer, so the HELP request's name is put there, cut to
    // kLineBytes.
    const std::string& name = Js().help_name;
    const int n = static_cast<int>(std::min<std::size_t>(name.size(), kLineBytes));
    std::copy(name.begin(), name.begin() + n, rt.line);
    rt.line_length = n;
    Start(d, topic);
}

void JobDialog(int /*argument*/) {
    using namespace dialog_run;
    Runtime& rt = Rt();
    DialogState& d = D();
    const int code = rt.suspend_code;
    if (code == kSuspendDialogStatementIndex || code == kSuspendDialogStatementTopic) {
        Resume(d, code == kSuspendDialogStatementIndex ? kSuspendDialogIndex : kSuspendDialogTopic);
    } else {
        d = DialogState();
        const std::int32_t start = Js().statement_start;
        const std::int32_t option = StmtWord(start + 1);
        const std::int32_t n = StmtWord(start + 2);
        if (rt.error != 0 || n < 0) return RtSetError(kErrBadAddress);
        const std::int32_t after = start + 2 + TextOperandWords(n);
        const int topic = option == kNoTopicOption ? 0 : StmtWord(after);
        d.statement = true;
        // The statement's last word is the starting topic when there is one, else the end of the
        // text operand. It is kept in the state because Finish may run much later, after several
        // waits.
        d.last_word = option == kNoTopicOption ? after - 1 : after;
        rt.statement_pointer = d.last_word;
        rt.line_length = 0;
        if (!StmtAppendText(start + 2)) {
            d = DialogState();
            return;
        }
        Start(d, topic);
    }
    // The shared steps know just codes 24 and 30. Under a statement they become 25 and 31 here, so
    // that the wait comes back to JobDialog, which turns them back for Resume.
    if (rt.suspend_code == kSuspendDialogIndex) rt.suspend_code = kSuspendDialogStatementIndex;
    if (rt.suspend_code == kSuspendDialogTopic) rt.suspend_code = kSuspendDialogStatementTopic;
}
