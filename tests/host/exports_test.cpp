// The module's exports as a host sees them after loading the built file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "module_fixture.h"

using namespace testing_host;

// Calls the built module's entry points as a host would and checks return values, written bytes
// and the messages the module sends back. Instances made by NewInstance log those messages in
// order, and creation alone accounts for three, the baseline that later tests count from.
// Description and null unloading need no instance and go straight through BuiltModule. The last
// test reads the symbol table of the file itself.
TEST(Exports, CreationAsksBlockSizeSampleRateAndResolutionWithTheNewInstance) {
    auto host = NewInstance();
    const auto& m = host->messages;
    ASSERT_EQ(m.size(), 3u);
    const int32_t expected[3][3] = {{MsgGetStreamSetting, 0, 1}, {MsgGetStreamSetting, 1, 1}, {MsgGetSampleResolution, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m[i].code, expected[i][0]);
        EXPECT_EQ(m[i].a, expected[i][1]);
        EXPECT_EQ(m[i].b, expected[i][2]);
        EXPECT_EQ(m[i].instance, host->instance());
    }
}

TEST(Exports, DescriptionWritesTwelveNameBytesTheNumberAndThreeDefaults) {
    char name[16];
    // The filler shows where writing stops: seven letters and five zeros take 12 bytes, and
    // name[12] must still be '#'.
    std::memset(name, '#', sizeof name);
    int32_t number = 0;
    EffectDefaults defaults;
    // Entries 2 and 3 must keep this 7, which proves they are left alone.
    for (int32_t& v : defaults.values) v = 7;
    BuiltModule().defProps(name, &number, &defaults);
    EXPECT_EQ(std::memcmp(name, "Limiter\0\0\0\0\0", 12), 0);
    EXPECT_EQ(name[12], '#');
    EXPECT_EQ(number, 75);
    const int32_t expected[5] = {1, 1, 7, 7, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(defaults.values[i], expected[i]) << i;

    // Cleared so that the call without a defaults record has to write the number again.
    number = 0;
    BuiltModule().defProps(name, &number, nullptr);
    EXPECT_EQ(number, 75);
}

TEST(Exports, UnloadingNullReturnsOne) { EXPECT_EQ(BuiltModule().unloadEffect(nullptr), 1); }

TEST(Exports, UnloadingARunningInstanceReturnsOneAndSendsNothing) {
    auto host = NewInstance();
    host->Start();
    // Taken after Start, so only messages sent by unloading could change the count.
    const size_t before = host->messages.size();
    EXPECT_EQ(host->Unload(), 1);
    EXPECT_EQ(host->messages.size(), before);
}

TEST(Exports, InstancesLiveSideBySide) {
    refhost::HostAnswers a, b;
    a.sampleRate = 48000;
    b.sampleRate = 96000;
    auto first = NewInstance(a);
    auto second = NewInstance(b);
    EXPECT_NE(first->instance(), second->instance());
    first->SetDouble(2, -6.0);
    EXPECT_EQ(first->GetDouble(2), -6.0);
    // The second instance keeps its default threshold, so settings are not shared.
    EXPECT_EQ(second->GetDouble(2), -1.0);
    EXPECT_EQ(second->messages.size(), 3u);
}

#if !defined(_WIN32)
TEST(Exports, TheModuleExportsExactlyThreeSymbols) {
    const std::string command = "nm -D --defined-only '" + std::string(LIMITER_MODULE_PATH) + "' 2>/dev/null";
    // A missing nm still yields a pipe; the list then stays empty and the final comparison fails.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        // "address type name": text or data symbols are exports.
        const auto last = s.find_last_of(' ');
        // The type letter follows a 16-digit address and a space, at index 17, so a shorter line
        // has none.
        const char type = s.size() > 17 ? s[s.find(' ') + 1] : '?';
        if (type == 'T' || type == 'D' || type == 'B' || type == 'W' || type == 'V' || type == 'R')
            names.push_back(s.substr(last + 1, s.find_last_not_of("\n") - last));
    }
    pclose(pipe);
    // Sorting makes the comparison independent of the order nm prints.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LoadEffect", "QoORVSDefProps", "UnLoadEffect"}));
}
#endif
