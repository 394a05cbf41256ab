// Counts the conformance checks and reports the failed ones as they occur.
#pragma once

#include <cstdio>
#include <string>

namespace winhost {

class Checks {
public:
    // Names the part of the scenario that the following checks belong to.
    void Section(const char* name) {
        section_ = name;
        std::printf("-- %s\n", name);
    }

    bool Expect(bool ok, const std::string& what) {
        if (ok) {
            ++passed_;
        } else {
            ++failed_;
            std::printf("FAIL [%s] %s\n", section_.c_str(), what.c_str());
        }
        return ok;
    }

    int passed() const { return passed_; }
    int failed() const { return failed_; }

private:
    std::string section_;
    int passed_ = 0;
    int failed_ = 0;
};

} // namespace winhost
