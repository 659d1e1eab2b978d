// Runs one search with the search worker, as the application does: a window
// of this program is the worker's client, the worker is started with that
// window on its command line, and its notifications are shown as they come.
// At the end the documents of the result database are listed by final
// score, with the five methods' scores and their titles.
//
//   search_client [--jsonl] [--worker PROGRAM] SPECIFICATION
//
// Exit status: 0 when the worker ended normally (termination code 1); 1 when
// it could not run the search (its termination code is named); 2 for a bad
// command line, a missing or damaged specification or result database; 130
// when interrupted (Ctrl-C), after ending the worker.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "host/display/windows.h"
#include "host/files/status_texts.h"
#include "host/files/terminal.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/wait.h"
#include "search/bridge/code_meanings.h"
#include "search/bridge/result_reader.h"
#include "search/bridge/status_library.h"
#include "search/bridge/worker_control.h"
#include "search/spec/spc_file.h"
#include "search/spec/user_spec.h"
#include "tools/json_text.h"

namespace {

// The worker's notifications (WM_APP + 1001 .. 1017) by name.
constexpr const char* kNotices[] = {
    "WORKER_WINDOW", "SEARCH_STARTING",  "JOB_COMPLETE", "TERMINATING",
    "REQUEST_SENT",  "RESULTS_RECEIVED", "RESULT_URL",   "ADDITIONAL_PAGES",
    "QUERY_RETRY",   "QUERY_CANCELLED",  "QUERY_DONE",   "PAGE_STATUS",
    "PAGE_SIZE",     "PAGE_HTTP_STATUS", "FILTERED_URL", "FINAL_RESULT",
    "DUPLICATE_URL",
};
// ClientProc keeps just the messages from kFirstNotice to kLastNotice, so subtracting kFirstNotice
// from a stored message gives an index of 0 to 16, within the 17 names of kNotices. A notice added
// at the end needs its name there and a higher kLastNotice.
constexpr UINT kFirstNotice = WM_APP + 1001;
constexpr UINT kLastNotice = WM_APP + 1017;
// 1002, 1008 and 1009 have no constant here; they are still stored, named in the JSON output
// through kNotices, and fall to the default case in Progress::Take.
enum Notice : UINT {
    kWorkerWindow = WM_APP + 1001,
    kJobComplete = WM_APP + 1003,
    kTerminating = WM_APP + 1004,
    kRequestSent = WM_APP + 1005,
    kResultsReceived = WM_APP + 1006,
    kResultUrl = WM_APP + 1007,
    kQueryCancelled = WM_APP + 1010,
    kQueryDone = WM_APP + 1011,
    kPageStatus = WM_APP + 1012,
    kPageSize = WM_APP + 1013,
    kPageHttpStatus = WM_APP + 1014,
    kFilteredUrl = WM_APP + 1015,
    kFinalResult = WM_APP + 1016,
    kDuplicateUrl = WM_APP + 1017,
};

// Indexed by the wParam of TERMINATING, which main checks to be 1 to 8 first. Entry 0 is a filler,
// because main uses 0 for "no termination notice yet".
const char* const kTermination[] = {
    "",
    "normal end",
    "the worker's window could not be made",
    "the communications system could not start (MaxConnections 0 or missing?)",
    "the worker's threads could not start",
    "the user specification could not be read",
    "another worker is running",
    "the result database could not be opened",
    "the Executive could not start",
};

// Indexed by the wParam of JOB_COMPLETE, 0 to 7. For a reason with an empty text (1, 2 and 5) main
// prints no sentence.
const char* const kEndReason[] = {"the engines had nothing more",
                                  "",
                                  "",
                                  "the time limit ran out",
                                  "the result database is full (documents)",
                                  "",
                                  "there was no query to send",
                                  "the result database is full (size)"};

// Hands the given status back so that main can return it directly: 0 with standard output for
// --help, 2 with standard error for a bad command line.
int Usage(std::FILE* out, int status) {
    std::fprintf(
        out,
        "usage: search_client [--jsonl] [--worker PROGRAM] SPECIFICATION\n"
        "\n"
        "Runs the search that SPECIFICATION (a .spc file) describes with the search\n"
        "worker and a window of this program as its client, shows its progress as\n"
        "the worker's notifications arrive, then lists the documents of the result\n"
        "database (SPECIFICATION with the extension .vtd, made beforehand with\n"
        "vtd_create) by final score, with the five methods' scores and their titles.\n"
        "\n"
        "  --jsonl           print every notification as a JSON line\n"
        "                    {\"msg\": n, \"wparam\": w, \"lparam\": l} (with \"name\", and\n"
        "                    \"text\" for those that name a status or result text)\n"
        "                    and nothing else\n"
        "  --worker PROGRAM  the worker to run (default: trawlix, beside this\n"
        "                    program or on PATH)\n"
        "  --help            this text\n"
        "\n"
        "On a terminal one line keeps the count: queries done of those asked, result\n"
        "URLs found, pages fetched and failed, documents kept and rejected. Ctrl-C\n"
        "ends the worker and then the client.\n"
        "\n"
        "Exit status: 0 after a normal end, 1 when the worker could not run the\n"
        "search, 2 for a bad command line or a missing or damaged file, 130 when\n"
        "interrupted.\n");
    return status;
}

// Everything the window receives, for the loop to read.
std::vector<MSG> g_received;

// Set by Ctrl-C; the loop ends the worker.
volatile std::sig_atomic_t g_interrupted = 0;

// Sets the flag and no more, since printing or ending a process is not allowed in a signal
// handler; main's loop does both through Interrupted.
extern "C" void OnInterrupt(int) {
    g_interrupted = 1;
}

// The progress line never wraps on a terminal of 80 columns, so that each
// one overwrites the last.
constexpr std::size_t kProgressColumns = 79;

// Runs while main dispatches messages and just stores each notice; main handles them once the
// queue is empty, so no text is looked up or printed inside the window procedure.
LRESULT ClientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg < kFirstNotice || msg > kLastNotice) return DefWindowProc(hwnd, msg, wParam, lParam);
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    g_received.push_back(m);
    return 0;
}

// What the search has done so far, and how it is shown.
class Progress {
  public:
    Progress(bool terminal, std::vector<std::string> engines)
        : terminal_(terminal), engines_(std::move(engines)) {}

    // Counts one notice and redraws the progress. The meaning of wParam depends on the message: an
    // engine's number, the number of a status or result text, or a URL's number. An empty line
    // still reaches Show, which then refreshes the counts on a terminal and prints nothing
    // elsewhere.
    void Take(const MSG& m) {
        const auto w = static_cast<std::uint32_t>(m.wParam);
        const auto l = static_cast<std::int32_t>(m.lParam);
        std::string line;
        switch (m.message) {
            case kRequestSent:
                // A set, so an engine asked again for the same query counts once: (2, 1) sent
                // twice leaves the size at 1.
                asked_.insert({w, l});
                line = "asking " + Engine(w) + " (query " + std::to_string(l) + ")";
                break;
            case kQueryDone:
            case kQueryCancelled:
                // A query given up counts as done too, as no answer to it is awaited any longer.
                ++queries_done_;
                line = Engine(w) + " (query " + std::to_string(l) + ") " +
                       (m.message == kQueryDone ? "done" : "given up");
                break;
            case kResultUrl:
                // Tested before the assignment below, whose operator[] would insert the number and
                // make it look known. A number reported again replaces its text but does not raise
                // the count.
                if (urls_.count(l) == 0) ++found_;
                urls_[l] = results::StatusText(static_cast<std::uint32_t>(m.wParam));
                break;
            case kPageStatus:
                // Page statuses other than 4 and 5 change no count. Here wParam is the URL's
                // number, which Url turns into the text kept from RESULT_URL.
                if (l == 4) ++fetched_;
                if (l == 5) {
                    ++failed_;
                    line = "could not fetch " + Url(static_cast<std::int32_t>(w));
                }
                break;
            case kPageSize:
            case kPageHttpStatus:
                ++rejected_;
                line = "rejected " + Url(static_cast<std::int32_t>(w)) +
                       (m.message == kPageSize ? " (size " : " (HTTP status ") + std::to_string(l) +
                       ")";
                break;
            case kFinalResult:
                // Below 2 there is no verdict to show. Scored also raises scored_ or rejected_, so
                // it must be called once per notice.
                if (l >= 2) line = Scored(m.wParam, l);
                break;
            default:
                break;
        }
        Show(line);
    }

    void Finish() {
        // The progress line has no line end of its own; without this one, the next output would
        // start in the middle of it.
        if (terminal_ && shown_) std::printf("\n");
        std::fflush(stdout);
    }

  private:
    std::string Engine(std::uint32_t number) const {
        // Engine numbers start at 1: with three names, 3 gives engines_[2], while 0 or 4 gives
        // "engine 0" or "engine 4".
        return number >= 1 && number <= engines_.size() ? engines_[number - 1]
                                                        : "engine " + std::to_string(number);
    }
    std::string Url(std::int32_t number) const {
        const auto found = urls_.find(number);
        return found != urls_.end() ? found->second : "URL #" + std::to_string(number);
    }

    // A verdict line "<verdict>\t<length>\t<title>\t<url number> ".
    std::string Scored(WPARAM record, std::int32_t notice) {
        const std::string text = results::ResultText(static_cast<std::uint32_t>(record));
        // Searched from the end, so that a tab inside the title does no harm. In "850\t1200\tSome
        // title\t17 " the last tab gives URL number 17, atoi stopping at the blank, and the atoi
        // from the start gives 850, stopping at the first tab. Without a tab the URL number is 0.
        const std::size_t last_tab = text.rfind('\t');
        const std::int32_t number =
            last_tab == std::string::npos ? 0 : std::atoi(text.c_str() + last_tab + 1);
        const int verdict = std::atoi(text.c_str());
        // With notice 2 the verdict is the score itself; with a higher one it is a code for the
        // reason of the rejection, put into words below.
        if (notice == 2) {
            ++scored_;
            return "scored " + std::to_string(verdict) + "  " + Url(number);
        }
        ++rejected_;
        return Url(number) + ": " + search::MicroSearchVerdictMeaning(verdict);
    }

    // On a terminal just the counts are drawn, over the previous line, and the event is dropped;
    // elsewhere just the events are written, one to a line.
    void Show(const std::string& event) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "queries %d/%zu  URLs %d  fetched %d, %d failed  kept %d, %d rejected",
                      queries_done_, asked_.size(), found_, fetched_, failed_, scored_, rejected_);
        std::string summary = line;
        if (summary.size() > kProgressColumns) summary.resize(kProgressColumns);
        if (terminal_) {
            // Padded to the length of the line before, so that a shorter one leaves no remains:
            // after 70 characters, a line of 68 gets two blanks. The carriage return goes back to
            // the first column without starting a new line.
            std::printf("\r%-*s", static_cast<int>(std::max(width_, summary.size())),
                        summary.c_str());
            width_ = summary.size();
            shown_ = true;
        } else if (!event.empty()) {
            std::printf("%s\n", event.c_str());
        }
        // The terminal line has no line end that would push it out of the buffer, and a pipe's
        // reader should see events as they happen.
        std::fflush(stdout);
    }

    bool terminal_;
    std::vector<std::string> engines_;  // by Engine List entry
    bool shown_ = false;
    std::size_t width_ = 0;
    // Engine number and query number of the requests sent.
    std::set<std::pair<std::uint32_t, std::int32_t>> asked_;
    // Result URLs by their number; later notices about a page carry just that number.
    std::map<std::int32_t, std::string> urls_;
    int queries_done_ = 0, found_ = 0;
    int fetched_ = 0, failed_ = 0, rejected_ = 0, scored_ = 0;
};

// Needs a message within the notice range, as ClientProc stores them, because it indexes kNotices
// unchecked. lParam is printed signed, wParam unsigned. The names are plain ASCII and need no
// escaping; the texts looked up go through JsonString.
void PrintJsonl(const MSG& m) {
    const auto w = static_cast<std::uint32_t>(m.wParam);
    const auto l = static_cast<std::int32_t>(m.lParam);
    std::string line = "{\"msg\": " + std::to_string(m.message) +
                       ", \"wparam\": " + std::to_string(w) + ", \"lparam\": " + std::to_string(l) +
                       ", \"name\": \"" + kNotices[m.message - kFirstNotice] + "\"";
    if (m.message == kResultUrl || m.message == kFilteredUrl) {
        line +=
            ", \"text\": " + JsonString(results::StatusText(static_cast<std::uint32_t>(m.wParam)));
    } else if (m.message == kFinalResult) {
        line +=
            ", \"text\": " + JsonString(results::ResultText(static_cast<std::uint32_t>(m.wParam)));
    }
    std::printf("%s}\n", line.c_str());
    std::fflush(stdout);
}

// After Ctrl-C: ends the worker and says so.
int Interrupted(PROCESS_INFORMATION& pi, Progress* progress) {
    // First, so that the message below starts on a line of its own; progress is null in JSON mode,
    // where no line was drawn.
    if (progress != nullptr) progress->Finish();
    // The result is TRUE or an error code. ERROR_ACCESS_DENIED is what Windows reports for a
    // process that has already ended, hence its separate message.
    const int ended = search::TerminateWorker(pi.hProcess);
    if (ended == TRUE) {
        std::fprintf(stderr, "search_client: interrupted; the worker (process %u) was ended\n",
                     static_cast<unsigned>(pi.dwProcessId));
    } else if (ended == static_cast<int>(ERROR_ACCESS_DENIED)) {
        std::fprintf(stderr, "search_client: interrupted; the worker (process %u) had ended\n",
                     static_cast<unsigned>(pi.dwProcessId));
    } else {
        std::fprintf(stderr,
                     "search_client: interrupted; the worker (process %u) could not be ended "
                     "(error %d)\n",
                     static_cast<unsigned>(pi.dwProcessId), ended);
    }
    // main returns straight after this call and does not reach its own CloseHandle calls.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // 128 plus 2, the number of SIGINT, as shells report an interrupted program.
    return 130;
}

// The Engine List's names, entry 1 first.
std::vector<std::string> EngineNames(search::UserSpec* spec) {
    // The names are copied into strings, so they outlive the specification, which main frees right
    // after. Without a list the result is empty, and Progress falls back to "engine N".
    std::vector<std::string> names;
    KeySet* list = search::UserSpecGetEngineList(spec);
    for (std::uint32_t n = 1; list != nullptr && list->list != nullptr && n <= KeySetCount(list);
         ++n)
        names.push_back(KeySetKeyText(list, n));
    return names;
}

// The documents by final score (best first), their methods and titles.
int PrintResults(const std::string& spec, std::uint32_t queries) {
    results::ResultReader db;
    std::string error;
    if (!db.Open(spec, &error)) {
        std::fprintf(stderr, "search_client: %s\n", error.c_str());
        return 2;
    }
    struct Row {
        std::uint32_t doc;
        std::int32_t final_score;
        // methods[m] comes from kMethodArrays[m], so the column headings printed below must keep
        // that array's order.
        std::int32_t methods[5];
    };
    std::vector<Row> rows;
    for (std::uint32_t d = 1; d <= db.Documents(); ++d) {
        // Starts from zeros: a document whose "finalscore" row cannot be read or is empty is still
        // listed, with a final score of 0.
        Row r{d, 0, {}};
        std::vector<std::int32_t> cells;
        if (db.Row("finalscore", d, &cells) && !cells.empty()) r.final_score = cells[0];
        for (int m = 0; m < 5; ++m)
            r.methods[m] = db.Row(results::kMethodArrays[m], d, &cells)
                               ? results::MethodScore(cells, std::max<std::uint32_t>(queries, 1))
                               : 0;
        rows.push_back(r);
    }
    // Stable, so documents with equal scores stay in the order of their numbers.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.final_score > b.final_score; });
    std::printf("\n%zu document%s in the result database:\n\n", rows.size(),
                rows.size() == 1 ? "" : "s");
    std::printf(" final  mebir   ebir   bool    vsm  fuzzy  title\n");
    for (const Row& r : rows) {
        std::printf("%6d %6d %6d %6d %6d %6d  %s\n", r.final_score, r.methods[0], r.methods[1],
                    r.methods[2], r.methods[3], r.methods[4], db.Text("urltitle", r.doc).c_str());
        // 43 blanks put the URL under the title: six columns of 6, five blanks between them and
        // two after.
        std::printf("%43s%s\n", "", db.Url(r.doc).c_str());
    }
    return 0;
}

}  // namespace

// Checks the arguments, the specification and the database before anything is started, then makes
// the window, starts the worker, handles its notices until it ends, and lists the results.
int main(int argc, char** argv) {
    bool jsonl = false;
    std::string worker = "trawlix";
    std::string spec_name;
    // A --worker at the end with no program after it, a second specification, an empty argument
    // and an unknown option all fall to the last branch and give the usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(stdout, 0);
        if (arg == "--jsonl") {
            jsonl = true;
        } else if (arg == "--worker" && i + 1 < argc) {
            worker = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && spec_name.empty()) {
            spec_name = arg;
        } else {
            return Usage(stderr, 2);
        }
    }
    if (spec_name.empty()) return Usage(stderr, 2);
    if (const char* why = search::WorkerSpecNameProblem(spec_name.c_str())) {
        std::fprintf(stderr, "search_client: %s cannot be handed to the worker: %s\n",
                     spec_name.c_str(), why);
        return 2;
    }

    // The files first, with what is wrong with them.
    search::UserSpec* spec = search::LoadUserSpecifications(spec_name.c_str());
    if (spec == nullptr) {
        std::fprintf(stderr, "search_client: %s\n", search::LastSpecFileError().Text().c_str());
        return 2;
    }
    // Taken before the specification is freed; PrintResults needs the count to work out the method
    // scores.
    const std::uint32_t queries = results::QueryCount(spec);
    std::vector<std::string> engines = EngineNames(spec);
    search::UserSpecFree(spec);
    {
        // Opened as a test. The block ends the reader's life before the worker is started on the
        // same database.
        results::ResultReader db;
        std::string error;
        if (!db.Open(spec_name, &error)) {
            std::fprintf(stderr, "search_client: %s (make it with vtd_create)\n", error.c_str());
            return 2;
        }
    }

    InstallCrossProcessHost();
    WNDCLASS wc{};
    wc.lpfnWndProc = &ClientProc;
    wc.lpszClassName = "SEARCH_CLIENT";
    const HWND window = RegisterClass(&wc) != 0 ? CreateWindow("SEARCH_CLIENT", "search client", 0,
                                                               0, 0, 10, 10, 0, 0, 0, nullptr)
                                                : 0;
    if (window == 0) {
        std::fprintf(stderr, "search_client: cannot make the client window\n");
        return 1;
    }
    LoadStatusLibrary();
    // The program is quoted so that a path with blanks stays one argument. The window must exist
    // by now, since its handle, in decimal, is the last argument.
    std::string line = "\"" + worker + "\"  " + search::WorkerSpecArgument(spec_name.c_str()) +
                       "  " + std::to_string(window);
    // Set before the worker exists: a Ctrl-C while it starts is remembered for the loop, instead
    // of ending this program and leaving the worker running.
    std::signal(SIGINT, OnInterrupt);
    PROCESS_INFORMATION pi{};
    // With no application name given, the program is found from the first, quoted part of the
    // command line.
    if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                       &pi)) {
        std::fprintf(stderr, "search_client: cannot start the worker %s\n", worker.c_str());
        return 1;
    }

    Progress progress(!jsonl && StandardOutputIsTerminal(), std::move(engines));
    int termination = 0;
    // -1 lies outside kEndReason, so no reason is printed when JOB_COMPLETE never came.
    int end_reason = -1;
    bool ended = false;
    while (termination == 0) {
        MSG msg;
        // Emptied completely, because the wait below wakes for new input, not for messages already
        // seen and left in the queue.
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        for (const MSG& m : g_received) {
            if (jsonl) {
                PrintJsonl(m);
            } else {
                progress.Take(m);
            }
            if (m.message == kJobComplete) end_reason = static_cast<int>(m.wParam);
            // The loop over the batch goes on, so notices stored after this one are still shown.
            if (m.message == kTerminating) termination = static_cast<int>(m.wParam);
        }
        // Without this the next pass would show and count the same notices again.
        g_received.clear();
        if (termination != 0) break;
        // Set by the wait in the pass before, so the worker's last messages have been handled by
        // now. termination is still 0, which is reported below as an end without a reason.
        if (ended) break;
        // Looked at after the termination code: once the worker has announced its end, a Ctrl-C no
        // longer changes the outcome to 130.
        if (g_interrupted != 0) return Interrupted(pi, jsonl ? nullptr : &progress);
        // The worker's end is noticed even when it could not say so; an
        // interrupt within a tenth of a second.
        const HANDLE process = pi.hProcess;
        // WAIT_OBJECT_0 stands for the process. New messages or the end of the 100 ms just start
        // another pass; the time limit is there because the interrupt flag does not wake the wait.
        if (MsgWaitForMultipleObjects(1, &process, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0)
            ended = true;  // one more pass for what it posted before it ended
    }
    // TERMINATING arrives while the worker may still be running; waiting for the process means it
    // no longer has the database open when PrintResults reads it.
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (!jsonl) progress.Finish();
    // Code 1 is the one normal end. 7, for example, prints "termination code 7: the result
    // database could not be opened"; a code outside 1 to 8 must not index kTermination.
    if (termination != 1) {
        std::fprintf(stderr, "search_client: the worker ended with termination code %d%s%s\n",
                     termination,
                     termination >= 1 && termination <= 8 ? ": " : " (it ended without saying why)",
                     termination >= 1 && termination <= 8 ? kTermination[termination] : "");
        return 1;
    }
    // JSON mode promises notices and nothing else, so neither the reason nor the listing is
    // printed.
    if (jsonl) return 0;
    if (end_reason >= 0 && end_reason <= 7 && kEndReason[end_reason][0] != '\0') {
        std::printf("The search ended: %s.\n", kEndReason[end_reason]);
    }
    return PrintResults(spec_name, queries);
}
