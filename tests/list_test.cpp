/*
 * Exercises the growable array of list.h through a fixture that makes a fresh int list for each
 * test and frees it afterwards. Capacity is worked out from the list's byte size, so the tests pin
 * down when storage grows and shrinks as well as what the list holds.
 */
#include <gtest/gtest.h>

#include "list.h"

struct ListTest : ::testing::Test {
    struct list l;
    void SetUp() override { list_create(&l, sizeof(int)); }
    void TearDown() override { list_free(&l); }
    void add_ints(int n) {
        for(int k = 0; k < n; k++)
            list_add(&l, &k);
    }
    int capacity() const { return l.mem_size / l.element_size; }
};

TEST_F(ListTest, StartsEmptyAndCreated) {
    EXPECT_EQ(list_size(&l), 0);
    EXPECT_TRUE(list_created(&l));
    struct list never = {};
    EXPECT_FALSE(list_created(&never));
}

TEST_F(ListTest, AddWithoutElementZeroFills) {
    int seven = 7;
    list_add(&l, &seven);
    list_remove(&l, 0);
    // The 7 was added and removed first so that stale bytes would show up if the new element were
    // not zeroed.
    int* fresh = (int*)list_add(&l, nullptr);
    EXPECT_EQ(*fresh, 0);
}

TEST_F(ListTest, GrowsInStepsOf64) {
    add_ints(64);
    EXPECT_EQ(capacity(), 64);
    add_ints(1);
    EXPECT_EQ(capacity(), 128);
    EXPECT_EQ(list_size(&l), 65);
}

TEST_F(ListTest, ShrinksOnlyWellBelowTheStep) {
    add_ints(65);
    // The 65 elements pushed capacity to 128, and falling below 64 again is not enough to give a
    // step back.
    while(list_size(&l) > 31)
        list_remove(&l, 0);
    EXPECT_EQ(capacity(), 128) << "31 elements left must keep 128";
    list_remove(&l, 0);
    EXPECT_EQ(list_size(&l), 30);
    EXPECT_EQ(capacity(), 64);
}

TEST_F(ListTest, RemoveKeepsOrder) {
    add_ints(5);
    list_remove(&l, 1);
    std::vector<int> got;
    for(int k = 0; k < list_size(&l); k++)
        got.push_back(*(int*)list_at(&l, k));
    EXPECT_EQ(got, (std::vector<int>{0, 2, 3, 4}));
}

TEST_F(ListTest, ClearKeepsOneStepAndRestarts) {
    add_ints(200);
    list_clear(&l);
    EXPECT_EQ(list_size(&l), 0);
    EXPECT_EQ(capacity(), 64);
    add_ints(65);
    EXPECT_EQ(capacity(), 128);
}
