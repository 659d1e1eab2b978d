// Builds the lexicon that ships with the programs, "lexicon.ifs", from its
// word list: one word per line in lower case, as the page scanner reads
// words (a letter, then letters, digits or '_', at most 50 characters);
// blank lines and lines beginning with '#' are skipped. A word the scanner
// could never produce, or one listed twice, is refused with its line.
//
//   lexicon_create WORDS.txt OUT.ifs
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "search/scoring/query_lexicon.h"
#include "search/scoring/query_model.h"

namespace {

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

bool IsScannerWord(const std::string& w) {
    if (w.empty() || w.size() > search::kMaxWordLength || !IsLower(w[0])) return false;
    for (char c : w) {
        if (!IsLower(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lexicon_create WORDS.txt OUT.ifs\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "lexicon_create: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::string> words;
    std::set<std::string> seen;
    std::string line;
    for (int n = 1; std::getline(list, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!IsScannerWord(line) || !seen.insert(line).second) {
            std::fprintf(stderr, "%s:%d: \"%s\" is %s\n", argv[1], n, line.c_str(),
                         IsScannerWord(line) ? "listed twice" : "no word a page can hold");
            return 1;
        }
        words.push_back(line);
    }
    if (words.empty() || search::LexiconCreate(argv[2], words) != 0) {
        std::fprintf(stderr, "lexicon_create: cannot make %s\n", argv[2]);
        return 1;
    }
    return 0;
}
