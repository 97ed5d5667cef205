// The world bindings' tests: a game with the compiled test model running the
// calls through their slots, objects and resources released at the end, and
// the engine's lasting tables made before memory is counted.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectPartTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstanceTestSupport.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace QelTest
{

using namespace Torvane::EngineCore;

// What a binding's result should be, for tables of cases.
struct Expected
{
    enum Kind
    {
        kNumber,
        kString,
        kBoolean,
        kNil,
        kHandle,
    };
    Kind eKind;
    float fNumber;
    const char* pText;

    static Expected N(float f) { return {kNumber, f, nullptr}; }
    static Expected S(const char* p) { return {kString, 0.0f, p}; }
    static Expected B(bool b) { return {kBoolean, b ? 1.0f : 0.0f, nullptr}; }
    static Expected Nil() { return {kNil, 0.0f, nullptr}; }
    static Expected Handle() { return {kHandle, 0.0f, nullptr}; }
};

// Whether the result is what was expected (numbers within the tolerance).
inline ::testing::AssertionResult Matches(const Expected& e, const ScriptValue& v, float fTolerance = 1e-6f)
{
    switch (e.eKind)
    {
    case Expected::kNumber:
        if (v.iType == QelX::AIVariable::kTypeNumber && std::fabs(v.fNumber - e.fNumber) <= fTolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected the number " << e.fNumber << ", type " << (int)v.iType
                                             << " value " << v.fNumber;
    case Expected::kString:
    {
        const char* p = v.iType == QelX::AIVariable::kTypeString ? (v.pString ? v.pString : "") : nullptr;
        if (p && std::string(p) == e.pText) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected the text \"" << e.pText << "\", type " << (int)v.iType
                                             << (p ? std::string(" \"") + p + "\"" : std::string());
    }
    case Expected::kBoolean:
        if (v.iType == QelX::AIVariable::kTypeBoolean && v.GetBooleanValue() == (e.fNumber != 0.0f))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected the boolean " << (e.fNumber != 0.0f) << ", type "
                                             << (int)v.iType;
    case Expected::kNil:
        if (v.iType == QelX::AIVariable::kTypeNil) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected nil, type " << (int)v.iType;
    case Expected::kHandle:
        if (v.iType == QelX::AIVariable::kTypeHandle) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected a handle, type " << (int)v.iType;
    }
    return ::testing::AssertionFailure();
}

inline void ExpectResults(const std::vector<ScriptValue>& r, std::initializer_list<Expected> e,
                          float fTolerance = 1e-6f)
{
    ASSERT_EQ(e.size(), r.size());
    size_t i = 0;
    for (const Expected& x : e)
    {
        EXPECT_TRUE(Matches(x, r[i], fTolerance)) << "result " << i;
        i++;
    }
}

using namespace ShortValues;

class ShapeBindingTest : public ObjectPartTest
{
protected:
    void SetUp() override
    {
        ObjectPartTest::SetUp();
        WarmResourceTables({Resource::kTypeMesh, Resource::kTypeMaterial, Resource::kTypeTexture,
                            Resource::kTypeSkeleton, Resource::kTypeTextureClip, Resource::kTypeMovie,
                            Resource::kTypePixelMap, Resource::kTypeRenderMap});
        WarmUpBindings();
        // A first game's calls make what the engine keeps once made (the
        // string pool, the model registry's tables).
        {
            Game* pWarm = NewGame();
            {
                ScriptCalls oWarm(pWarm);
                oWarm.Run([&] {
                    oWarm.HandleTo(AIStack::kHandleObject, oWarm.GetOwner());
                    QelX::AIVariable::GetStringPoolBufferAndCopy("warm");
                });
            }
            pWarm->Release();
        }
        oMemory.Rebase();
        pGame = NewGame();
        pCalls.reset(new ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        if (pGame) pGame->Release();
        pGame = nullptr;
        ObjectPartTest::TearDown();
    }
    // What a fixture makes once and keeps (a shape part's first instance).
    virtual void WarmUpBindings()
    {
        Object* pWarm = Objects().CreateObject(Object::kTypeShape, 0);
        GFXMesh* pMesh = NewTriangleMesh({{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}});
        static_cast<ObjectShapeAttributes*>(pWarm->GetAttributes(Object::kTypeShape))->CreateMeshInstance(pMesh);
        pWarm->Release();
        pMesh->Release();
    }

    void Run(std::function<void()> f) { pCalls->Run(std::move(f)); }
    std::vector<ScriptValue> Call(uint32 iSlot, std::initializer_list<ScriptValue> a, int iResults)
    {
        return pCalls->Slot(iSlot, a, iResults);
    }
    void Call0(uint32 iSlot, std::initializer_list<ScriptValue> a) { pCalls->Slot0(iSlot, a); }
    ScriptValue H(Object* p) { return pCalls->HandleTo(p); }
    ScriptValue H(uint8 iKind, void* p) { return pCalls->HandleTo(iKind, p); }

    // A shape object whose instance shows the mesh (an instance without mesh
    // for null), released at the end.
    Object* NewShape(GFXMesh* pMesh)
    {
        Object* p = New(Object::kTypeShape);
        EXPECT_TRUE(Shape(p)->CreateMeshInstance(pMesh));
        return p;
    }
    static ObjectShapeAttributes* Shape(const Object* p)
    {
        return static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    }
    static GFXMeshInstance* Instance(const Object* p) { return Shape(p)->GetMeshInstance(); }
    // A resource released (and taken out of the factory's table) at the end.
    template <typename R>
    R* Keep(R* p)
    {
        if (p) aResources.push_back(p);
        return p;
    }

    Game* pGame = nullptr;
    std::unique_ptr<ScriptCalls> pCalls;
};

} // namespace QelTest
