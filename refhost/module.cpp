/*
 * Loads an effect module with the platform's dynamic loader and resolves its three exports into
 * typed function pointers. Small wrappers hide the difference between LoadLibraryA and dlopen, so
 * the constructor reads the same on both. Either all three exports resolve or construction fails
 * with a ModuleError.
 */
#include "refhost/module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace refhost {
namespace {

#if defined(_WIN32)
void* OpenLibrary(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
void* Symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
std::string LastError() { return "error " + std::to_string(GetLastError()); }
#else
// RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL keeps
// the module's symbols from serving libraries loaded later.
void* OpenLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }
void CloseLibrary(void* handle) { dlclose(handle); }
std::string LastError() {
    const char* e = dlerror();
    return e != nullptr ? e : "unknown error";
}
#endif

// Closes the library before throwing: when a constructor throws, ~Module does not run, so nothing
// else would release the handle.
template <typename Fn>
Fn Resolve(void* handle, const char* name, const std::string& path) {
    void* symbol = Symbol(handle, name);
    if (symbol == nullptr) {
        CloseLibrary(handle);
        throw ModuleError(path + ": the module does not export " + name);
    }
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

Module::Module(const std::string& path) : path_(path) {
    handle_ = OpenLibrary(path);
    if (handle_ == nullptr) throw ModuleError(path + ": cannot load the module: " + LastError());
    loadEffect = Resolve<LoadEffectFn>(handle_, "LoadEffect", path);
    unloadEffect = Resolve<UnLoadEffectFn>(handle_, "UnLoadEffect", path);
    defProps = Resolve<DefPropsFn>(handle_, "QoORVSDefProps", path);
}

Module::~Module() {
    if (handle_ != nullptr) CloseLibrary(handle_);
}

} // namespace refhost
