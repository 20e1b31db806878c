// What plugin/CLZRAccess.h declares: the host function table, its binding and
// the host-version comparison. Together with CLZRPluginInterface.h they make up
// the plug-in interface unit; the file is named after the header it defines.
#include "plugin/CLZRAccess.h"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstdint>

// The host exports functions under the very names of this table. The library
// is linked with -Bsymbolic so that its own uses of these names mean the
// table; otherwise the dynamic linker could resolve them to the host's code
// and the binding would write into it.
extern "C" {
#define CLZR_DEFINE_ENTRY(result, name, parameters) result(*name) parameters = nullptr;
CLZR_HOST_FUNCTIONS(CLZR_DEFINE_ENTRY)
#undef CLZR_DEFINE_ENTRY
}

namespace {

// Whether `address` lies in the calling thread's copy of some object's
// thread-local block. dlsym answers a thread-local symbol with that copy's
// address, which lies in no loaded object, so dladdr1 cannot name its symbol
// (let alone say STT_TLS); the blocks themselves can be compared.
bool inThreadLocalBlock(const void* address)
{
    const auto search = [](dl_phdr_info* info, std::size_t size, void* data) -> int {
        const std::uintptr_t wanted = *static_cast<const std::uintptr_t*>(data);
        if (size < offsetof(dl_phdr_info, dlpi_tls_data) + sizeof info->dlpi_tls_data ||
            info->dlpi_tls_data == nullptr)
            return 0;
        const auto start = reinterpret_cast<std::uintptr_t>(info->dlpi_tls_data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
            const ElfW(Phdr)& segment = info->dlpi_phdr[i];
            if (segment.p_type == PT_TLS && wanted >= start && wanted - start < segment.p_memsz) return 1;
        }
        return 0;
    };
    std::uintptr_t wanted = reinterpret_cast<std::uintptr_t>(address);
    return dl_iterate_phdr(search, &wanted) != 0;
}

// A host function is code. A lookup can also come back with data of the same
// name: the table entry itself when this library sits in the program's global
// lookup scope (linked in, or opened with RTLD_GLOBAL), the copy of it that
// an executable linked against this library holds after a copy relocation,
// or any variable (thread-local ones included) that the program exports
// under a host function's name. Calling any of them would jump into data, so
// none counts as found.
bool isData(void* found, const void* ownEntry)
{
    if (found == ownEntry) return true;
    if (inThreadLocalBlock(found)) return true;
    Dl_info object;
    void* symbol = nullptr;
    if (dladdr1(found, &object, &symbol, RTLD_DL_SYMENT) == 0 || symbol == nullptr)
        return false;  // no symbol information: take the lookup's word
    const unsigned type = ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(symbol)->st_info);
    return type == STT_OBJECT || type == STT_COMMON;
}

// Looks `name` up in the program and stores the result in `entry`, null when
// the program does not export it as a function.
template <class Function>
void bind(void* program, const char* name, Function*& entry)
{
    void* found = dlsym(program, name);
    if (found != nullptr && isData(found, &entry)) found = nullptr;
    entry = reinterpret_cast<Function*>(found);
}

}  // namespace

bool InitZRAccess()
{
    void* program = dlopen(nullptr, RTLD_LAZY);
    if (program == nullptr) return false;

    bind(program, "zrGetVersionOfCortiLoomZR", zrGetVersionOfCortiLoomZR);
    if (zrGetVersionOfCortiLoomZR == nullptr) return false;

#define CLZR_BIND_ENTRY(result, name, parameters) bind(program, #name, name);
    CLZR_OPTIONAL_HOST_FUNCTIONS(CLZR_BIND_ENTRY)
#undef CLZR_BIND_ENTRY
    return true;
}

bool checkVersionGreaterEqualVersion(int major, int minor, int sub, int requiredMajor, int requiredMinor,
                                     int requiredSub)
{
    if (major != requiredMajor) return major > requiredMajor;
    if (minor != requiredMinor) return minor > requiredMinor;
    return sub >= requiredSub;
}
