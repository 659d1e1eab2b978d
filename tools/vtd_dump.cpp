// Prints a result database: every named array of its ".vtd" with its rows,
// and the documents of its ".ifs" with their URL, title and scores.
//
//   vtd_dump [--json] DATABASE
//
// DATABASE names the pair of files (any extension is replaced by ".vtd" and
// ".ifs"). --json writes one JSON object a script can compare:
//
//   {"database": "...",
//    "arrays": [{"name": "urlname", "dimensions": [64, 100],
//                "rows": [[...], ...]}, ...],        text arrays: "texts": [...]
//    "documents": [{"number": 1, "url": "...", "title": "...", "finalscore": 83,
//                   "mebirmethod": [...], ..., "fuzzymethod": [...]}, ...]}
//
// Exit status: 0, 1 for a missing or damaged database (its ".vtd", or the
// ".ifs" of the documents it counts), 2 for a bad command line.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/storage/array_file.h"
#include "search/bridge/result_reader.h"
#include "search/micro/result_database.h"
#include "search/micro/vtd_creator.h"
#include "tools/json_text.h"

namespace {

int Usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: vtd_dump [--json] DATABASE\n"
                 "\n"
                 "Prints the result database DATABASE (DATABASE.vtd and DATABASE.ifs; any\n"
                 "extension is replaced): every named array with its rows, then the\n"
                 "documents with their URL, title, final score and method scores.\n"
                 "\n"
                 "  --json  one JSON object instead: {\"database\", \"arrays\": [{\"name\",\n"
                 "          \"dimensions\", \"rows\" or \"texts\"}], \"documents\": [{\"number\",\n"
                 "          \"url\", \"title\", \"finalscore\", and a row per method}]}\n"
                 "  --help  this text\n"
                 "\n"
                 "Exit status: 0, 1 for a missing or damaged database, 2 for a bad command\n"
                 "line.\n");
    return status;
}

// The arrays whose rows hold texts.
bool IsTextArray(const std::string& name) {
    return name == "urlname" || name == "urltitle" || name == "termsfound" ||
           name == "annotation" || name == "annotations";
}

// The full name of an array the file holds by its first six characters.
std::string FullName(const std::string& stored) {
    search::VtdSizes sizes;
    sizes.links_db = true;
    std::vector<std::string> known = search::VtdArrayNames(sizes);
    known.push_back("urlcount");
    for (const std::string& name : known) {
        if (ArrayUnpackName(ArrayPackName(name)) == stored) return name;
    }
    return stored;
}

std::string Numbers(const std::vector<std::int32_t>& row) {
    std::string out = "[";
    for (std::size_t i = 0; i < row.size(); ++i)
        out += (i ? ", " : "") + std::to_string(row[i]);
    return out + "]";
}

// Why the documents the ".vtd" counts cannot all be shown ("" when they
// can): a database no search has filled has none, and may have no ".ifs".
std::string DocumentsProblem(const results::ResultReader& db, const std::string& name) {
    const std::int32_t counted = db.Scalar("doccount");
    const std::string vtd = search::DatabaseFile(name.c_str(), ".vtd");
    if (counted < 0) return vtd + " lacks its array \"doccount\" (damaged)";
    const std::uint32_t held = db.Documents();
    if (static_cast<std::uint32_t>(counted) <= held) return "";
    const std::string ifs = search::DatabaseFile(name.c_str(), ".ifs");
    const std::string count = std::to_string(counted) + " document" + (counted == 1 ? "" : "s");
    if (!std::filesystem::exists(ifs)) return ifs + " is missing: " + vtd + " counts " + count;
    return ifs + " is damaged: it holds " + std::to_string(held) + " of the " + count + " " + vtd +
           " counts";
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::string name;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(stdout, 0);
        if (arg == "--json") {
            json = true;
        } else if (!arg.empty() && arg[0] != '-' && name.empty()) {
            name = arg;
        } else {
            return Usage(stderr, 2);
        }
    }
    if (name.empty()) return Usage(stderr, 2);
    results::ResultReader db;
    std::string error;
    std::vector<results::ArrayInfo> arrays;
    if (!db.Open(name, &error)) {
        std::fprintf(stderr, "vtd_dump: %s\n", error.c_str());
        return 1;
    }
    if (!db.Arrays(&arrays)) {
        std::fprintf(stderr, "vtd_dump: the arrays of %s cannot be read (damaged)\n", name.c_str());
        return 1;
    }
    if (const std::string why = DocumentsProblem(db, name); !why.empty()) {
        std::fprintf(stderr, "vtd_dump: %s\n", why.c_str());
        return 1;
    }

    if (json) std::printf("{\"database\": %s,\n \"arrays\": [", JsonString(name).c_str());
    bool first_array = true;
    for (const results::ArrayInfo& a : arrays) {
        const std::string full = FullName(a.name);
        const bool text = IsTextArray(full);
        std::vector<std::int32_t> row;
        if (json) {
            std::printf("%s\n  {\"name\": %s, \"dimensions\": %s, \"%s\": [",
                        first_array ? "" : ",", JsonString(full).c_str(),
                        Numbers(std::vector<std::int32_t>(a.sizes.begin(), a.sizes.end())).c_str(),
                        text ? "texts" : "rows");
        } else {
            std::string dims;
            for (std::uint32_t s : a.sizes)
                dims += (dims.empty() ? "" : " x ") + std::to_string(s);
            std::printf("array %s (%s)\n", full.c_str(), dims.c_str());
        }
        first_array = false;
        for (std::uint32_t r = 1; r <= a.rows; ++r) {
            if (!db.Row(a.name, r, &row)) {
                std::fprintf(stderr, "vtd_dump: row %u of %s cannot be read (damaged)\n", r,
                             full.c_str());
                return 1;
            }
            if (json) {
                std::printf("%s%s", r > 1 ? ", " : "",
                            text ? JsonString(db.Text(a.name, r)).c_str() : Numbers(row).c_str());
            } else {
                bool zero = true;
                for (std::int32_t v : row)
                    zero = zero && v == 0;
                if (zero) continue;  // the text form leaves empty rows out
                std::printf("  %6u  %s\n", r,
                            text ? db.Text(a.name, r).c_str() : Numbers(row).c_str());
            }
        }
        if (json) std::printf("]}");
    }
    if (json) std::printf("],\n \"documents\": [");
    if (!json) std::printf("\n%u documents\n", db.Documents());
    for (std::uint32_t d = 1; d <= db.Documents(); ++d) {
        std::vector<std::int32_t> row;
        const std::int32_t final_score = db.Row("finalscore", d, &row) && !row.empty() ? row[0] : 0;
        if (json) {
            std::printf("%s\n  {\"number\": %u, \"url\": %s, \"title\": %s, \"finalscore\": %d",
                        d > 1 ? "," : "", d, JsonString(db.Url(d)).c_str(),
                        JsonString(db.Text("urltitle", d)).c_str(), final_score);
            for (const char* method : results::kMethodArrays) {
                db.Row(method, d, &row);
                std::printf(", \"%s\": %s", method, Numbers(row).c_str());
            }
            std::printf("}");
        } else {
            std::printf("  %4u  final %3d  %s\n        %s\n", d, final_score,
                        db.Text("urltitle", d).c_str(), db.Url(d).c_str());
        }
    }
    if (json) std::printf("]}\n");
    return 0;
}
