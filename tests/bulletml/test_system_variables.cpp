/*
 * Checks the table that ties system variable names to fixed ids from 1 to 344, with 0 standing for
 * no variable. Reader functions are installed by id, and evaluation returns what the reader for
 * that id gives, or 0 without one. An installed reader stays until it is replaced, so the test
 * that sets one also clears it.
 */
#include "Src/bulletml/system_variables.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/bulletml/log_capture.h"

TEST(SystemVariables, LookupGivesTheFixedIds) {
    registerSystemVariables();
    EXPECT_EQ(lookupSystemVariable(NameId::intern("_pldx")), 1);
    EXPECT_EQ(lookupSystemVariable(NameId::intern("_fps")), 2);
    EXPECT_EQ(lookupSystemVariable(NameId::intern("_rand")), 94);
    EXPECT_EQ(lookupSystemVariable(NameId::intern("_myluck")), 344);
    EXPECT_EQ(systemVariableName(246).text(), "_pi");
    EXPECT_TRUE(systemVariableName(0).empty());
    EXPECT_TRUE(systemVariableName(345).empty());
}

TEST(SystemVariables, UnknownNameIsLoggedAndNotEntered) {
    LogCapture log;
    EXPECT_EQ(lookupSystemVariable(NameId::intern("_nosuch")), 0);
    // The underscore is part of the name, so fps misses although _fps has id 2.
    EXPECT_EQ(lookupSystemVariable(NameId::intern("fps")), 0);
    EXPECT_EQ(log.text(), "_nosuch が定義されていません\nfps が定義されていません\n");
    EXPECT_EQ(findSystemVariable(NameId::intern("_nosuch")), 0);
}

namespace {
double fortyTwo() { return 42; }
}  // namespace

TEST(SystemVariables, EvaluationDispatchesToInstalledReaders) {
    EXPECT_EQ(evaluateSystemVariable(2), 0);  // no reader yet
    setSystemVariableReader(2, &fortyTwo);
    EXPECT_EQ(evaluateSystemVariable(2), 42);
    for (const int32_t id : {0, -1, 345, 100000}) {
        setSystemVariableReader(id, &fortyTwo);  // ignored
        EXPECT_EQ(evaluateSystemVariable(id), 0);
    }
    setSystemVariableReader(2, nullptr);
    EXPECT_EQ(evaluateSystemVariable(2), 0);
}

TEST(SystemVariables, ConcurrentLookupsAgree) {
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector is not resized meanwhile, so no lock
    // is needed. -1 is no id and would show a slot left unwritten.
    std::vector<int32_t> found(8, -1);
    for (size_t t = 0; t < found.size(); ++t) {
        threads.emplace_back([&found, t] {
            int32_t last = 0;
            for (int i = 0; i < 1000; ++i) last = findSystemVariable(NameId::intern("_counter"));
            found[t] = last;
        });
    }
    for (auto& thread : threads) thread.join();
    for (const int32_t id : found) EXPECT_EQ(id, 103);
}
