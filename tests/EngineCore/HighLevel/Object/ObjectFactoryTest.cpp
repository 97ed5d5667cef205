// The object factory: its pool of 1,024 objects and the heap beyond, node
// reuse, allocation-free cycles, numbering, the content report, and the
// destruction of objects still alive at shut-down.
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "support/MemoryCheck.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;

namespace
{

class ObjectFactoryTest : public GameTest
{
};

TEST_F(ObjectFactoryTest, ThePoolServesTheFirst1024AndTheHeapTheRest)
{
    ObjectFactory& o = Objects();
    ASSERT_EQ(1024u, o.GetPoolCapacity());
    std::vector<Object*> a;
    const int32 iBlocks = Memory::GetAllocCount();
    for (uint32 i = 0; i < 1024; i++)
    {
        a.push_back(o.CreateObject(0u, 0));
        ASSERT_TRUE(o.IsPoolObject(a.back())) << i;
    }
    EXPECT_EQ(iBlocks, Memory::GetAllocCount()) << "the pool's objects allocate nothing";
    EXPECT_EQ(1024u, o.GetPoolUsedCount());

    Object* pHeap = o.CreateObject(0u, 0);
    ASSERT_NE(nullptr, pHeap);
    EXPECT_FALSE(o.IsPoolObject(pHeap));
    EXPECT_EQ(iBlocks + 1, Memory::GetAllocCount());
    EXPECT_EQ(1025u, o.GetObjectCount());
    pHeap->Release();
    EXPECT_EQ(iBlocks, Memory::GetAllocCount()) << "freed on its release";
    EXPECT_EQ(1024u, o.GetObjectCount());

    // A released node is the next one handed out, built afresh.
    Object* pReleased = a[500];
    pReleased->AddFlags(Object::kFlagVisible);
    pReleased->SetID(12);
    pReleased->Release();
    Object* pNext = o.CreateObject(0u, 0);
    EXPECT_EQ(pReleased, pNext);
    EXPECT_EQ(0u, pNext->GetFlags());
    EXPECT_EQ(0u, pNext->GetID());
    EXPECT_EQ(1, pNext->GetRefCount());
    a[500] = pNext;
    for (Object* p : a) p->Release();
    EXPECT_EQ(0u, o.GetObjectCount());
}

TEST_F(ObjectFactoryTest, CyclesBelowThePoolsSizeLeaveTheMemoryAsItWas)
{
    ObjectModel* pModel = NewModel("Crate", Object::kTypeGroup);
    pModel->GetDefaultObject()->AddFlags(Object::kFlagVisible);
    QelTest::MemoryCheck oCycles;
    for (int iRound = 0; iRound < 3; iRound++)
    {
        std::vector<Object*> a;
        for (uint32 i = 0; i < 300; i++)
        {
            a.push_back(i % 3 == 0   ? Objects().CreateObject(pModel, 0)
                        : i % 3 == 1 ? Objects().CreateObject(Object::kTypeGroup | Object::kTypeCamera, 0)
                                     : Objects().CreateObject(0u, 0));
        }
        for (uint32 i = 1; i < a.size(); i += 3)
            a[i]->GetGroupAttributes()->AddSubObject(a[i + 1], true, ObjectGroupAttributes::kAppend);
        for (Object* p : a) p->Release();
        EXPECT_EQ(1u, Objects().GetObjectCount()) << "the model's default object";
        oCycles.Expect();
    }
    pModel->Release();
}

TEST_F(ObjectFactoryTest, MadeObjectsAndTheirNumbers)
{
    ObjectFactory& o = Objects();
    Object* pGroup = o.CreateObject(Object::kTypeGroup, 7);
    EXPECT_EQ((uint32)Object::kTypeGroup, pGroup->GetType());
    EXPECT_EQ(7u, pGroup->GetID());
    EXPECT_EQ(0u, pGroup->GetGroupAttributes()->GetSubObjectCount());

    // A (A1, A2) and B under the group, numbered from 10.
    Object* pA = o.CreateObject(Object::kTypeGroup, 0);
    Object* aLeaves[3] = {o.CreateObject(0u, 0), o.CreateObject(0u, 0), o.CreateObject(0u, 0)};
    pA->GetGroupAttributes()->AddSubObject(aLeaves[0], true, ObjectGroupAttributes::kAppend);
    pA->GetGroupAttributes()->AddSubObject(aLeaves[1], true, ObjectGroupAttributes::kAppend);
    pGroup->GetGroupAttributes()->AddSubObject(pA, true, ObjectGroupAttributes::kAppend);
    pGroup->GetGroupAttributes()->AddSubObject(aLeaves[2], true, ObjectGroupAttributes::kAppend);
    EXPECT_EQ(15u, o.RecursivelyAssignID(pGroup, 10));
    const Object* aOrder[] = {pGroup, pA, aLeaves[0], aLeaves[1], aLeaves[2]};
    for (uint32 i = 0; i < 5; i++) EXPECT_EQ(10 + i, aOrder[i]->GetID()) << i;
    EXPECT_EQ(4u, o.RecursivelyAssignID(aLeaves[2], 3)) << "no group: the next one";

    // A model without a default object makes an empty object without it.
    ObjectModel* pModel = NewModel("Bare", Object::kTypeGroup);
    pModel->DestroyDefaultObject();
    Object* pBare = o.CreateObject(pModel, 0);
    EXPECT_EQ(0u, pBare->GetType());
    EXPECT_EQ(nullptr, pBare->GetModel());
    EXPECT_EQ(1, pModel->GetRefCount());

    {
        GameLog oLog;
        o.DumpContent();
        // The most recent first: the bare object, the leaves, A, the group.
        const std::vector<std::string> aExpected = {
            "M1 ========================", "M1 Dumping Object Factory :", "M1 ========================",
            "M1 6 Objects :",             "M1     -> '' (1)",             "M1     -> '' (2)",
            "M1     -> '' (2)",           "M1     -> '' (2)",             "M1     -> '' (2)",
            "M1     -> '' (1)",           "M1 ========================"};
        EXPECT_EQ(aExpected, oLog.aLines);
    }
    for (Object* p : {pBare, aLeaves[0], aLeaves[1], aLeaves[2], pA, pGroup}) p->Release();
    pModel->Release();
}

// An editor kernel started after a start and stop that made the allocator's
// lasting tables, with the counts it had in between: a test stops the kernel
// and finds the counts again.
class ObjectFactoryShutdownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QelTest::WarmStringPools();
        ASSERT_TRUE(pKernel->Init(Kernel::kModeEditor));
        pKernel->Shutdown();
        iBlocks = Memory::GetAllocCount();
        iBytes = Memory::GetAllocSize();
        ASSERT_TRUE(pKernel->Init(Kernel::kModeEditor));
    }
    void ExpectMemoryAsBefore() const
    {
        EXPECT_EQ(iBlocks, Memory::GetAllocCount());
        EXPECT_EQ(iBytes, Memory::GetAllocSize());
    }

    Kernel* pKernel = Kernel::GetInstance();
    int32 iBlocks = 0;
    int32 iBytes = 0;
};

// Objects still alive when the kernel stops: a group whose sub-objects sit
// in earlier nodes, a model's instance and the default object of a model
// that is still referenced. In the editor every object owns edition data,
// so an object destroyed twice, or built afresh and never destroyed, shows
// in the allocator's counts (and to the address sanitizer).
TEST_F(ObjectFactoryShutdownTest, ObjectsStillAliveAreDestroyedOnce)
{
    ObjectFactory& o = *pKernel->GetObjectFactory();
    Object* pLeaf = o.CreateObject(0u, 0);
    Object* pInner = o.CreateObject(Object::kTypeGroup, 0);
    Object* pRoot = o.CreateObject(Object::kTypeGroup, 0);
    pInner->GetGroupAttributes()->AddSubObject(pLeaf, true, ObjectGroupAttributes::kAppend);
    pRoot->GetGroupAttributes()->AddSubObject(pInner, true, ObjectGroupAttributes::kAppend);
    pLeaf->Release();
    pInner->Release();
    // And a parent that is no group, in a later node than its child.
    Object* pChild = o.CreateObject(0u, 0);
    Object* pParent = o.CreateObject(0u, 0);
    pChild->SetParent(pParent, true);
    pChild->Release();

    ObjectModel* pModel = pKernel->GetObjectModelFactory()->CreateObjectModel(Object::kTypeCamera);
    pModel->SetName(String("Kept"));
    Object* pInstance = o.CreateObject(pModel, 0);
    pInstance->AddRef();
    ObjectModel* pHeld = pKernel->GetObjectModelFactory()->CreateObjectModel(0);
    pHeld->SetName(String("Held"));
    EXPECT_EQ(8u, o.GetObjectCount());
    {
        GameLog oLog;
        pKernel->Shutdown();
        EXPECT_EQ(1, oLog.Count("M1 8 Objects :"));
    }
    // The models outlive the kernel, their default objects taken from them.
    EXPECT_EQ(nullptr, pModel->GetDefaultObject());
    EXPECT_EQ(nullptr, pHeld->GetDefaultObject());
    EXPECT_EQ(1, pModel->GetRefCount());
    pModel->Release();
    pHeld->Release();
    ExpectMemoryAsBefore();
}

// Two objects outside any scene, each joined to the other, keep each other
// alive through their joints until the kernel stops: each goes once.
TEST_F(ObjectFactoryShutdownTest, ObjectsJoinedToEachOtherAreDestroyedOnce)
{
    ObjectFactory& o = *pKernel->GetObjectFactory();
    Object* a = o.CreateObject(0u, 0);
    Object* b = o.CreateObject(0u, 0);
    for (Object* p : {a, b})
    {
        ASSERT_TRUE(p->CreateDYNController());
        ASSERT_TRUE(p->GetDYNController()->CreateSphereBody(0.5f));
    }
    ASSERT_TRUE(a->GetDYNController()->CreateBallJoint(1, b));
    ASSERT_TRUE(b->GetDYNController()->CreateHingeJoint(2, a));
    a->Release();
    b->Release();
    EXPECT_EQ(2u, o.GetObjectCount()) << "each held by the other's joint";
    {
        GameLog oLog;
        pKernel->Shutdown();
        EXPECT_EQ(1, oLog.Count("M1 2 Objects :"));
    }
    ExpectMemoryAsBefore();
}

} // namespace
