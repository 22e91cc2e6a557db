// Readers copying columns under the column locks while the main thread
// edits blocks and loads whole maps: no data race, no deadlock, and no
// reader ever sees a column that is half one map and half the other. The
// column lock itself: writers exclude each other and readers, and a load
// waits for a column that is held.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "map.h"

namespace {

constexpr uint32_t COLOR_A = 0x00102030u, COLOR_B = 0x00405060u, EDIT = 0x00FFFFFFu;

// A map whose every column is solid from the bottom up to `height`, every
// block stored with its colour (one span down to the bottom of the map).
std::vector<uint8_t> striped_map(int height, uint32_t color) {
    std::vector<uint8_t> column = {0, (uint8_t)(63 - height), 63, 0};
    for(int d = 63 - height; d <= 63; d++)
        column.insert(column.end(), {(uint8_t)(color >> 16), (uint8_t)(color >> 8), (uint8_t)color, 0});
    std::vector<uint8_t> data(column.size() * map_size_x * map_size_z);
    for(size_t k = 0; k < data.size(); k += column.size())
        std::copy(column.begin(), column.end(), data.begin() + (long)k);
    return data;
}

const std::vector<uint8_t>& map_a() {
    static const std::vector<uint8_t> data = striped_map(3, COLOR_A);
    return data;
}

const std::vector<uint8_t>& map_b() {
    static const std::vector<uint8_t> data = striped_map(6, COLOR_B);
    return data;
}

// Heights 0..62 of a column read under its lock are all of one map; the
// top layer is where the main thread edits.
bool column_of_one_map(const uint32_t* column) {
    bool a = true, b = true;
    for(int y = 0; y < 63; y++) {
        a = a && column[y] == (y <= 3 ? COLOR_A : MAP_AIR);
        b = b && column[y] == (y <= 6 ? COLOR_B : MAP_AIR);
    }
    return a || b;
}

// The edits move columns to new room and, with little headroom, pack the
// store's colours together behind the gate while the readers copy.
TEST(MapThreads, ReadersNeverSeeHalfLoadedColumnsAndNothingDeadlocks) {
    map_init();
    ASSERT_TRUE(map_vxl_load_world(map_a().data(), map_a().size()));
    map_store_headroom_set(1024);
    struct map_store_figures before;
    map_store_figures_get(&before);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> columns_read{0};
    auto reader = [&](int id) {
        // What a meshing worker does: a chunk with its border, one column
        // lock at a time, wrapping around the map's edges, plus single reads.
        std::vector<uint32_t> copy(18 * 18 * map_size_y);
        int chunk = id * 97;
        while(!stop.load()) {
            int cx = chunk % 32, cz = chunk / 32 % 32;
            map_copy_columns(cx * 16 - 1, cz * 16 - 1, 18, 18, 1, copy.data());
            for(int c = 0; c < 18 * 18; c++)
                if(!column_of_one_map(copy.data() + c * map_size_y))
                    bad++;
            columns_read += 18 * 18;
            map_sunblock(cx * 16, 10, cz * 16);
            map_get(cx * 16 + 3, 63, cz * 16 + 3);
            chunk += 13;
        }
    };
    std::vector<std::thread> readers;
    for(int k = 0; k < 3; k++)
        readers.emplace_back(reader, k);

    for(int round = 0; round < 6; round++) {
        for(int k = 0; k < 2000; k++)
            map_set((k * 37 + round) % 512, 63, (k * 91) % 512, k % 2 ? EDIT : MAP_AIR);
        const auto& next = round % 2 ? map_a() : map_b();
        ASSERT_TRUE(map_vxl_load_world(next.data(), next.size()));
    }
    // Let the readers see the last map too before stopping them.
    long seen = columns_read.load();
    while(columns_read.load() < seen + 3 * 18 * 18)
        std::this_thread::yield();
    stop = true;
    for(auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(columns_read.load(), 0);
    struct map_store_figures after;
    map_store_figures_get(&after);
    map_store_headroom_set(0);
    if(map_layout_current() == MAP_LAYOUT_COMPACT) {
        EXPECT_GT(after.relocations, before.relocations);
        EXPECT_GT(after.compactions, before.compactions);
    }
}

// Giving the store back while workers copy columns: each column a reader
// sees is the whole map or air, never half of it, and nothing deadlocks.
TEST(MapThreads, ReleaseWhileReadersCopyGivesWholeColumnsOrAir) {
    map_init();
    ASSERT_TRUE(map_vxl_load_world(map_a().data(), map_a().size()));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> air_seen{0}, map_seen{0};
    auto reader = [&](int id) {
        uint32_t column[map_size_y];
        for(int k = id * 1013; !stop.load(); k += 7) {
            map_copy_column(k % 512, k / 512 % 512, column);
            bool air = std::all_of(column, column + map_size_y, [](uint32_t c) { return c == MAP_AIR; });
            bool a = true;
            for(int y = 0; y < map_size_y; y++)
                a = a && column[y] == (y <= 3 ? COLOR_A : MAP_AIR);
            if(air)
                air_seen++;
            else if(a)
                map_seen++;
            else
                bad++;
            uint32_t block = map_get(k % 512, 2, 9);
            if(block != MAP_AIR && block != COLOR_A)
                bad++;
        }
    };
    std::vector<std::thread> readers;
    for(int k = 0; k < 3; k++)
        readers.emplace_back(reader, k);
    for(int round = 0; round < 6; round++) {
        // Each state is seen by some reader before the next one comes.
        long seen = map_seen.load();
        while(map_seen.load() < seen + 64)
            std::this_thread::yield();
        map_release();
        seen = air_seen.load();
        while(air_seen.load() < seen + 64)
            std::this_thread::yield();
        ASSERT_TRUE(map_vxl_load_world(map_a().data(), map_a().size()));
    }
    stop = true;
    for(auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

// Plain (not atomic) data guarded by one column lock: ThreadSanitizer
// reports any access the lock fails to order, and the pair read under the
// shared lock must never be caught between the writer's two stores.
TEST(MapThreads, ColumnLockExcludesWritersAndLetsReadersShare) {
    map_init();
    struct map_column_lock& lock = map_column_locks[12345];
    long first = 0, second = 0;
    std::atomic<int> torn{0};
    auto writer = [&] {
        for(int k = 0; k < 20000; k++) {
            std::unique_lock<struct map_column_lock> hold(lock);
            first++;
            second++;
        }
    };
    auto reader = [&] {
        for(int k = 0; k < 20000; k++) {
            std::shared_lock<struct map_column_lock> hold(lock);
            if(first != second)
                torn++;
        }
    };
    std::vector<std::thread> threads;
    for(int k = 0; k < 2; k++) {
        threads.emplace_back(writer);
        threads.emplace_back(reader);
    }
    for(auto& t : threads)
        t.join();
    EXPECT_EQ(first, 40000);
    EXPECT_EQ(second, 40000);
    EXPECT_EQ(torn.load(), 0);
}

// A reader holding a column across a load: the load may not write the
// store until the column is given back, and a reader arriving while the
// load runs waits for the whole new map.
TEST(MapThreads, LoadWaitsForAHeldColumn) {
    map_init();
    ASSERT_TRUE(map_vxl_load_world(map_a().data(), map_a().size()));
    struct map_column_lock& lock = map_column_locks[77 + map_size_x * 300];
    lock.lock_shared();
    std::atomic<bool> started{false}, loaded{false};
    std::thread loader([&] {
        started = true;
        EXPECT_TRUE(map_vxl_load_world(map_b().data(), map_b().size()));
        loaded = true;
    });
    while(!started.load())
        std::this_thread::yield();
    // However long the reader keeps the column, the load stays out.
    bool stayed_out = true;
    for(int k = 0; k < 200; k++) {
        stayed_out = stayed_out && !loaded.load() && map_get_main(77, 0, 300) == COLOR_A;
        std::this_thread::yield();
    }
    EXPECT_TRUE(stayed_out);
    lock.unlock_shared();
    uint32_t column[map_size_y];
    map_copy_column(401, 9, column);
    loader.join();
    EXPECT_TRUE(column_of_one_map(column));
    map_copy_column(77, 300, column);
    EXPECT_EQ(column[6], COLOR_B);
}

} // namespace
