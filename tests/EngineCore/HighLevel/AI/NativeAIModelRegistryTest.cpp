// The registry of compiled AI models: capacity and out-of-range reads.
#include "EngineCore/HighLevel/AI/NativeAIModelRegistry.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
// Returns null, so it yields no model; the test needs just its address, to pass to Register and
// compare with what the registry hands back.
QelX::AIModel* CreateNothing()
{
    return nullptr;
}
const QelX::StateMapEntry* NoStates()
{
    return nullptr;
}
} // namespace

TEST(NativeAIModelRegistry, The1025thRegistrationIsRefusedAndTheFirst1024StayReachable)
{
    // The index checks below count on this registry starting empty: Model0 must land at index 0
    // and Model1023 at 1023.
    std::unique_ptr<NativeAIModelRegistry> pRegistry(new NativeAIModelRegistry());
    std::vector<std::string> aNames;
    // All 1025 names exist before the first registration and the vector stays unchanged
    // afterwards, so every c_str() pointer remains valid through the reads below.
    for (int i = 0; i < 1025; i++) aNames.push_back("Model" + std::to_string(i));
    for (uint32 i = 0; i < 1024; i++)
        ASSERT_TRUE(pRegistry->Register(&CreateNothing, &NoStates, nullptr, nullptr, aNames[i].c_str()));
    {
        QelTest::LogCapture oLog;
        EXPECT_FALSE(pRegistry->Register(&CreateNothing, &NoStates, nullptr, nullptr, aNames[1024].c_str()));
        EXPECT_TRUE(
            oLog.Has('E', "Native AI model 'Model1024' not registered: the registry is full (1024 models)"));
    }
    // The refused call must leave the count alone, since 1023 is the last valid index.
    EXPECT_EQ(1024u, pRegistry->GetCount());

    EXPECT_STREQ("Model0", pRegistry->GetNameAt(0));
    EXPECT_STREQ("Model1023", pRegistry->GetNameAt(1023));
    EXPECT_EQ(&CreateNothing, pRegistry->GetCreateInstanceProcAt(1023));
    EXPECT_EQ(&NoStates, pRegistry->GetStateMapProcAt(1023));
    // An index equal to the count reads nothing.
    EXPECT_EQ(nullptr, pRegistry->GetNameAt(1024));
    EXPECT_EQ(nullptr, pRegistry->GetCreateInstanceProcAt(1024));
    EXPECT_EQ(nullptr, pRegistry->GetStateMapProcAt(1024));
    EXPECT_EQ(nullptr, pRegistry->GetHandlerMapProcAt(1024));
    EXPECT_EQ(nullptr, pRegistry->GetVariableMapProcAt(1024));
    // The largest uint32: a bounds test written as index + 1 <= count would wrap to 0 and let it
    // through.
    EXPECT_EQ(nullptr, pRegistry->GetNameAt(0xFFFFFFFF));
}
