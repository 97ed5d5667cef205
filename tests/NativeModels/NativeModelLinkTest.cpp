// The two models of a static library survive the link and are reachable
// through the exported registry functions, procedures included.
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "NativeModels/LinkTestModels.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

// Reads the registry of linked models by index, from the count and names to the procedures that
// create an instance and return its tables. One model is then created and run through the member
// pointers in those tables, with iLastHandled showing which procedure was reached.
TEST(NativeModelLink, BothModelsOfTheStaticLibraryRegistered)
{
    ASSERT_EQ(2u, GetStaticallyLinkedNativeAIModelCount());
    std::set<std::string> oNames;
    for (unsigned i = 0; i < 2; i++)
    {
        ASSERT_NE(nullptr, GetStaticallyLinkedNativeAIModelNameAt(i));
        oNames.insert(GetStaticallyLinkedNativeAIModelNameAt(i));
        EXPECT_NE(nullptr, GetStaticallyLinkedNativeAIModelCreateInstanceProcAt(i));
        EXPECT_NE(nullptr, GetStaticallyLinkedNativeAIModelGetStateMapProcAt(i));
        EXPECT_NE(nullptr, GetStaticallyLinkedNativeAIModelGetHandlerMapProcAt(i));
        EXPECT_NE(nullptr, GetStaticallyLinkedNativeAIModelGetVariableMapProcAt(i));
    }
    // Comparing sets accepts the models in either order, and two distinct names out of two entries
    // rule out a double registration.
    EXPECT_EQ((std::set<std::string>{"LinkTestAI", "OtherLinkTestAI"}), oNames);
    EXPECT_EQ(nullptr, GetStaticallyLinkedNativeAIModelNameAt(2));
    EXPECT_EQ(nullptr, GetStaticallyLinkedNativeAIModelCreateInstanceProcAt(2));
}

TEST(NativeModelLink, AnInstanceRunsTheProceduresOfItsTables)
{
    // The index is found by name, since either model may come first.
    unsigned i = 0;
    while (std::string(GetStaticallyLinkedNativeAIModelNameAt(i)) != "LinkTestAI") i++;
    std::unique_ptr<QelX::AIModel> pInstance(GetStaticallyLinkedNativeAIModelCreateInstanceProcAt(i)());
    ASSERT_NE(nullptr, pInstance);

    const QelX::HandlerMapEntry* pHandlers = GetStaticallyLinkedNativeAIModelGetHandlerMapProcAt(i)();
    EXPECT_STREQ("onShowShip", pHandlers[1].pName);
    QelX::AIVariable oIn(2.5f), oOut;
    EXPECT_EQ(1, (pInstance.get()->*pHandlers[1].pProc)(1, &oIn, &oOut));
    EXPECT_EQ(5, LinkTestAI::iLastHandled);
    EXPECT_TRUE(oOut == 2.5f);

    // The loop procedure ignores its arguments, so nulls will do; it changes iLastHandled from the
    // handler's 5 to 2, which proves the call arrived.
    const QelX::StateMapEntry* pStates = GetStaticallyLinkedNativeAIModelGetStateMapProcAt(i)();
    (pInstance.get()->*pStates[0].pOnLoop)(0, nullptr, nullptr);
    EXPECT_EQ(2, LinkTestAI::iLastHandled);
    EXPECT_STREQ("", pStates[1].pName);
}
