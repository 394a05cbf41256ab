// The built module, loaded once per test binary, and a recorded instance.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "refhost/host_instance.h"
#include "refhost/host_pins.h"
#include "refhost/module.h"
#include "refhost/pin_stream.h"

namespace testing_host {

inline const refhost::Module& BuiltModule() {
    static refhost::Module module(LIMITER_MODULE_PATH);
    return module;
}

// Codes of the recorded messages, in order.
inline std::vector<int32_t> Codes(const std::vector<refhost::Message>& messages) {
    std::vector<int32_t> codes;
    for (const auto& m : messages) codes.push_back(m.code);
    return codes;
}

inline std::unique_ptr<refhost::HostInstance> NewInstance(refhost::HostAnswers answers = {}) {
    return std::make_unique<refhost::HostInstance>(BuiltModule(), answers);
}

} // namespace testing_host
