// Binding tests on a game of their own: a work folder for hand-made
// resource files, the script-call support, objects released at the end and
// a few readers of script values.
#pragma once

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace QelTest
{

using namespace Torvane::EngineCore;

// Results as comparable text: "n:1.5", "s:text", "b:1", "h", "nil".
inline std::string Show(const ScriptValue& v)
{
    switch (v.iType)
    {
    case ScriptValue::kTypeNumber:
    {
        char a[48];
        snprintf(a, sizeof(a), "n:%g", v.fNumber);
        return a;
    }
    case ScriptValue::kTypeString:
        return std::string("s:") + (v.pString ? v.pString : "");
    case ScriptValue::kTypeBoolean:
        return v.bBoolean ? "b:1" : "b:0";
    case ScriptValue::kTypeHandle:
        return "h";
    case ScriptValue::kTypeNil:
        return "nil";
    default:
        return "?";
    }
}

inline std::string Show(const std::vector<ScriptValue>& a)
{
    std::string s;
    for (const ScriptValue& v : a) s += (s.empty() ? "" : " ") + Show(v);
    return s;
}

inline Vector3 ToVector(const std::vector<ScriptValue>& a)
{
    EXPECT_EQ(3u, a.size());
    Vector3 v;
    for (size_t i = 0; i < 3 && i < a.size(); i++)
    {
        EXPECT_TRUE(a[i].IsNumber()) << i;
        v[(int)i] = a[i].fNumber;
    }
    return v;
}

inline void ExpectVectorNear(const Vector3& e, const Vector3& a, float fTolerance, const std::string& sWhat)
{
    for (int i = 0; i < 3; i++) EXPECT_NEAR(e[i], a[i], fTolerance) << sWhat << ", component " << i;
}

class ScriptBindingTest : public GameSupport::OneGameTest
{
protected:
    void SetUp() override
    {
        OneGameTest::SetUp();
        Kernel::GetInstance()->SetWorkPath(String(oTree.Path().c_str()));
        pCalls = std::make_unique<ScriptCalls>(pGame);
    }
    void TearDown() override
    {
        for (uint32 i : aRuntime) pGame->DestroyRuntimeObject(i, false, true);
        aRuntime.clear();
        pCalls.reset();
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        OneGameTest::TearDown();
    }

    // An object released at the end of the test.
    Object* New(uint32 iType = 0)
    {
        Object* p = Objects().CreateObject(iType, 0);
        EXPECT_NE(nullptr, p);
        aOwned.push_back(p);
        return p;
    }

    // The resource factory's tables of the types the bindings load keep
    // their storage once made, as do its lookups after a failed load.
    void WarmUp() override
    {
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        for (Resource::Type e : {Resource::kTypeAIModel, Resource::kTypeAnimBank, Resource::kTypeAnimClip,
                                 Resource::kTypeSoundBank, Resource::kTypeSound})
        {
            Resource* p = pFactory->CreatePersistantResource(e, String("warm"));
            pFactory->RemovePersistantResource(p);
            p->Release();
            EXPECT_EQ(nullptr, pFactory->GetResource(e, String("missing")));
        }
    }

    // A runtime object of the game, which messages reach by its identifier;
    // destroyed at the end of the test.
    Object* NewRuntime()
    {
        Object* p = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        EXPECT_NE(nullptr, p);
        if (p) aRuntime.push_back(p->GetID());
        return p;
    }

    ScriptCalls& Calls() { return *pCalls; }
    // Shorthands for use inside Calls().Run.
    std::vector<ScriptValue> Call(uint32 iSlot, std::initializer_list<ScriptValue> a, int iResults)
    {
        return pCalls->Slot(iSlot, a, iResults);
    }
    void Call0(uint32 iSlot, std::initializer_list<ScriptValue> a) { pCalls->Slot0(iSlot, a); }
    ScriptValue H(Object* p) { return pCalls->HandleTo(p); }

    TempTree oTree;
    std::unique_ptr<ScriptCalls> pCalls;
    std::vector<Object*> aOwned;
    std::vector<uint32> aRuntime;
};

} // namespace QelTest
