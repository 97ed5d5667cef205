// HUD fixtures: a tree of its own, made and released through the engine's
// allocator with every block checked back; log lines captured.
#pragma once

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "support/LogCapture.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace QelTest
{

// Writes an action's program through its builders:
//   Program(p).Command(12).Pointer(e).Number(0).Number(1).Number(1000).End()
class Program
{
public:
    typedef Torvane::EngineCore::HUDAction HUDAction;

    explicit Program(HUDAction* p) : pAction(p) {}
    Program& Command(uint8_t i)
    {
        pAction->BeginCommand((HUDAction::CommandType)i);
        return *this;
    }
    Program& Number(float f)
    {
        uint32_t iBits;
        memcpy(&iBits, &f, 4);
        EXPECT_TRUE(pAction->PushCommandArgument(HUDAction::kArgumentNumber, iBits));
        return *this;
    }
    Program& Boolean(bool b)
    {
        EXPECT_TRUE(pAction->PushCommandArgument(HUDAction::kArgumentBoolean, b));
        return *this;
    }
    Program& Text(const char* p)
    {
        EXPECT_TRUE(pAction->PushCommandArgument(HUDAction::kArgumentString, (uintptr_t)p));
        return *this;
    }
    Program& Pointer(const void* p)
    {
        EXPECT_TRUE(pAction->PushCommandArgument(HUDAction::kArgumentPointer, (uintptr_t)p));
        return *this;
    }
    Program& Runtime(uint8_t iSelector)
    {
        EXPECT_TRUE(pAction->PushCommandRuntimeArgument((HUDAction::RuntimeValue)iSelector));
        return *this;
    }
    Program& End()
    {
        pAction->EndCommand();
        return *this;
    }

private:
    HUDAction* pAction;
};

class HUDTreeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oMemory.Rebase();
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
    }
    void TearDown() override
    {
        if (pTree) pTree->Release();
        pTree = nullptr;
        oMemory.Expect();
    }

    Torvane::EngineCore::HUDElement* Make(uint8_t iKind, const char* pTag = nullptr)
    {
        Torvane::EngineCore::HUDElement* p = pTree->CreateElement(iKind, pTag);
        EXPECT_NE(nullptr, p) << (pTag ? pTag : "(untagged)");
        return p;
    }
    // The roots or a container's children, as their tags.
    std::vector<std::string> Tags(const Torvane::EngineCore::Array<Torvane::EngineCore::HUDElement*>& a) const
    {
        std::vector<std::string> aTags;
        for (uint32_t i = 0; i < a.GetCount(); i++)
        {
            const char* p = pTree->GetElementTag(a[i]);
            aTags.push_back(p ? p : "?");
        }
        return aTags;
    }
    // The element's place in the tree's address order.
    int IndexOf(const Torvane::EngineCore::HUDElement* p) const
    {
        for (uint32_t i = 0; i < pTree->GetElementCount(); i++)
            if (pTree->GetElementAt(i) == p) return (int)i;
        return -1;
    }

    MemoryCheck oMemory;
    Torvane::EngineCore::HUDTree* pTree = nullptr;
};

// The same, for tests that make textures: the kernel keeps the list that
// textures register in once it has grown, so it is grown before the fixture
// counts the blocks.
class HUDTreeWithTexturesFixture : public HUDTreeFixture
{
protected:
    void SetUp() override
    {
        Torvane::EngineCore::GFXTexture* p = nullptr;
        ASSERT_TRUE(Torvane::EngineCore::GFXTexture::CreateEmpty(&p));
        p->Release();
        HUDTreeFixture::SetUp();
    }
};

} // namespace QelTest
