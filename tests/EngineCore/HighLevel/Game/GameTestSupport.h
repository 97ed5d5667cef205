// A started kernel whose graphics device counts as initialised (without a GL
// context), so that the main renderer exists; games made and released
// through the engine's allocator; log lines captured; and readers for the
// records a game queues.
#pragma once

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Torvane
{
namespace EngineCore
{
// Reaches the frame timer's arithmetic without waiting for real frames.
struct GameTestAccess
{
    static void AccountFrameTime(Game& oGame, float fMeasured) { oGame.AccountFrameTime(fMeasured); }
};
} // namespace EngineCore
} // namespace Torvane

namespace QelTest
{
namespace GameSupport
{

using namespace Torvane::EngineCore;

// Every log line while it lives: "M6 text", "W1 text", "E6 text".
class GameLog
{
public:
    GameLog()
    {
        pActive = this;
        Log::SetMessageCallback([](int32 c, const char* p) { pActive->Add("M", c, p); });
        Log::SetWarningCallback([](int32 c, const char* p) { pActive->Add("W", c, p); });
        Log::SetErrorCallback([](int32 c, const char* p) { pActive->Add("E", c, p); });
    }
    ~GameLog()
    {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        pActive = nullptr;
    }
    int Count(const std::string& sLine) const
    {
        int n = 0;
        for (const std::string& s : aLines) n += s == sLine;
        return n;
    }
    int CountContaining(const std::string& sText) const
    {
        int n = 0;
        for (const std::string& s : aLines) n += s.find(sText) != std::string::npos;
        return n;
    }
    void Clear() { aLines.clear(); }

    std::vector<std::string> aLines;

private:
    void Add(const char* pLevel, int32 c, const char* p)
    {
        aLines.push_back(pLevel + std::to_string(c) + " " + p);
    }
    static inline GameLog* pActive = nullptr;
};

// A user-kind record of a message queue: target, model and first argument.
struct UserMessage
{
    uint32 iTarget;
    std::string sModel;
    std::string sFirstArgument;
};

// Reads the user records of a queue (kind 17) from its start; a delayed
// queue has a float before each record.
inline std::vector<UserMessage> ReadUserMessages(const CommandBuffer& oQueue, bool bDelayed)
{
    std::vector<UserMessage> a;
    uint32 iOffset = 0;
    const uint32 iEnd = oQueue.GetSize();
    while (iOffset < iEnd)
    {
        uint32 iValue = 0;
        if (bDelayed && !oQueue.ReadUIntAt(iOffset, iEnd, 4, iValue)) break;
        uint32 iSize = 0;
        if (!oQueue.ReadUIntAt(iOffset, iEnd, 2, iSize)) break;
        const uint32 iNext = iOffset + iSize;
        uint32 iKind = 0, iTarget = 0;
        oQueue.ReadUIntAt(iOffset, iNext, 1, iKind);
        if (iKind == MessageManager::kAIMessageTypeUserEvent)
        {
            const char* pModel = nullptr;
            uint32 iLength = 0, iCount = 0;
            oQueue.ReadUIntAt(iOffset, iNext, 4, iTarget);
            oQueue.ReadStringAt(iOffset, iNext, pModel, iLength);
            oQueue.ReadUIntAt(iOffset, iNext, 1, iCount);
            CommandBuffer::Value oFirst;
            if (iCount) oQueue.ReadValueAt(iOffset, iNext, oFirst);
            a.push_back({iTarget, pModel ? pModel : "", oFirst.pString ? oFirst.pString : ""});
        }
        iOffset = iNext;
    }
    return a;
}

class GameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Kernel* pKernel = Kernel::GetInstance();
        pKernel->Init(KernelMode());
        // The device's GL side is never reached by the game: only its record.
        GFXDevice* pDevice = pKernel->GetGFXDevice();
        pDevice->bInitialized = true;
        pDevice->bSuspend = true;
        pDevice->bFixedFunction = true;
        pDevice->iMaxAnisotropy = 4;
        pDevice->fMaxMipmapBias = 2.0f;
        pKernel->GetMainRenderer();
        WarmDeviceObjectLists();
        WarmTemporaryResourceLists();
        WarmUp();
        oMemory.Rebase();
    }

    // The kernel's lists of the buffers it rebuilds after a lost context
    // keep the room they grew to: made here, it is not counted as a test's.
    static void WarmDeviceObjectLists()
    {
        std::vector<GFXVertexBuffer*> aVBs(32, nullptr);
        std::vector<GFXIndexBuffer*> aIBs(32, nullptr);
        for (GFXVertexBuffer*& p : aVBs) GFXVertexBuffer::CreateEmpty(&p);
        for (GFXIndexBuffer*& p : aIBs) GFXIndexBuffer::CreateEmpty(&p);
        for (GFXVertexBuffer* p : aVBs)
            if (p) p->Release();
        for (GFXIndexBuffer* p : aIBs)
            if (p) p->Release();
    }

    // The resource factory's lists of temporary materials and meshes keep
    // the room they grew to, beyond what the renderer's managers hold.
    static void WarmTemporaryResourceLists()
    {
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        std::vector<Resource*> aResources;
        for (Resource::Type e : {Resource::kTypeMaterial, Resource::kTypeMesh})
            for (int i = 0; i < 32; i++) aResources.push_back(pFactory->CreateTemporaryResource(e));
        for (Resource* p : aResources)
            if (p) p->Release();
    }

    void TearDown() override
    {
        EXPECT_EQ(nullptr, Kernel::GetInstance()->GetCurrentGame());
        oMemory.Expect();
        Kernel::GetInstance()->GetGFXDevice()->bInitialized = false;
        Kernel::GetInstance()->Shutdown();
    }

    // The player's, unless a test needs the editor's edition data.
    virtual Kernel::Mode KernelMode() const { return Kernel::kModePlayer; }
    // Makes what the engine keeps once made (resource tables, say) before
    // the memory count starts.
    virtual void WarmUp() {}

    static Game* NewGame()
    {
        Game* p = nullptr;
        QEL_ALLOC(p, true, 0);
        return p;
    }

    static ObjectFactory& Objects() { return *Kernel::GetInstance()->GetObjectFactory(); }
    static SceneFactory& Scenes() { return *Kernel::GetInstance()->GetSceneFactory(); }
    static ObjectModelFactory& Models() { return *Kernel::GetInstance()->GetObjectModelFactory(); }

    // A listed model whose default object has the type mask.
    static ObjectModel* NewModel(const char* pName, uint32 iType)
    {
        ObjectModel* p = Models().CreateObjectModel(iType);
        p->SetName(pName);
        return p;
    }

    // A named AI model with the handlers; the caller holds its reference.
    static AIModel* NewAIModel(const char* pName, std::vector<const char*> aHandlers = {},
                               std::vector<const char*> aCustom = {})
    {
        AIModel* p = nullptr;
        AIModel::Create(&p);
        p->SetName(pName);
        for (const char* h : aHandlers) p->AddHandler(h);
        for (const char* h : aCustom) p->AddHandler(h)->iFlags |= AIModel::Handler::kFlagCustom;
        return p;
    }

    QelTest::MemoryCheck oMemory;
};

// A game test with a game of its own, released at the end; CheckLeftovers
// runs once it is gone, before the kernel shuts down.
class OneGameTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        pGame = NewGame();
    }
    void TearDown() override
    {
        if (pGame) pGame->Release();
        pGame = nullptr;
        CheckLeftovers();
        GameTest::TearDown();
    }
    virtual void CheckLeftovers() {}

    Game* pGame = nullptr;
};

} // namespace GameSupport
} // namespace QelTest
