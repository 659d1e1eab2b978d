/*
 * Answers each engine update call with a fixed failure code, leaving the arguments and output
 * pointers untouched.
 */
#include "search/engine_files.h"

namespace search {

int FetchUpdatePage(const char*, char**, int*) {
    return -1;
}
int LoadEngineGroups(UserSpec*, const char*) {
    return kUpdateGroupFile;
}
int RegisterLoadedEngines(UserSpec*) {
    return kUpdateNotRegistered;
}
int UpdateEngineDefinitions(const char*, UserSpec*, int) {
    return kUpdateNoArguments;
}

}  // namespace search
