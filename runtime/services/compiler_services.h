// Services of the language compiler that the runtime calls. They are defined
// by the compiler; until it is built, a program that links a caller supplies
// them itself (the tests give small doubles for exactly the calls they need).
#pragma once

#include <cstdint>

// The name of the file to open for `name`, in a static buffer that the next
// call overwrites: a name that begins with '$' or with '_' and '.' maps to
// an environment variable or a language file, any other is itself.
const char* LangResolveFileName(const char* name);

// The symbol index of the name in the program's chain of symbols of `kind`
// (1 sets, 2 variables, 5 procedures), 0 when absent.
std::uint32_t CmpLookupName(std::int32_t packed_name, int kind);
