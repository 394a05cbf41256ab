// A loaded build of the effect module and its three exports.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "effect/host_protocol.h"
#include "effect/host_records.h"
#include "refhost/effect_table.h"

namespace refhost {

using LoadEffectFn = Instance(QO_EXPORT_CALL*)(HostCallback callback, intptr_t hostValueA, intptr_t hostValueB);
using UnLoadEffectFn = int32_t(QO_EXPORT_CALL*)(Instance effect);
using DefPropsFn = void(QO_EXPORT_CALL*)(char* name, int32_t* number, EffectDefaults* defaults);

// A module that does not load, or lacks an export; what() names the file.
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Module {
public:
    // Loads the module at path (dlopen, LoadLibrary on Windows).
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& path() const { return path_; }

    LoadEffectFn loadEffect = nullptr;
    UnLoadEffectFn unloadEffect = nullptr;
    DefPropsFn defProps = nullptr;

private:
    std::string path_;
    void* handle_ = nullptr;
};

} // namespace refhost
