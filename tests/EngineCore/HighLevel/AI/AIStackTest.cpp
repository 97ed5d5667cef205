// The AI stack: temporary handles and what they own, the model registry, the
// native API table it installs and the plug-ins.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/AI/QelXPlugin.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "support/EngineAllocations.h"
#include "support/LogCapture.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// A compiled model the stack accepts; it has no states, handlers or
// variables.
class AIStackTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
};
const QelX::StateMapEntry AIStackTestAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry AIStackTestAI::kHandlerMap[] = {{"", nullptr}};
const QelX::VariableMapEntry AIStackTestAI::kVariableMap[] = {{"", 0}};

} // namespace

QELX_REGISTER_NATIVE_AI_MODEL(AIStackTestAI);

namespace
{

AIModel* NewModel(const char* pName)
{
    AIModel* p = nullptr;
    EXPECT_TRUE(AIModel::Create(&p));
    p->SetName(String(pName));
    return p;
}

// Stands in for the current table while a test installs its own.
class CurrentTableGuard
{
public:
    CurrentTableGuard() : pFormer(QelX::__pQelXEAPIMI) { QelX::__pQelXEAPIMI = nullptr; }
    ~CurrentTableGuard() { QelX::__pQelXEAPIMI = pFormer; }

private:
    QelX::AIEngineAPI* pFormer;
};

int iObject = 0, iOther = 0;

} // namespace

TEST(AIStackHandles, ReadersRefuseWhatNoEntryOfTheRunningCallNames)
{
    AIStack oStack;
    const uint32 h1 = oStack.CreateTemporaryHandle(AIStack::kHandleObject, &iObject, false);
    const uint32 h2 = oStack.CreateTemporaryHandle(AIStack::kHandleScene, &iOther, false);
    EXPECT_NE(0u, h1);
    EXPECT_EQ(h1 + 1, h2);
    EXPECT_EQ(&iObject, oStack.GetTemporaryHandlePointer(h1, AIStack::kHandleObject));
    EXPECT_EQ(&iOther, oStack.GetTemporaryHandlePointer(h2, AIStack::kHandleScene));

    struct Case
    {
        const char* pWhat;
        uint32 iValue;
        uint8 iKind;
    };
    const Case aRefused[] = {
        {"handle 0", 0, AIStack::kHandleObject},
        {"the failure value", AIStack::kInvalidHandle, AIStack::kHandleObject},
        {"past the table", h2 + 1, AIStack::kHandleScene},
        {"far past the table", h2 + 1000, AIStack::kHandleScene},
        {"another kind", h1, AIStack::kHandleScene},
    };
    for (const Case& c : aRefused) EXPECT_EQ(nullptr, oStack.GetTemporaryHandlePointer(c.iValue, c.iKind)) << c.pWhat;

    // Only handle-typed values are read as handles.
    QelX::AIVariable oHandle, oNumber;
    oHandle.SetHandleValue(h1);
    oNumber.SetNumberValue((float)h1);
    EXPECT_EQ(&iObject, oStack.GetTemporaryHandlePointer(oHandle, AIStack::kHandleObject));
    EXPECT_EQ(nullptr, oStack.GetTemporaryHandlePointer(oNumber, AIStack::kHandleObject));

    // An object that goes away stops being named.
    oStack.InvalidateTemporaryHandles(&iObject);
    EXPECT_EQ(nullptr, oStack.GetTemporaryHandlePointer(h1, AIStack::kHandleObject));
    EXPECT_EQ(&iOther, oStack.GetTemporaryHandlePointer(h2, AIStack::kHandleScene));
}

TEST(AIStackHandles, AHandleKeptPastItsCallNeverNamesALaterEntry)
{
    AIStack oStack;
    const uint32 hKept = oStack.CreateTemporaryHandle(AIStack::kHandleObject, &iObject, false);
    oStack.Reset();
    EXPECT_EQ(0u, oStack.GetTemporaryHandleCount());
    EXPECT_EQ(nullptr, oStack.GetTemporaryHandlePointer(hKept, AIStack::kHandleObject));

    // The next call's first entry names another object under another value.
    const uint32 hNext = oStack.CreateTemporaryHandle(AIStack::kHandleObject, &iOther, false);
    EXPECT_NE(hKept, hNext);
    EXPECT_EQ(nullptr, oStack.GetTemporaryHandlePointer(hKept, AIStack::kHandleObject));
    EXPECT_EQ(&iOther, oStack.GetTemporaryHandlePointer(hNext, AIStack::kHandleObject));

    // Many handles in one call: the table grows and every value reads back.
    std::vector<int> aThings(3000);
    std::vector<uint32> aValues;
    for (int& i : aThings) aValues.push_back(oStack.CreateTemporaryHandle(AIStack::kHandleScene, &i, false));
    for (size_t i = 0; i < aThings.size(); i++)
        ASSERT_EQ(&aThings[i], oStack.GetTemporaryHandlePointer(aValues[i], AIStack::kHandleScene));
    EXPECT_EQ(3001u, oStack.GetTemporaryHandleCount());
}

// A call that names the same things over and over (a model variable's table
// read in a loop over a large document) keeps one entry for each: the table
// grows with the things named, not with the times they are named. Owned
// entries are each a new one; a thing that goes takes its entries along,
// and a later thing at its address gets a new entry.
TEST(AIStackHandles, OneBorrowedEntryPerThingAndKindInACall)
{
    AIStack oStack;
    std::vector<int> aThings(5000);
    std::vector<uint32> aFirst;
    for (int& i : aThings) aFirst.push_back(oStack.CreateTemporaryHandle(AIStack::kHandleXMLElement, &i, false));
    for (int iRound = 0; iRound < 20; iRound++)
        for (size_t i = 0; i < aThings.size(); i++)
            ASSERT_EQ(aFirst[i], oStack.CreateTemporaryHandle(AIStack::kHandleXMLElement, &aThings[i], false));
    EXPECT_EQ(aThings.size(), oStack.GetTemporaryHandleCount());

    // Another kind for the same address is another entry.
    const uint32 hOtherKind = oStack.CreateTemporaryHandle(AIStack::kHandleXMLAttribute, &aThings[0], false);
    EXPECT_NE(aFirst[0], hOtherKind);
    EXPECT_EQ(&aThings[0], oStack.GetTemporaryHandlePointer(hOtherKind, AIStack::kHandleXMLAttribute));

    // The thing goes: both of its entries stop naming it, the others stay.
    oStack.InvalidateTemporaryHandles(&aThings[0]);
    EXPECT_EQ(nullptr, oStack.GetTemporaryHandlePointer(aFirst[0], AIStack::kHandleXMLElement));
    EXPECT_EQ(nullptr, oStack.GetTemporaryHandlePointer(hOtherKind, AIStack::kHandleXMLAttribute));
    EXPECT_EQ(&aThings[1], oStack.GetTemporaryHandlePointer(aFirst[1], AIStack::kHandleXMLElement));
    const uint32 hLater = oStack.CreateTemporaryHandle(AIStack::kHandleXMLElement, &aThings[0], false);
    EXPECT_NE(aFirst[0], hLater);
    EXPECT_EQ(&aThings[0], oStack.GetTemporaryHandlePointer(hLater, AIStack::kHandleXMLElement));
    EXPECT_EQ(nullptr, oStack.GetTemporaryHandlePointer(aFirst[0], AIStack::kHandleXMLElement));

    // Owned entries are never shared.
    const uint32 iCount = oStack.GetTemporaryHandleCount();
    EXPECT_NE(oStack.CreateTemporaryHandle(AIStack::kHandleObject, &aThings[1], true),
              oStack.CreateTemporaryHandle(AIStack::kHandleObject, &aThings[1], true));
    EXPECT_EQ(iCount + 2, oStack.GetTemporaryHandleCount());

    // The next call shares nothing with this one.
    oStack.Reset();
    const uint32 hNext = oStack.CreateTemporaryHandle(AIStack::kHandleXMLElement, &aThings[1], false);
    EXPECT_NE(aFirst[1], hNext);
    EXPECT_EQ(nullptr, oStack.GetTemporaryHandlePointer(aFirst[1], AIStack::kHandleXMLElement));
    EXPECT_EQ(1u, oStack.GetTemporaryHandleCount());
}

// A call reading a large document names hundreds of thousands of things:
// the table and its index stay within 20 bytes a thing at their largest,
// and at that size every entry still reads back with its kind, is found
// again, and goes when its thing goes, whatever its kind. Owned entries are
// never found nor invalidated.
TEST(AIStackHandles, ALargeCallKeepsEachEntrySmallAndStillFindsEveryOne)
{
    const uint32 kThings = 200000;
    std::vector<int> aThings(kThings);
    AIStack oStack;
    std::vector<uint32> aValues(kThings);
    const int64_t iBefore = Memory::GetAllocSize();
    {
        QelTest::EngineAllocations oAllocations;
        for (uint32 i = 0; i < kThings; i++)
            aValues[i] = oStack.CreateTemporaryHandle((uint8)i, &aThings[i], false);
        EXPECT_LE(oAllocations.GetPeak() - iBefore, (int64_t)kThings * 20);
    }
    for (uint32 i = 0; i < kThings; i++)
    {
        ASSERT_EQ(&aThings[i], oStack.GetTemporaryHandlePointer(aValues[i], (uint8)i)) << i;
        ASSERT_EQ(nullptr, oStack.GetTemporaryHandlePointer(aValues[i], (uint8)(i + 1))) << i;
        ASSERT_EQ(aValues[i], oStack.CreateTemporaryHandle((uint8)i, &aThings[i], false)) << i;
    }
    EXPECT_EQ(kThings, oStack.GetTemporaryHandleCount());

    // A second kind for every tenth thing, and an owned entry for one.
    std::vector<uint32> aSecond(kThings);
    for (uint32 i = 0; i < kThings; i += 10)
    {
        aSecond[i] = oStack.CreateTemporaryHandle((uint8)(i + 7), &aThings[i], false);
        ASSERT_NE(aValues[i], aSecond[i]);
    }
    const uint32 hOwned = oStack.CreateTemporaryHandle(AIStack::kHandleObject, &aThings[30], true);

    // Every third thing goes.
    for (uint32 i = 0; i < kThings; i += 3) oStack.InvalidateTemporaryHandles(&aThings[i]);
    for (uint32 i = 0; i < kThings; i++)
    {
        const bool bGone = i % 3 == 0;
        ASSERT_EQ(bGone ? nullptr : &aThings[i], oStack.GetTemporaryHandlePointer(aValues[i], (uint8)i)) << i;
        if (i % 10 == 0)
        {
            ASSERT_EQ(bGone ? nullptr : &aThings[i], oStack.GetTemporaryHandlePointer(aSecond[i], (uint8)(i + 7)))
                << i;
        }
        // A thing that went gets a new entry, one that stays its old one.
        const uint32 hAgain = oStack.CreateTemporaryHandle((uint8)i, &aThings[i], false);
        ASSERT_EQ(bGone, aValues[i] != hAgain) << i;
        ASSERT_EQ(&aThings[i], oStack.GetTemporaryHandlePointer(hAgain, (uint8)i)) << i;
    }
    EXPECT_EQ(&aThings[30], oStack.GetTemporaryHandlePointer(hOwned, AIStack::kHandleObject));

    // What the call grew goes back when it ends.
    oStack.Reset();
    EXPECT_LE(Memory::GetAllocSize() - iBefore, 64 << 10);
    EXPECT_EQ(nullptr, oStack.GetTemporaryHandlePointer(aValues[1], 1));
}

TEST(AIStackHandles, EachClearingGivesTheNextCallAnotherSerial)
{
    AIStack oStack;
    std::vector<uint32> aSerials = {oStack.GetCallSerial()};
    for (int i = 0; i < 3; i++)
    {
        oStack.CreateTemporaryHandle(AIStack::kHandleObject, &iObject, false);
        EXPECT_EQ(aSerials.back(), oStack.GetCallSerial()) << "fixed while the call runs";
        oStack.Reset();
        aSerials.push_back(oStack.GetCallSerial());
    }
    for (size_t i = 0; i < aSerials.size(); i++)
    {
        EXPECT_NE(0u, aSerials[i]);
        for (size_t j = 0; j < i; j++) EXPECT_NE(aSerials[j], aSerials[i]);
    }
}

// Documents freed with the handle table take their handles along: their
// watched nodes are not announced one by one, and the hook stays installed.
TEST(AIStackHandles, OwnedDocumentsGoWithoutAnnouncingTheirNodes)
{
    static int iHeard = 0;
    const XMLNode::ReleaseHook pFormer = XMLNode::GetReleaseHook();
    const XMLNode::ReleaseHook pCounting = [](uint32, const void*) { iHeard++; };
    XMLNode::SetReleaseHook(pCounting);
    iHeard = 0;
    {
        AIStack oStack;
        XMLObject* pOwned = nullptr;
        ASSERT_TRUE(QEL_ALLOC(pOwned, true, 0));
        ASSERT_TRUE(pOwned->CreateFromString("<a><b/></a>"));
        pOwned->RootElement()->SetWatchMark(oStack.GetCallSerial());
        pOwned->RootElement()->GetChild(0u)->SetWatchMark(oStack.GetCallSerial());
        oStack.CreateTemporaryHandle(AIStack::kHandleXMLObject, pOwned, true);
        oStack.Reset();
        EXPECT_EQ(0, iHeard);
        EXPECT_EQ(pCounting, XMLNode::GetReleaseHook());

        // A document that is not the table's own still announces them.
        XMLObject oKept;
        ASSERT_TRUE(oKept.CreateFromString("<a/>"));
        oKept.RootElement()->SetWatchMark(1);
        oKept.Empty();
        EXPECT_EQ(1, iHeard);
    }
    XMLNode::SetReleaseHook(pFormer);
}

TEST(AIStackHandles, OwnedContainersAreFreedWhenTheOutermostCallEndsAndBorrowedOnesAreNot)
{
    QelTest::MemoryCheck oMemory;
    {
        AIStack oStack;
        // The handle table keeps its storage from call to call.
        oStack.CreateTemporaryHandle(AIStack::kHandleObject, &iObject, false);
        oStack.Reset();
        oMemory.Rebase();

        AIVariableArray* pTable = nullptr;
        ASSERT_TRUE(QEL_ALLOC(pTable, true, 0));
        pTable->AddEmpty(2);
        (*pTable)[0].SetStringValue(String("a text long enough to need a buffer of its own"));
        (*pTable)[1].SetType(AIVariable::kTypeTable);
        AIVariableHashTable* pHash = nullptr;
        ASSERT_TRUE(QEL_ALLOC(pHash, true, 0));
        AIVariable oItem;
        oItem.SetNumberValue(3.0f);
        pHash->Add(String("key"), oItem);
        XMLObject* pXML = nullptr;
        ASSERT_TRUE(QEL_ALLOC(pXML, true, 0));
        ASSERT_TRUE(pXML->CreateFromString("<a><b/></a>"));

        // A borrowed table stays with its owner.
        AIVariable oVariable;
        oVariable.SetType(AIVariable::kTypeTable);
        oVariable.GetTableValue()->AddEmpty(1);

        oStack.CreateTemporaryHandle(AIStack::kHandleTable, pTable, true);
        oStack.CreateTemporaryHandle(AIStack::kHandleHashTable, pHash, true);
        oStack.CreateTemporaryHandle(AIStack::kHandleXMLObject, pXML, true);
        const uint32 hBorrowed = oStack.CreateTemporaryHandle(AIStack::kHandleTable, oVariable.GetTableValue(), false);
        EXPECT_EQ(oVariable.GetTableValue(), oStack.GetTemporaryHandlePointer(hBorrowed, AIStack::kHandleTable));

        oStack.Reset();
        EXPECT_EQ(1u, oVariable.GetTableValue()->GetCount());
        oVariable.SetType(AIVariable::kTypeNil);
        oStack.Reset();
        oMemory.Expect();
    }
}

TEST(AIStackModels, OnlyModelsWithACompiledClassRegisterOnce)
{
    QelTest::LogCapture oLog;
    AIStack oStack;
    AIModel* pBound = NewModel("AIStackTestAI");
    AIModel* pUnbound = NewModel("NoSuchCompiledAI");

    EXPECT_TRUE(oStack.RegisterAIModel(pBound));
    EXPECT_TRUE(oLog.Has('M', "Registered AIModel 'AIStackTestAI'"));
    EXPECT_FALSE(oStack.RegisterAIModel(pBound));
    EXPECT_FALSE(oStack.RegisterAIModel(pUnbound));
    EXPECT_EQ((std::vector<std::string>{"Failed Registering AIModel 'AIStackTestAI'",
                                        "Failed Registering AIModel 'NoSuchCompiledAI'"}),
              oLog.Texts('W'));
    EXPECT_EQ(1u, oStack.GetAIModelCount());

    // Unregistering a model that is not registered changes nothing.
    oStack.UnregisterAIModel(pUnbound);
    EXPECT_EQ(1u, oStack.GetAIModelCount());

    // The stack's reference keeps the model alive after its owner lets go.
    pBound->Release();
    EXPECT_TRUE(oStack.IsAIModelRegistered(pBound));
    oStack.UnregisterAllAIModels();
    EXPECT_EQ(0u, oStack.GetAIModelCount());
    EXPECT_TRUE(oLog.Has('M', "Unregistered AIModel 'AIStackTestAI'"));
    EXPECT_TRUE(oLog.Has('M', "Unregistered all AIModels"));
    pUnbound->Release();
}

TEST(AIStackNativeAPI, TheFirstStackInstallsTheTableAndLaterOnesFindItCurrent)
{
    CurrentTableGuard oGuard;
    QelTest::LogCapture oLog;
    std::unique_ptr<AINativeAPI> pTable(new AINativeAPI());
    {
        AIStack oFirst;
        EXPECT_TRUE(oFirst.LoadNativeAPI(pTable.get()));
        EXPECT_EQ(pTable.get(), QelX::__pQelXEAPIMI);
        EXPECT_EQ(pTable.get(), oFirst.GetNativeAPI());
        EXPECT_NE(nullptr, pTable->GetSlot(1));
    }
    oLog.Clear();
    // A later game's stack registers nothing again.
    pTable->RegisterCallback(0x0C0B94C3, nullptr);
    AIStack oSecond;
    EXPECT_FALSE(oSecond.LoadNativeAPI(pTable.get()));
    EXPECT_EQ(nullptr, oSecond.GetNativeAPI());
    EXPECT_EQ(nullptr, pTable->GetSlot(1));
    EXPECT_FALSE(oLog.Has('M', "Registered 1421 native API functions"));

    // A table that goes stops being current, so one made later at the same
    // place still loads.
    pTable.reset();
    EXPECT_EQ(nullptr, QelX::__pQelXEAPIMI);
}

namespace
{
class PackagePlugin : public QelX::Plugin
{
public:
    explicit PackagePlugin(QelX::AIEngineAPI* p) : pAPI(p) {}
    uint32 GetSDKVersion() const override { return kSDKVersionCurrent; }
    void SetContentsDirectory(const char*) override {}
    QelX::AIEngineAPI* GetAIEngineAPI() override { return pAPI; }
    uint32 GetAIPackageCount() const override { return 2; }
    const void* GetAIPackageAt(uint32) const override
    {
        iPackagesAsked++;
        return nullptr;
    }
    void SetJavaVM(void*) override {}
    void SetDirect3DDevice(void*) override {}
    void SetXAudio2(void*) override {}
    void OnEngineEvent(uint32, uint32, const void*) override {}

    mutable int iPackagesAsked = 0;

private:
    QelX::AIEngineAPI* pAPI;
};

// A plug-in's own table: it counts what the engine registers into it.
class CountingAPI : public QelX::AIEngineAPI
{
public:
    void RegisterCallback(uint32, QelX::AIFunctionCallback p) override { iCount += p != nullptr; }
    int iCount = 0;
};
} // namespace

TEST(AIStackPlugins, APluginGetsEveryCallbackInItsTableAndItsPackagesAskedAgainOnReinit)
{
    AIStack oStack;
    CountingAPI oAPI;
    PackagePlugin oWithTable(&oAPI), oWithout(nullptr);
    EXPECT_TRUE(oStack.RegisterNativePlugin(&oWithTable));
    EXPECT_TRUE(oStack.RegisterNativePlugin(&oWithout));
    EXPECT_FALSE(oStack.RegisterNativePlugin(&oWithTable));
    EXPECT_EQ(1421, oAPI.iCount);
    EXPECT_EQ(2, oWithTable.iPackagesAsked);

    EXPECT_TRUE(oStack.Reinit());
    EXPECT_EQ(2u, oStack.GetNativePluginCount());
    EXPECT_EQ(4, oWithTable.iPackagesAsked);
    EXPECT_EQ(4, oWithout.iPackagesAsked);
    EXPECT_EQ(0u, oStack.GetNativePluginFunctions().GetCount());

    oStack.UnregisterAllNativePlugins();
    EXPECT_EQ(0u, oStack.GetNativePluginCount());
}
