/*
 * Checks how an address is joined to a base or root URL, and how the HTTP client builds a post
 * body and queues requests. Both tests take their client from a network manager initialised with
 * two null pointers, and no frame is run, so the requests stay in the queue where the test can
 * inspect them. Values added to the post buffer gather there until a post is sent, which moves
 * them into the queued request and leaves the buffer empty.
 */
#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include <gtest/gtest.h>

#include <string>

using Torvane::ClientCore::HTTPConnectionManager;
using Torvane::ClientCore::NetworkManager;
using Torvane::EngineCore::Buffer;
using Torvane::EngineCore::String;

TEST(NetworkManager, BuildValidUrl)
{
    // One manager serves all the cases, so the root URL is set again for each case, even when it
    // is empty; otherwise the root of an earlier case would still apply. The base wins over the
    // root: "b.zpk" takes the root's directory only when the base is empty. A leading slash keeps
    // just the scheme, host and port of the base.
    NetworkManager oNetwork;
    ASSERT_TRUE(oNetwork.Init(nullptr, nullptr));
    const struct
    {
        const char* pAddress;
        const char* pBase;
        const char* pRoot;
        const char* pResult;
    } aCases[] = {
        {"http://a/b.zpk", "http://base/", "", "http://a/b.zpk"},
        {"file:///x/y.zpk", "", "http://root/dir/", "file:///x/y.zpk"},
        {"b.zpk", "http://base/dir/", "", "http://base/dir/b.zpk"},
        {"/top/b.zpk", "http://base:80/dir/", "", "http://base:80/top/b.zpk"},
        {"/top/b.zpk", "http://base", "", "http://base/top/b.zpk"},
        {"b.zpk", "", "http://root/dir/", "http://root/dir/b.zpk"},
        {"b.zpk", "", "", "b.zpk"},
    };
    for (const auto& c : aCases)
    {
        oNetwork.GetHTTPConnectionManager()->SetRootURL(String(c.pRoot));
        EXPECT_EQ(std::string(c.pResult),
                  oNetwork.BuildValidUrl(String(c.pAddress), String(c.pBase)).GetBuffer())
            << c.pAddress << " on " << c.pBase;
    }
}

TEST(HTTPConnectionManager, RequestsAndPostBuffer)
{
    NetworkManager oNetwork;
    ASSERT_TRUE(oNetwork.Init(nullptr, nullptr));
    HTTPConnectionManager& oClient = *oNetwork.GetHTTPConnectionManager();
    oClient.AddPostValue(String("a"), String("1 2"), 0);
    oClient.AddPostValue(String(), String("ignored"), 0);
    Buffer oBytes;
    // The length is passed explicitly, so the zero byte in the middle is kept as data.
    oBytes.AddData(3, "x\0y");
    oClient.AddPostValue(String("b"), oBytes, 3);
    // A lone value is appended as it stands. The total is 5 bytes for "a=1 2", 1 for the
    // separator, 5 for "b=x", zero and "y", and 4 for "&raw", which makes 15; the value without a
    // name adds nothing.
    oClient.AddPostValue(String("&raw"));
    EXPECT_EQ(std::string("a=1 2&b=x\0y&raw", 15),
              std::string(reinterpret_cast<const char*>(oClient.GetPostBuffer().GetData()),
                          oClient.GetPostBuffer().GetSize()));

    int iUser = 0;
    ASSERT_TRUE(oClient.SendPostMessage(String("http://h/p"), String("c=1"), nullptr, &iUser, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, oClient.GetPostBuffer().GetSize()) << "the values went with the request";
    ASSERT_TRUE(oClient.SendGetMessage(String("http://h"), String(), nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr));
    // An empty URL is refused before anything is queued, so the count below stays at two.
    EXPECT_FALSE(oClient.SendGetMessage(String(), String(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(2u, oClient.GetRequestCount());
    const Torvane::ClientCore::HTTPRequest* pPost = oClient.GetQueuedRequest(0);
    EXPECT_EQ((uint32_t)HTTPConnectionManager::kMethodPost, pPost->iKind);
    EXPECT_EQ(15u, pPost->oBody.GetSize()) << "the post buffer as it was when sent";
    EXPECT_EQ(&iUser, pPost->pProcessUser1);
    EXPECT_EQ("http://h/", std::string(oClient.GetQueuedRequest(1)->sURL.GetBuffer())) << "a path is added";
    EXPECT_EQ(nullptr, oClient.GetQueuedRequest(2));

    // Dropping the post leaves the get request in the queue, which gives the reset something to
    // clear.
    EXPECT_TRUE(oClient.DropQueuedRequest(oClient.GetQueuedRequest(0)));
    EXPECT_EQ(1u, oClient.GetRequestCount());
    oClient.Reset(true);
    EXPECT_EQ(0u, oClient.GetRequestCount());

    // Without a network manager nothing can be made.
    HTTPConnectionManager oAlone;
    EXPECT_FALSE(oAlone.SendGetMessage(String("http://h/g"), String(), nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr));
}
