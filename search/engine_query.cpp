/*
 * Answers the engine query calls with a constant, 0 or -1, whatever the arguments. Output strings,
 * lists and the specification are left as they were, so callers must go by the result and not by
 * what the outputs hold.
 */
#include "search/engine_query.h"

#include "search/user_spec.h"

namespace search {

int UrlEncodeChar(char, std::string*) {
    return 0;
}
int UrlEncodeQuery(const std::string&, std::string*, char) {
    return -1;
}
int BuildEngineUrl(UserSpec*, const char*, std::uint32_t, int, int) {
    return -1;
}
int BuildEngineQueryStrings(UserSpec*) {
    return -1;
}
int FormatEngineQuery(UserSpec*, const char*, std::uint32_t, int, int) {
    return -1;
}
std::uint32_t LookupEngineNumber(KeySet*, KeySet*, std::uint32_t) {
    return 0;
}
int GetSelectedEngineNumbers(UserSpec*, std::vector<int>*, int*) {
    return -1;
}
int AddEngineToSpec(UserSpec*, const char*, int, int, const char*, const char*, const char*, int,
                    int) {
    return -1;
}
int DropUndefinedEngines(UserSpec*) {
    return 0;
}

}  // namespace search
