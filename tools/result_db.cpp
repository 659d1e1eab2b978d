// What a user does with a finished result database, before the main program
// exists: score it again, copy it, re-run the micro search into a new one,
// or mark documents as relevant; each prints the documents by their new
// scores, best first ("finalscore", or "relevance" after feedback).
//
//   result_db rescore DB.vtd SPEC.spc           methods, weights and query of SPEC
//   result_db copy OLD NEW                      OLD's .vtd and .ifs as NEW's
//   result_db rerun OLD NEW                     into NEW.vtd (made beforehand,
//                                               e.g. by vtd_create) under NEW.spc
//   result_db feedback DB.vtd SPEC.spc N [N..]  documents N.. marked relevant
//   result_db list DB.vtd                       the documents by "finalscore"
//
// A specification is read with the engine file of the working directory,
// as every program reads it. Exit status: 0 done, 1 failed (with the reason
// in words and the library's code), 2 bad arguments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "search/bridge/code_meanings.h"
#include "search/micro/micro_search.h"
#include "search/rescore/relevance_feedback.h"
#include "search/rescore/rescore.h"
#include "search/scoring/query_record.h"
#include "search/spec/spc_file.h"
#include "search/spec/user_spec.h"

namespace {

int Usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: result_db rescore DB.vtd SPEC.spc\n"
                 "       result_db copy OLD NEW\n"
                 "       result_db rerun OLD NEW\n"
                 "       result_db feedback DB.vtd SPEC.spc N [N...]\n"
                 "       result_db list DB.vtd\n"
                 "\n"
                 "Works on a finished result database and prints its documents by their\n"
                 "new scores, best first.\n"
                 "\n"
                 "  rescore   scores DB.vtd again with the methods, weights and query of\n"
                 "            SPEC.spc\n"
                 "  copy      copies OLD's .vtd and .ifs to NEW's (never over a file)\n"
                 "  rerun     runs the micro search over OLD's pages into NEW.vtd (made\n"
                 "            beforehand, e.g. by vtd_create) under NEW.spc\n"
                 "  feedback  marks documents N... of DB.vtd relevant and ranks the\n"
                 "            documents by their likeness to them (\"relevance\")\n"
                 "  list      the documents by \"finalscore\"\n"
                 "  --help    this text\n"
                 "\n"
                 "A specification is read with the engine file of the working directory.\n"
                 "Exit status: 0 done, 1 failed (the reason is printed), 2 bad arguments.\n");
    return status;
}

// what failed, and why in words.
int Failed(const std::string& what, int code) {
    std::fprintf(stderr, "result_db: %s failed: %s\n", what.c_str(),
                 search::DescribeSearchCode(code).c_str());
    return 1;
}

struct Document {
    std::int32_t number, score, final_score, relevance;
    std::string url, title;
};

// Prints the documents that are not deleted by score, best first (by
// document number among equals).
int List(const std::string& vtd, bool by_relevance) {
    const IfsConfigPtr config(IfsConfigCreate(0, 0));
    const IfsStorePtr store(IfsOpen(vtd.c_str(), config.get(), kIfsReadOnly));
    const IfsStreamPtr stream(store ? IfsStreamOpen(store.get(), 4) : nullptr);
    if (stream == nullptr) {
        std::fprintf(stderr, "result_db: cannot open %s\n", vtd.c_str());
        return 1;
    }
    auto open = [&](const char* name) {
        int error = 0;
        return IfsArrayPtr(IfsArrayOpen(stream.get(), name, &error));
    };
    const IfsArrayPtr doccount = open("doccount"), urlname = open("urlname"),
                      urltitle = open("urltitle"), finalscore = open("finalscore"),
                      relevance = open("relevance"), deleted = open("urlsdeleted");
    if (!doccount || !urlname || !urltitle || !finalscore || !relevance || !deleted) {
        std::fprintf(stderr, "result_db: %s lacks an array of a result database\n", vtd.c_str());
        return 1;
    }
    auto word = [](IfsArray* a, std::int32_t d) {
        std::vector<std::uint32_t> row;
        return search::ReadRowWords(a, d, &row) == 0 && !row.empty()
                   ? static_cast<std::int32_t>(row[0])
                   : 0;
    };
    std::vector<Document> docs;
    const std::int32_t n = search::ReadScalar(doccount.get());
    for (std::int32_t d = 1; d <= n; ++d) {
        if (word(deleted.get(), d) == 1) continue;
        Document doc{d,
                     0,
                     word(finalscore.get(), d),
                     word(relevance.get(), d),
                     search::ReadTextRow(urlname.get(), d),
                     search::ReadTextRow(urltitle.get(), d)};
        doc.score = by_relevance ? doc.relevance : doc.final_score;
        docs.push_back(std::move(doc));
    }
    std::stable_sort(docs.begin(), docs.end(),
                     [](const Document& a, const Document& b) { return a.score > b.score; });
    std::printf("%s\n", by_relevance ? "relevance  document  finalscore  url  title"
                                     : "finalscore  document  relevance  url  title");
    for (const Document& d : docs) {
        std::printf("%d  %d  %d  %s  %s\n", d.score, d.number,
                    by_relevance ? d.final_score : d.relevance, d.url.c_str(), d.title.c_str());
    }
    return 0;
}

// Makes the specification at path current for the job; null when it cannot
// be read.
search::UserSpecPtr LoadSpec(const char* path) {
    search::UserSpecPtr spec(search::LoadUserSpecifications(path));
    if (spec == nullptr) {
        std::fprintf(stderr, "result_db: %s\n", search::LastSpecFileError().Text().c_str());
    }
    return spec;
}

// The job's settings: the specification's, on the database named.
bool SettingsFor(const char* vtd, const char* spec_path, search::UserSpecPtr* spec,
                 search::ScoringSettings* settings) {
    *spec = LoadSpec(spec_path);
    if (*spec == nullptr) return false;
    *settings = search::CurrentScoringSettings();
    settings->database = vtd;
    settings->database_code = 0;
    return true;
}

bool ParseNumber(const char* text, std::int32_t* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 1 || v > 0x7fffffffL) return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(stdout, 0);
        if (arg.size() > 1 && arg[0] == '-') return Usage(stderr, 2);
    }
    if (argc < 3) return Usage(stderr, 2);
    const std::string command = argv[1];
    if (command == "list" && argc == 3) return List(argv[2], false);
    if (command == "copy" && argc == 4) {
        if (search::CopyResultDatabase(argv[2], argv[3]) != 0) {
            std::fprintf(stderr,
                         "result_db: copying %s to %s failed: a file of %s (.vtd, .ifs) is "
                         "missing, one of %s exists already, or a file could not be written\n",
                         argv[2], argv[3], argv[2], argv[3]);
            return 1;
        }
        return List(search::DatabaseFile(argv[3], ".vtd"), false);
    }
    if (command == "rerun" && argc == 4) {
        const int rc = search::RerunMicroSearch(argv[2], argv[3]);
        if (rc < 0 || rc >= 1000) {
            return Failed(std::string("re-running ") + argv[2] + " into " + argv[3], rc);
        }
        return List(search::DatabaseFile(argv[3], ".vtd"), false);
    }
    search::UserSpecPtr spec;
    search::ScoringSettings settings;
    if (command == "rescore" && argc == 4) {
        if (!SettingsFor(argv[2], argv[3], &spec, &settings)) return 1;
        if (const int rc = search::RescoreResultDatabaseWith(settings); rc != 0) {
            return Failed(std::string("re-scoring ") + argv[2], rc);
        }
        return List(argv[2], false);
    }
    if (command == "feedback" && argc >= 5) {
        std::vector<std::int32_t> marks;
        for (int i = 4; i < argc; ++i) {
            std::int32_t n = 0;
            if (!ParseNumber(argv[i], &n)) return Usage(stderr, 2);
            marks.push_back(n);
        }
        if (!SettingsFor(argv[2], argv[3], &spec, &settings)) return 1;
        if (const int rc = search::MarkRelevantDocuments(argv[2], marks); rc != 0) {
            std::fprintf(stderr, "result_db: marking documents of %s failed: %s\n", argv[2],
                         rc == -2 ? "its array \"reldocnums\" has no room for so many"
                                  : "it or its array \"reldocnums\" cannot be opened or written");
            return 1;
        }
        if (const int rc = search::RunRelevanceFeedbackWith(settings); rc != 0) {
            return Failed(std::string("relevance feedback on ") + argv[2], rc);
        }
        return List(argv[2], true);
    }
    return Usage(stderr, 2);
}
