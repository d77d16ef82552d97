/*
 * Checks a message queue bounded both by count and by total bytes. Pushing past either bound drops
 * the oldest messages, though the newest stays even when it alone is over the byte limit. bytes()
 * follows the sum of the lengths held through push, pop and clear.
 */
#include <gtest/gtest.h>

#include <string>

#include "lumeno/incoming_queue.hpp"

namespace {

using kestro::detail::IncomingQueue;

TEST(IncomingQueue, DropsTheOldestOnceTheTotalSizeIsExceeded) {
    // The first argument bounds the count and the second bounds the bytes, as the (2, 1000) test
    // bears out.
    IncomingQueue queue(100, 10);
    queue.push("aaaa");
    queue.push("bbbb");
    EXPECT_EQ(queue.bytes(), 8u);
    queue.push("ccc");  // 11 bytes: the oldest goes
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.bytes(), 7u);
    EXPECT_EQ(queue.pop(), "bbbb");
    EXPECT_EQ(queue.bytes(), 3u);
    EXPECT_EQ(queue.pop(), "ccc");
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0u);
}

TEST(IncomingQueue, KeepsTheNewestMessageEvenWhenItAloneIsTooLarge) {
    IncomingQueue queue(100, 10);
    queue.push("small");
    // 25 bytes pass the 10-byte limit on their own: "small" is dropped, but the new message stays.
    queue.push(std::string(25, 'x'));
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.bytes(), 25u);
    queue.push("next");  // the large one goes as soon as something newer arrives
    EXPECT_EQ(queue.pop(), "next");
}

TEST(IncomingQueue, BoundsTheCountAndClearsItsSize) {
    IncomingQueue queue(2, 1000);
    for (const char* message : {"1", "2", "3"}) queue.push(message);
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.pop(), "2");
    queue.clear();
    EXPECT_EQ(queue.bytes(), 0u);
    queue.push(std::string(999, 'x'));
    queue.push("y");
    // 999 + 1 = 1000 equals the limit, so nothing is dropped.
    EXPECT_EQ(queue.size(), 2u);  // exactly at the size limit is still within it
}

}  // namespace
