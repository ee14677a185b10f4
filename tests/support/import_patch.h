// Replaces entries of a loaded module's import address table, so that its calls of a system
// function reach a test's function instead; the module's file and code stay as built. The
// table goes with the module, so nothing is restored: a module loaded again imports afresh.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

struct ImportReplacement {
    const char* dll;       // as the import table names it, compared without case
    const char* function;  // imported by name
    void* replacement;
};

// Patches every entry of module's import table that one of the replacements names; answers the
// names of the functions it patched ("DLL!Function").
std::vector<std::string> PatchImports(HMODULE module, const std::vector<ImportReplacement>& replacements);

}  // namespace testing_support
