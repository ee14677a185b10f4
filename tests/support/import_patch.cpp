/*
 * Walks the import descriptors of a module already mapped into this process and overwrites the
 * address slots whose DLL and function names match a replacement. Calls made by other modules, and
 * addresses obtained through GetProcAddress, do not pass through these slots and stay as they
 * were.
 */
#include "support/import_patch.h"

namespace testing_support {

std::vector<std::string> PatchImports(HMODULE module, const std::vector<ImportReplacement>& replacements)
{
    std::vector<std::string> patched;
    // A module handle is the address the image is mapped at, and the offsets in its headers count
    // from there.
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory.VirtualAddress)
        return patched;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name; ++entry) {
        const char* dll = reinterpret_cast<const char*>(base + entry->Name);
        // The names come from the lookup table, the addresses the calls use from the address table.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk));
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++addresses) {
            // An import by ordinal holds a number where the others hold the offset of a name, so
            // it must be skipped before that offset is followed.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const char* name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            for (const ImportReplacement& r : replacements) {
                if (lstrcmpiA(dll, r.dll) != 0 || lstrcmpA(name, r.function) != 0)
                    continue;
                DWORD old = 0;
                // The table's page may be read-only after loading; it is opened for this one
                // write, and a slot that cannot be opened is left out of the answer.
                if (VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, PAGE_READWRITE, &old)) {
                    addresses->u1.Function = reinterpret_cast<ULONG_PTR>(r.replacement);
                    VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, old, &old);
                    patched.push_back(std::string(dll) + "!" + name);
                }
            }
        }
    }
    return patched;
}

}  // namespace testing_support
