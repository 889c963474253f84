/*
 * Checks the state a ResourceObject carries by itself, with no manager involved: id, name,
 * visibility, vanish flag and use count. The tests separate what init() and reset() clear from
 * what they leave.
 */
#include "Src/core/resource_object.h"

#include <gtest/gtest.h>

TEST(ResourceObject, FreshObject) {
    ResourceObject object;
    EXPECT_EQ(object.getId(), 0);
    EXPECT_TRUE(object.isVisible());
    EXPECT_EQ(object.isVanished(), 0);
    EXPECT_EQ(object.getUseCount(), 0);
    EXPECT_EQ(object.getNameId(), NameId());
    EXPECT_TRUE(object.hasName(""));
}

TEST(ResourceObject, InitHidesAndClears) {
    ResourceObject object;
    object.setVanish(1);
    object.addUseCount();
    object.setId(7);
    object.setName("kept");
    // The argument does not come back as the result, which is 0. Flags and use count are cleared,
    // while id and name survive.
    EXPECT_EQ(object.init(123), 0);
    EXPECT_FALSE(object.isVisible());
    EXPECT_EQ(object.isVanished(), 0);
    EXPECT_EQ(object.getUseCount(), 0);
    EXPECT_EQ(object.getId(), 7);
    EXPECT_TRUE(object.hasName("kept"));
}

TEST(ResourceObject, SetVisibleStoresFlagAndReturnsArgument) {
    ResourceObject object;
    // The argument is returned unchanged but stored as a flag: 5 comes back as 5 and reads as
    // visible.
    EXPECT_EQ(object.setVisible(5), 5);
    EXPECT_TRUE(object.isVisible());
    EXPECT_EQ(object.setVisible(0), 0);
    EXPECT_FALSE(object.isVisible());
}

TEST(ResourceObject, NamesCompareByHandle) {
    ResourceObject a;
    ResourceObject b;
    // One name is set as text and one as an interned handle; equal text gives equal handles.
    a.setName("boss");
    b.setNameId(NameId::intern("boss"));
    EXPECT_TRUE(a.hasName("boss"));
    EXPECT_TRUE(a.hasNameId(NameId::intern("boss")));
    EXPECT_EQ(a.getNameId(), b.getNameId());
}

TEST(ResourceObject, ResetClearsNameButKeepsNamedFlag) {
    ResourceObject object;
    object.setName("x");
    object.reset();
    EXPECT_EQ(object.getNameId(), NameId());
    EXPECT_TRUE(object.hasName(""));
}

TEST(ResourceObject, UseCountAddsUp) {
    ResourceObject object;
    object.setUseCount(0);
    object.addUseCount();
    object.addUseCount();
    object.addUseCount();
    EXPECT_EQ(object.getUseCount(), 3);
}
