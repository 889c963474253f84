// The party's records are created by the lookups that first read them (an
// enemy's defeat reads the whole party) without taking from the heap: the
// manager made room for them when it was made.

#include <gtest/gtest.h>

#include "Src/progress/rpg_state.h"
#include "tests/support/allocation_counter.h"

namespace {

TEST(PartyRecordAllocations, CreatingThePartysRecordsTakesNothingFromTheHeap) {
    RPGCharacterInfoManager characters;
    characters.setLevelExp(3, 4, 1000);  // no level is gained
    const long before = test_support::heapAllocationCount();
    RPGCharacterInfo& joined = *characters.party(3);
    joined.available_ = 1;
    joined.level_ = 4;
    characters.addExp(10);  // reads 1..19: creates those it reads
    const int32_t average = characters.getAverageLevel();
    RPGCharacterInfo* first = characters.party(0);
    EXPECT_EQ(test_support::heapAllocationCount(), before);
    EXPECT_EQ(average, 4);
    EXPECT_EQ(joined.exp_, 10);
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        EXPECT_NE(characters.findCharacterInfo(kPartyGroup, c), nullptr) << c;
    }
    EXPECT_EQ(characters.findCharacterInfo(kPartyGroup, 0), first);
}

}  // namespace
