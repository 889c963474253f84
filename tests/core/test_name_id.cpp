/*
 * Checks that equal texts share one handle, that handles outlast the growth of the pool, and that
 * a capped call refuses new texts. Narrow and wide texts have separate pools, each with its own
 * size. The tests share these pools, so they use texts of their own and read the current size
 * instead of assuming an empty pool.
 */
#include "Src/core/name_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Src/core/static_names.h"

TEST(NameId, EmptyTextAndDefaultHandlesAreOneHandle) {
    const NameId a = NameId::intern("");
    const NameId b = NameId::intern("");
    const NameId c;
    const NameId d;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(c, d);
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(WNameId(), emptyWideNameId());
    EXPECT_EQ(WNameId(), WNameId::intern(L""));
}

TEST(NameId, CaseIsSignificant) {
    EXPECT_NE(NameId::intern("score"), NameId::intern("SCORE"));
    EXPECT_NE(WNameId::intern(L"fire"), WNameId::intern(L"Fire"));
}

TEST(NameId, HandleSurvivesManyRehashes) {
    const NameId early = NameId::intern("survivor");
    // Keeps the address of the stored text, not a copy. If growth moved the text, the address
    // compared below would differ even though the characters still matched.
    const std::string* earlyText = &early.text();
    for (int i = 0; i < 20000; ++i) {
        NameId::intern("filler_" + std::to_string(i));
    }
    EXPECT_EQ(early, NameId::intern("survivor"));
    EXPECT_EQ(&early.text(), earlyText);
    EXPECT_EQ(early.text(), "survivor");
}

TEST(NameId, NarrowAndWidePoolsAreUnrelated) {
    const NameId narrow = NameId::intern("abc");
    const WNameId wide = WNameId::intern(L"abc");
    // The two texts have different string types, whose pointers cannot be compared directly, hence
    // the casts.
    EXPECT_NE(static_cast<const void*>(&narrow.text()), static_cast<const void*>(&wide.text()));
    EXPECT_EQ(wide.text(), L"abc");
}

TEST(NameId, StaticNamesEqualRuntimeInterning) {
    // Names defined ahead of time must share the pool with those interned while running, or
    // comparing the two kinds of handle would fail for equal text.
    EXPECT_EQ(deathNoBulletFrameName, NameId::intern("deathnobulletframe"));
    EXPECT_EQ(ttcNoBulletFrameName, NameId::intern("ttcnobulletframe"));
    EXPECT_EQ(kEngineVersionText, "Engine_20110730");
}

TEST(NameId, ConcurrentInterningYieldsOneHandlePerText) {
    constexpr int kThreads = 4;
    constexpr int kNames = 5000;
    std::vector<std::vector<NameId>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            // For i = 1, thread 0 takes 7919 % 5000 = 2919 and thread 1 takes 15838 % 5000 = 838.
            // The largest product, 4999 x 4 x 7919, still fits in an int.
            for (int i = 0; i < kNames; ++i) {
                // every thread interns the same texts, in a different order
                const int n = (i * (t + 1) * 7919) % kNames;
                // Each thread appends only to its own list, and the outer vector is not resized
                // meanwhile, so the lists need no lock. Only the pool is contended.
                results[t].push_back(NameId::intern("stress_" + std::to_string(n)));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kNames; ++i) {
        const NameId expected = NameId::intern("stress_" + std::to_string(i));
        for (int t = 0; t < kThreads; ++t) {
            const int n = (i * (t + 1) * 7919) % kNames;
            // Recomputes the index the thread used at position i, so each stored handle is
            // compared with the one for its own text.
            EXPECT_EQ(results[t][i], NameId::intern("stress_" + std::to_string(n)));
        }
        EXPECT_EQ(expected.text(), "stress_" + std::to_string(i));
    }
}

TEST(NameId, InternWithinACapRefusesOnlyNewTextsOnceThePoolHoldsCapTexts) {
    const NameId pooled = NameId::intern("within_pooled");
    const WNameId widePooled = WNameId::intern(L"within_pooled");
    // Measured after the two texts above are pooled, so that they count within the cap.
    const size_t narrowFull = nameIdPoolSize();
    const size_t wideFull = wideNameIdPoolSize();
    // Texts no earlier run of this test pooled.
    const std::string fresh = "within_new_" + std::to_string(narrowFull);
    const std::wstring wideFresh = L"within_new_" + std::to_wstring(wideFull);
    // A pool at its cap: pooled texts keep their handles, new ones are refused
    // and not added.
    EXPECT_EQ(NameId::internWithin("within_pooled", narrowFull), pooled);
    // The refusal is an empty optional, which differs from the handle of the empty text.
    EXPECT_EQ(NameId::internWithin(fresh, narrowFull), std::nullopt);
    EXPECT_EQ(nameIdPoolSize(), narrowFull);
    EXPECT_EQ(WNameId::internWithin(L"within_pooled", wideFull), widePooled);
    EXPECT_EQ(WNameId::internWithin(wideFresh, wideFull), std::nullopt);
    EXPECT_EQ(wideNameIdPoolSize(), wideFull);
    // Below the cap a new text is pooled as intern would.
    const std::optional<NameId> added = NameId::internWithin(fresh, narrowFull + 1);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(*added, NameId::intern(fresh));
    // The intern() call just above found the text already there, so the pool has grown by one, not
    // two.
    EXPECT_EQ(nameIdPoolSize(), narrowFull + 1);
    const std::optional<WNameId> wideAdded = WNameId::internWithin(wideFresh, wideFull + 1);
    ASSERT_TRUE(wideAdded.has_value());
    EXPECT_EQ(*wideAdded, WNameId::intern(wideFresh));
}
