#include "search/spec/engine_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "foundation/net/http_client.h"
#include "foundation/net/url_parser.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/tree_store.h"
#include "foundation/support/file_helpers.h"
#include "host/files/file_replace.h"
#include "host/files/path_map.h"
#include "search/html/form_scanner.h"
#include "search/spec/engine_defs.h"
#include "search/spec/engine_query.h"
#include "search/spec/settings.h"
#include "search/spec/spc_file.h"
#include "search/spec/user_spec.h"

namespace search {

namespace {

constexpr const char* kDefsFile = kStoredEngineFile;
constexpr const char* kDefsBackup = "engine2.dbk";
constexpr const char* kGroupFile = "engine.gdb";
constexpr const char* kGroupBackup = "engine.gbk";
// The definitions being replaced, kept until the group file is in place too.
constexpr const char* kDefsOld = "engine2.dat.old";

// Seconds a fetch waits when the user specification names no time-out.
constexpr int kDefaultTimeout = 30;

// The response from its first '<' (the markup) into *text; false when it
// holds none.
bool MarkupOf(const char* page, int size, std::string_view* text) {
    const char* start = nullptr;
    int remaining = 0;
    if (SkipToMarkup(page, &start, size, &remaining) != 0) return false;
    *text = std::string_view(start, static_cast<std::size_t>(remaining));
    return true;
}

// Reads the group file at path into spec, as LoadEngineGroups does; the
// fault is recorded for the file named name. 0 or kUpdateGroupFile.
int ReadEngineGroups(UserSpec* spec, const char* path, const char* name) {
    if (!spec || !spec->root || !path) return kUpdateGroupFile;
    TreeFree(&spec->engine_group_tree);
    // The specification's store is in memory: nothing outlives it, so nothing can be lost.
    if (spec->engine_list) (void)KeySetClose(spec->engine_list, nullptr);
    if (spec->engine_group_names) (void)KeySetClose(spec->engine_group_names, nullptr);
    spec->engine_list = KeySetCreate(spec->root, 1, 0, kSpecValueSize);
    spec->engine_group_names = KeySetCreate(spec->root, 1, 0, kSpecNoValue);
    if (!spec->engine_list || !spec->engine_group_names) return kUpdateGroupFile;
    spec->engine_group_tree = TreeCreate(spec->root, spec->engine_group_names, spec->engine_list);
    if (!spec->engine_group_tree) return kUpdateGroupFile;
    const FilePtr file(std::fopen(LocalPath(path).c_str(), "r"));
    if (!file) {
        SpecRefuse(SpecFault::kCannotOpen, 0);
        NoteSpecFileError(name, nullptr);
        return kUpdateGroupFile;
    }
    std::FILE* f = file.get();
    const bool ok = ReadSpecSection(f, "[Engine List]",
                                    [&](int* line) {
                                        return ReadKeyValueSection(f, spec->engine_list, line);
                                    }) &&
                    ReadSpecSection(f, "[Engine Groups]", [&](int* line) {
                        return ReadGroupSection(f, spec->engine_group_tree,
                                                spec->engine_group_names, spec->engine_list, line);
                    });
    if (ok) return 0;
    NoteSpecFileError(name, nullptr);
    return kUpdateGroupFile;
}

// Reads the downloaded definitions and groups (the temporary files beside
// their targets) into a scratch user specification, so that a damaged
// download is refused before any file is replaced. 0 or the update code.
int CheckDownload(const std::string& defs, const std::string& groups, bool with_groups) {
    const UserSpecPtr scratch(UserSpecNew(nullptr));
    if (!scratch) return kUpdateNoMarkup;
    {
        const FilePtr f(std::fopen(defs.c_str(), "r"));
        if (!f) return kUpdateNoEngineFile;
        if (ReadEngineDefinitions(f.get(), scratch->engine_records, scratch->engine_names,
                                  scratch->root, 0) != 0) {
            NoteSpecFileError(kDefsFile, nullptr);
            return kUpdateUnreadable;
        }
    }
    if (with_groups && ReadEngineGroups(scratch.get(), groups.c_str(), kGroupFile) != 0)
        return kUpdateGroupFile;
    return kUpdateOk;
}

// Starts the replacement of path with text: written and flushed, so that it
// can be read back before it is put in place. false when it cannot be.
bool Stage(FileReplacement* out, const char* path, std::string_view text) {
    if (!out->Begin(path)) return false;
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out->Stream());
    return std::fflush(out->Stream()) == 0 && !std::ferror(out->Stream());
}

// Replaces the user specification's engine records and names by empty ones. false when
// they cannot be made.
bool RenewEngineSets(UserSpec* spec) {
    UserSpecCloseEngineSets(spec);
    spec->engine_records = RecTableCreate(spec->root, kEngineRecordSize);
    spec->engine_names = KeySetCreate(spec->root, 1, 0, kSpecNoValue);
    return spec->engine_records && spec->engine_names;
}

// Puts the checked downloads in place, both or neither: new definitions
// beside the old groups would name engines the groups do not know. Makes
// the first update's backups, and takes back those it made when the
// replacement fails. 0 or kUpdateCannotWrite.
int InstallDownloads(FileReplacement* defs, FileReplacement* groups, bool with_groups) {
    const bool defs_backup = SysCopyFile(kDefsFile, kDefsBackup, 1) != 0;
    const bool group_backup = with_groups && SysCopyFile(kGroupFile, kGroupBackup, 1) != 0;
    std::error_code error;
    const bool had_defs = std::filesystem::exists(LocalPath(kDefsFile), error);
    bool keep_old = false;
    int result = kUpdateOk;
    if (error || (with_groups && had_defs && SysCopyFile(kDefsFile, kDefsOld, 0) == 0) ||
        !defs->Commit()) {
        result = kUpdateCannotWrite;
    } else if (with_groups && !groups->Commit()) {
        result = kUpdateCannotWrite;
        const std::string defs_path = LocalPath(kDefsFile);
        const bool restored = had_defs
                                  ? std::rename(LocalPath(kDefsOld).c_str(), defs_path.c_str()) == 0
                                  : std::remove(defs_path.c_str()) == 0;
        // Should the old definitions not go back, their copy is all that is left.
        keep_old = !restored;
    }
    if (!keep_old) std::remove(LocalPath(kDefsOld).c_str());
    if (result != kUpdateOk && !keep_old) {
        if (defs_backup) std::remove(LocalPath(kDefsBackup).c_str());
        if (group_backup) std::remove(LocalPath(kGroupBackup).c_str());
    }
    return result;
}

}  // namespace

int FetchUpdatePage(const char* url, char** page, int* size) {
    if (!page || !size) return -1;
    *page = nullptr;
    *size = 0;
    if (!url || !*url) return HTTP_BAD_URL;
    HttpRequest request;
    request.url = url;
    request.proxy = "";
    // GET always: a HEAD answer has no body to install.
    request.method = 0;
    request.if_modified_since = -1;
    request.accept = "text/*";
    request.accept_language = "en";
    request.user_agent = "Veso Trun/2.00";
    HttpSettings settings;
    int timeout = GetNetworkTimeoutSetting();
    if (timeout < 1) timeout = kDefaultTimeout;
    settings.recv_timeout = timeout;
    settings.send_timeout = timeout;
    settings.recv_buffer = 32768;
    settings.send_buffer = 2048;
    settings.retries = 1;
    char* raw = nullptr;
    int length = 0;
    const int r = ReqWebPageEx(request, settings, &raw, &length);
    PageText text(raw);
    if (r != HTTP_PAGE_READ) return r;
    // An error page of the server is no definition page.
    const int status = HttpStatusCode(text.get());
    if (status < 200 || status > 299) return status > 0 ? status : HTTP_READ_FAILED;
    *page = text.release();
    *size = length > 0 ? length - 1 : 0;
    return 0;
}

int FetchUpdatePage(const char* url, PageText* page, int* size) {
    if (!page) return -1;
    char* text = nullptr;
    const int r = FetchUpdatePage(url, &text, size);
    page->reset(text);
    return r;
}

int LoadEngineGroups(UserSpec* spec, const char* path) {
    ClearSpecFileError();
    const int r = ReadEngineGroups(spec, path, path);
    if (r != 0) {
        NoteSpecFileError(path ? path : "", nullptr);
        LogSpecFileError("LoadEngineGroups");
    }
    return r;
}

int RegisterLoadedEngines(UserSpec* spec) {
    if (!spec || !spec->engine_records || !spec->engine_names) return kUpdateNotRegistered;
    EngineRecord rec;
    const std::uint32_t count = spec->engine_records->count;
    for (std::uint32_t n = 1; n <= count; ++n) {
        const std::string name = KeySetKeyText(spec->engine_names, n);
        if (name.empty()) continue;
        if (!EngineRecordRead(spec->engine_records, n, &rec)) return kUpdateNotRegistered;
        // An engine without a query template, or one whose template names
        // no host, cannot be asked: it stays out of the Engine List rather
        // than stop the others (the files are in place by now).
        char host[260];
        if (!rec.action[0] || UrlHost(rec.action, host, sizeof host) != kUrlParsed || !host[0])
            continue;
        const std::vector<std::string> categories =
            EngineListEntries(spec->root, rec.lists[kListCategory]);
        const char* category = categories.empty() ? nullptr : categories.front().c_str();
        // A name the user specification file cannot hold as an Engine List key
        // or group member would make every later save fail.
        if (!SpecMemberFits(name)) continue;
        // The record's own name: the one that numbers it.
        if (AddEngineToSpec(spec, rec.action, 0, 0, category, name.c_str(), nullptr, 0, 0) != 0)
            return kUpdateNotRegistered;
    }
    return 0;
}

int UpdateEngineDefinitions(const char* url, UserSpec* spec, int with_groups) {
    if (!url || !*url || !spec) return kUpdateNoArguments;
    PageText page;
    int size = 0;
    if (FetchUpdatePage(url, &page, &size) != 0) return kUpdateNotFetched;
    std::string_view defs;
    if (!MarkupOf(page.get(), size, &defs)) return kUpdateNoMarkup;
    PageText group_page;
    std::string_view groups;
    if (with_groups) {
        const std::string u = url;
        const std::size_t html = u.find(".html");
        if (html == std::string::npos) return kUpdateNoGroupPage;
        const std::string group_url = u.substr(0, html) + "gdb.html";
        int group_size = 0;
        if (FetchUpdatePage(group_url.c_str(), &group_page, &group_size) != 0) {
            return kUpdateNoGroupPage;
        }
        if (!MarkupOf(group_page.get(), group_size, &groups)) return kUpdateNoMarkup;
    }
    // Both files are written beside the old ones and checked there first.
    ClearSpecFileError();
    FileReplacement defs_out, groups_out;
    int result = kUpdateOk;
    if (!Stage(&defs_out, kDefsFile, defs) ||
        (with_groups && !Stage(&groups_out, kGroupFile, groups)))
        result = kUpdateCannotWrite;
    page.reset();
    group_page.reset();
    if (result == kUpdateOk)
        result = CheckDownload(defs_out.TempPath(), groups_out.TempPath(), with_groups != 0);
    if (result == kUpdateUnreadable || result == kUpdateGroupFile)
        LogSpecFileError("UpdateEngineDefinitions");
    if (result == kUpdateOk) result = InstallDownloads(&defs_out, &groups_out, with_groups != 0);
    if (result != kUpdateOk) return result;

    if (!RenewEngineSets(spec)) return kUpdateNoMarkup;
    int plain = 1;
    const char* name = nullptr;
    FilePtr f(OpenEngineFile(&name, &plain));
    if (!f) return kUpdateNoEngineFile;
    const int read =
        ReadEngineDefinitions(f.get(), spec->engine_records, spec->engine_names, spec->root, plain);
    f.reset();
    if (read != 0) {
        NoteSpecFileError(name, nullptr);
        LogSpecFileError("UpdateEngineDefinitions");
        return kUpdateUnreadable;
    }
    if (spec->engine_list && KeySetCount(spec->engine_list) > 0) DropUndefinedEngines(spec);
    if (with_groups && ReadEngineGroups(spec, kGroupFile, kGroupFile) != 0) {
        LogSpecFileError("UpdateEngineDefinitions");
        return kUpdateGroupFile;
    }
    if (RegisterLoadedEngines(spec) != 0) return kUpdateNotRegistered;
    return kUpdateOk;
}

}  // namespace search
