/*
 * Exercises three fixed-capacity types at their limits: full, empty, and reused after a removal.
 * In the Pool and Queue tests the container lives in an inner block, so its destructor has run
 * before MemoryCheck gives its verdict.
 */
#include "EngineCore/LowLevel/Core/Pool.h"
#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/StaticString.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <string>

using namespace Torvane::EngineCore;

TEST(Pool, TakesUntilFullAndReusesTheLastGivenBack)
{
    QelTest::MemoryCheck oCheck;
    {
        Pool<int> p;
        ASSERT_TRUE(p.Create(3));
        // Nodes come back last in, first out: b then a are given back, so a is taken first.
        int* a = p.Take();
        int* b = p.Take();
        int* c = p.Take();
        ASSERT_TRUE(a && b && c);
        EXPECT_LT(a, b) << "free nodes are threaded in address order";
        EXPECT_EQ(nullptr, p.Take());
        EXPECT_EQ(3u, p.GetUsedCount());
        p.GiveBack(b);
        p.GiveBack(a);
        EXPECT_EQ(1u, p.GetUsedCount());
        EXPECT_EQ(a, p.Take());
        EXPECT_EQ(b, p.Take());
        EXPECT_TRUE(p.Holds(c));
        int x;
        EXPECT_FALSE(p.Holds(&x));
    }
    oCheck.Expect();
}

TEST(Queue, RefusesWhenFullAndWraps)
{
    QelTest::MemoryCheck oCheck;
    {
        Queue<std::string> q;
        ASSERT_TRUE(q.Create(2));
        EXPECT_TRUE(q.PushBack("one"));
        EXPECT_TRUE(q.PushBack("two"));
        EXPECT_FALSE(q.PushBack("three"));
        EXPECT_EQ("one", *q.Front());
        q.PopFront();
        // The freed slot is reused, so the contents wrap round the end of the storage while At
        // still counts from the front.
        EXPECT_TRUE(q.PushBack("three"));
        EXPECT_EQ("two", q.At(0));
        EXPECT_EQ("three", q.At(1));
        q.PopFront();
        q.PopFront();
        EXPECT_EQ(nullptr, q.Front());
        q.PushBack("left for the destructor");
    }
    oCheck.Expect();
}

TEST(StaticString, KeepsItsContentWhenTextDoesNotFit)
{
    StaticString<1024> s("Resources/Textures/sky");
    // GetLength counts the terminator: 22 characters give 23. Hence 1023 characters just fit in
    // 1024, and 1024 do not.
    EXPECT_EQ(23u, s.GetLength());
    const std::string sTooLong(1024, 'x');
    s = sTooLong.c_str();
    EXPECT_TRUE(s == "Resources/Textures/sky");
    s = std::string(1023, 'y').c_str();
    EXPECT_EQ(1024u, s.GetLength());
    s += "z";
    EXPECT_EQ(1024u, s.GetLength()) << "appending past the capacity changes nothing";

    StaticString<16> t("abc");
    t += "def";
    EXPECT_TRUE(t == "abcdef");
    EXPECT_TRUE(t.Right(2) == "ef");
    EXPECT_EQ(3, t.FindFirst("def"));
    t = "";
    EXPECT_EQ(1u, t.GetLength());
    EXPECT_TRUE(t.IsEmpty());
}
