#include "Src/core/manager_gate.h"

#include <gtest/gtest.h>

#include <thread>

// The fatal path closes the gate from wherever it runs, possibly inside a
// call the same thread made through the gate (a document read on the main
// thread that finds its entry missing): the close must not wait for itself.
TEST(ManagerGate, ClosingFromInsideOwnCallRefusesLaterCallsWithoutWaiting) {
    const uint64_t term = openManagerGate();
    {
        ManagerCall outer(term);
        ASSERT_TRUE(outer);
        ManagerCall inner(term);
        ASSERT_TRUE(inner);
        closeManagerGate();
        EXPECT_EQ(managerGateTerm(), 0u);
        ManagerCall later(term);
        EXPECT_FALSE(later);
    }
    // The calls ended in balance: another thread's close and a new term work.
    std::thread([] { closeManagerGate(); }).join();
    const uint64_t next = openManagerGate();
    EXPECT_NE(next, term);
    ManagerCall fresh(next);
    EXPECT_TRUE(fresh);
    ManagerCall stale(term);
    EXPECT_FALSE(stale);
}
