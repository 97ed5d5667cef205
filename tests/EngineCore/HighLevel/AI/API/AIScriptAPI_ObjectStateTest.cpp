// The object package's hierarchy, state, bounds and resource bindings
// through their slots: parents and children across scenes (a loop refused
// before anything moves), flags inherited or not, kinds and controllers,
// identity, bounds of a turned and scaled child worked out by hand, the
// banks that make and drop their controllers, the skeleton-joint link, the
// static handles of native plug-ins and the failure results.
#include "EngineCore/HighLevel/AI/API/ScriptBindingTestSupport.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// Shared ground for the tests below: one box mesh made on demand, lists of scenes and resources
// given back in TearDown, and two helpers that read and set a parent through the binding. The test
// bodies do not release what New returns. An object made straight from Objects().CreateObject has
// to be released by its test or pushed on aOwned.
class ObjectStateTest : public ScriptBindingTest
{
protected:
    // A unit box mesh, released at the end.
    GFXMesh* Box()
    {
        // Made at the first call and shared by later shapes of the same test, so nothing may
        // change it afterwards: a skeleton set on it, for instance, would show on every shape that
        // wears it.
        if (!pBox)
        {
            EXPECT_TRUE(GFXMesh::Create(&pBox));
            GFXMeshGenerator::GetInstance()->GenerateBox(pBox->CreateSubset(), Vector3(1, 1, 1),
                                                         Vector3(0, 0, 0));
            // Has to come after the box is generated, since the volumes are worked out from its
            // vertices. The bounds tests count on half extents of 0.5 from here.
            pBox->ComputeBoundingVolumes();
        }
        return pBox;
    }
    Object* NewShape()
    {
        // The cast holds because the object is made with the shape part and the same kind is asked
        // for.
        Object* p = New(Object::kTypeShape);
        static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape))->CreateMeshInstance(Box());
        return p;
    }
    void TearDown() override
    {
        // Objects go first, as they may still refer to the scenes, the mesh and the banks released
        // after them. The lists are emptied so that no released pointer is left for the base
        // class's teardown, which runs last.
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        for (Scene* p : aScenes) p->Release();
        aScenes.clear();
        if (pBox) pBox->Release();
        for (Resource* p : aResources)
        {
            // Taken out of the factory while the test's reference still keeps the pointer good;
            // after the Release it must not be used.
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        ScriptBindingTest::TearDown();
    }
    Scene* NewScene()
    {
        // The scene is put on aScenes at once, so a test that stops early still gives it back.
        Scene* p = Scenes().CreateTemporaryScene(nullptr);
        EXPECT_NE(nullptr, p);
        aScenes.push_back(p);
        return p;
    }
    // The object's parent, or null, through the binding.
    Object* ParentOf(Object* p)
    {
        Object* pParent = nullptr;
        // The handle is turned into a pointer inside the run that produced it, and only the plain
        // pointer leaves the lambda. A nil answer, which is what a root gives, becomes null.
        Calls().Run(
            [&]
            {
                const ScriptValue r = Call(Slot::object_getParent, {H(p)}, 1)[0];
                pParent = r.IsHandle() ? static_cast<Object*>(pGame->GetAIStack()->GetTemporaryHandlePointer(
                                             r, AIStack::kHandleObject))
                                       : nullptr;
            });
        return pParent;
    }
    void SetParent(Object* p, Object* pParent, bool bKeepGlobal)
    {
        // Opens a run of its own. Code that is already inside Calls().Run calls the slot directly
        // instead, as the test of the depth limit does.
        Calls().Run(
            [&] {
                // A null parent is passed as nil, the value with which a script detaches an
                // object.
                Call0(Slot::object_setParent,
                      {H(p), pParent ? H(pParent) : ScriptNil(), ScriptBoolean(bKeepGlobal)});
            });
    }

    // Null until Box is first called; holds one reference, given back in TearDown.
    GFXMesh* pBox = nullptr;
    // One reference each, taken by NewScene.
    std::vector<Scene*> aScenes;
    // Resources registered with the factory as persistent. TearDown has to unregister them as well
    // as release them.
    std::vector<Resource*> aResources;
};

} // namespace

//------------------------------------------------------------------------------
// Hierarchy
//------------------------------------------------------------------------------
TEST_F(ObjectStateTest, ParentsAndChildren)
{
    Object* pParent = New();
    Object* pChild = New();
    Object* pSecond = New();
    // None of the three has a parent yet, so these parent-space values are global places too. The
    // two children start at the same point and differ only in the keep-global switch used when
    // they are linked.
    pParent->GetTransform().SetTranslation(Vector3(10, 0, 0), Transform::kSpaceParent);
    pChild->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kSpaceParent);
    pSecond->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kSpaceParent);
    EXPECT_EQ(nullptr, ParentOf(pChild));

    // Keeping the global placement leaves the object where it is; not
    // keeping it carries the stored values into the parent's frame.
    SetParent(pChild, pParent, true);
    SetParent(pSecond, pParent, false);
    EXPECT_EQ(pParent, ParentOf(pChild));
    Calls().Run(
        [&]
        {
            EXPECT_EQ("n:2", Show(Call(Slot::object_getChildCount, {H(pParent)}, 1)));
            // Space 0 is the global one. pChild stays at (1, 2, 3), which makes its stored value
            // (-9, 2, 3) under a parent at x = 10; pSecond keeps (1, 2, 3) as its stored value and
            // so lands at (10 + 1, 2, 3).
            auto At = [&](Object* p) {
                return ToVector(Call(Slot::object_getTranslation, {H(p), ScriptNumber(0)}, 3));
            };
            ExpectVectorNear(Vector3(1, 2, 3), At(pChild), 1e-5f, "kept in place");
            ExpectVectorNear(Vector3(11, 2, 3), At(pSecond), 1e-5f, "moved with the parent");
            // Indices start at 0 and follow the order of linking: pChild is 0, pSecond is 1, and 2
            // is already past the end and gives nil.
            const ScriptValue r = Call(Slot::object_getChildAt, {H(pParent), ScriptNumber(1)}, 1)[0];
            EXPECT_EQ(pSecond, pGame->GetAIStack()->GetTemporaryHandlePointer(r, AIStack::kHandleObject));
            EXPECT_EQ("nil", Show(Call(Slot::object_getChildAt, {H(pParent), ScriptNumber(2)}, 1)));
            EXPECT_EQ("n:0", Show(Call(Slot::object_getChildCount, {H(pChild)}, 1))) << "no group part";
            EXPECT_EQ("nil", Show(Call(Slot::object_getChildAt, {H(pChild), ScriptNumber(0)}, 1)));
        });

    // Nil, or the object itself, detaches; the last child leaving takes the
    // parent's group part with it.
    SetParent(pChild, nullptr, true);
    EXPECT_EQ(nullptr, ParentOf(pChild));
    // pSecond is still linked at this point, so the group part must survive the first child's
    // leaving.
    EXPECT_TRUE(pParent->HasAttributes(Object::kTypeGroup));
    // Passing the object as its own parent is a request to detach, not a loop to refuse.
    SetParent(pSecond, pSecond, true);
    EXPECT_EQ(nullptr, ParentOf(pSecond));
    EXPECT_FALSE(pParent->HasAttributes(Object::kTypeGroup));
    // One reference is left, the one the fixture holds. A higher count would mean that the link
    // leaked its own.
    EXPECT_EQ(1, pChild->GetRefCount()) << "the parent's reference went with the link";
}

TEST_F(ObjectStateTest, ALoopIsRefusedAndTheObjectStaysWhereItWas)
{
    // A under B under C; putting C under A would close a loop: C keeps its
    // place, and so does everything else.
    Object* a = New();
    Object* b = New();
    Object* c = New();
    Object* pOld = New();
    // After these two links B is under A, and C is under pOld, which has nothing to do with A.
    SetParent(b, a, false);
    SetParent(c, pOld, false);
    // The shortest loop: A is asked to go under its own child. The calls that follow show that A
    // is still a root and B still its child.
    SetParent(a, b, false);
    EXPECT_EQ(nullptr, ParentOf(a)) << "A stays a root";
    EXPECT_EQ(a, ParentOf(b));
    // Moves C from pOld to B without detaching it first, which gives the line A, B, C for the
    // longer loop below.
    SetParent(c, b, false);
    EXPECT_EQ(b, ParentOf(c));
    // A loop over three levels, so looking only at the direct parent of C would not find it: the
    // check has to climb from C through B to A. This time the global place is to be kept, so the
    // refusal has to come before any transform is rewritten.
    SetParent(a, c, true);
    EXPECT_EQ(nullptr, ParentOf(a));
    EXPECT_EQ(b, ParentOf(c));
    // Still just C: the refused link neither added a child to B nor took one away.
    EXPECT_EQ(1u, b->GetGroupAttributes()->GetSubObjectCount());
    EXPECT_FALSE(pOld->HasAttributes(Object::kTypeGroup)) << "C left its first parent when moved under B";
}

// A chain of 1,000 objects, each under the one before, taken apart one
// link at a time from its deep end and from its root: every object keeps
// its global place. (The time the detaching takes is measured by
// bench_object_hierarchy.)
TEST_F(ObjectStateTest, DetachingADeepChainLinkByLinkFromEitherEndKeepsEachGlobalPlace)
{
    // Deep enough that rounding errors, or a cost that grows with the depth at each step, would
    // make themselves felt.
    const int kDepth = 1000;
    for (bool bFromTheDeepEnd : {true, false})
    {
        SCOPED_TRACE(bFromTheDeepEnd ? "from the deep end" : "from the root");
        std::vector<Object*> a;
        for (int i = 0; i < kDepth; i++)
        {
            // Made directly and not with New, so that each round can release its 1,000 objects
            // itself at the end.
            a.push_back(Objects().CreateObject(0u, 0));
            a.back()->GetTransform().SetTranslation(Vector3(1, 0, 0), Transform::kSpaceParent);
        }
        // The stored (1, 0, 0) is kept at each link, so a[i] ends up at global x = i + 1: a[0] at
        // 1, a[999] at 1000.
        for (int i = 1; i < kDepth; i++) SetParent(a[i], a[i - 1], false);
        // From the deep end k = 1 takes a[999] and k = 999 takes a[1], so a single object leaves
        // each time. From the root k = 1 takes a[1] with the 998 objects below it, and the rest of
        // the chain stays linked under it until its turn comes.
        for (int k = 1; k < kDepth; k++) SetParent(a[bFromTheDeepEnd ? kDepth - k : k], nullptr, true);
        for (int i = 0; i < kDepth; i++)
        {
            ASSERT_EQ(nullptr, a[i]->GetParent()) << i;
            // The tolerance is wider than elsewhere because x reaches 1000 and is the sum of up to
            // 1,000 float steps.
            ASSERT_NEAR((float)(i + 1), a[i]->GetTransform().GetTranslation(Transform::kSpaceGlobal).x, 1e-2f) << i;
        }
        for (Object* p : a) p->Release();
    }
}

TEST_F(ObjectStateTest, AParentInAnotherSceneTakesTheObjectThere)
{
    Scene* pFirst = NewScene();
    Scene* pSecond = NewScene();
    Object* pParent = New();
    Object* pChild = New();
    pFirst->AddObject(pChild);
    pSecond->AddObject(pParent);
    // The two are in different scenes when the link is made. The child must follow the parent and
    // not draw the parent into its own scene.
    SetParent(pChild, pParent, true);
    EXPECT_EQ(pSecond, pChild->GetScene());
    EXPECT_EQ(pParent, ParentOf(pChild));
    Calls().Run(
        [&]
        {
            const ScriptValue r = Call(Slot::object_getScene, {H(pChild)}, 1)[0];
            EXPECT_EQ(pSecond, pGame->GetAIStack()->GetTemporaryHandlePointer(r, AIStack::kHandleScene));
            // An object in no scene: a handle that designates nothing.
            Object* pLoose = New();
            const ScriptValue s = Call(Slot::object_getScene, {H(pLoose)}, 1)[0];
            // Unlike getParent, which gives nil for a root, getScene gives a real handle here; it
            // is resolving that handle that yields null.
            EXPECT_TRUE(s.IsHandle());
            EXPECT_EQ(nullptr, pGame->GetAIStack()->GetTemporaryHandlePointer(s, AIStack::kHandleScene));
        });
}

TEST_F(ObjectStateTest, ATransformLinksToAJointOfTheParentsSkeleton)
{
    // The parent wears a skinned box over the joints "Root" and "Arm".
    GFXSkeleton* pSkeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
    pSkeleton->AddEmptyJoint(String("Root"));
    pSkeleton->AddEmptyJoint(String("Arm"));
    // A mesh of its own and not Box(), because the skeleton is set on the mesh. pPlainParent below
    // wears the shared box and has to stay without one.
    GFXMesh* pMesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&pMesh));
    GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
    // The skeleton goes on before the instance is made and its skinning data set up. The binding
    // needs that data on the parent: pOther, whose parent has none, is refused below.
    pMesh->SetSkeleton(pSkeleton);
    Object* pBody = New(Object::kTypeShape);
    auto* pShape = static_cast<ObjectShapeAttributes*>(pBody->GetAttributes(Object::kTypeShape));
    ASSERT_TRUE(pShape->CreateMeshInstance(pMesh));
    ASSERT_TRUE(pShape->GetMeshInstance()->SetupSkinningData());
    Object* pHand = New();
    Object* pPlainParent = NewShape();
    Object* pOrphan = New();
    // The link to the parent comes first, since the joint is looked up in the skeleton of the
    // parent the object has at the time of the call.
    SetParent(pHand, pBody, false);
    Object* pOther = New();
    SetParent(pOther, pPlainParent, false);
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pHand);
            // "Leg" is not among the joints, so the call fails and must leave the object unlinked,
            // with no flag set for a joint that does not exist.
            EXPECT_EQ("b:0",
                      Show(Call(Slot::object_bindTransformToParentSkeletonJoint, {o, ScriptText("Leg")}, 1)));
            EXPECT_FALSE(pHand->HasFlags(Object::kFlagLinkedToParentSkeletonJoint));
            EXPECT_EQ("b:1",
                      Show(Call(Slot::object_bindTransformToParentSkeletonJoint, {o, ScriptText("Arm")}, 1)));
            EXPECT_TRUE(pHand->HasFlags(Object::kFlagLinkedToParentSkeletonJoint));
            // What is stored is the key computed from the joint's name, not the joint's index in
            // the skeleton.
            EXPECT_EQ(GFXSkeleton::ComputeJointKey(String("Arm")), pHand->GetParentJointID());
            Call0(Slot::object_unbindTransformFromParentSkeletonJoint, {o});
            EXPECT_FALSE(pHand->HasFlags(Object::kFlagLinkedToParentSkeletonJoint));
            // Unbinding clears the flag and the stored joint alike, so no old key stays behind.
            EXPECT_EQ(Object::kNoJoint, pHand->GetParentJointID());
            // Without a parent, or under a parent without skinning data.
            EXPECT_EQ("b:0", Show(Call(Slot::object_bindTransformToParentSkeletonJoint,
                                       {H(pOrphan), ScriptText("Arm")}, 1)));
            EXPECT_EQ("b:0", Show(Call(Slot::object_bindTransformToParentSkeletonJoint,
                                       {H(pOther), ScriptText("Arm")}, 1)));
        });
    // Gives back the test's own references; pBody, which wears the mesh, lives on until TearDown.
    pMesh->Release();
    pSkeleton->Release();
}

//------------------------------------------------------------------------------
// Flags
//------------------------------------------------------------------------------
TEST_F(ObjectStateTest, VisibilityReflectionAndRefractionFollowTheParentOcclusionDoesNot)
{
    // One row for each flag, with its setter and getter slots. bInherited tells whether switching
    // the parent off must show in what the child's getter answers.
    struct Flag
    {
        const char* pWhat;
        uint32 iSet, iGet;
        bool bInherited;
    };
    const Flag aFlags[] = {
        {"visible", Slot::object_setVisible, Slot::object_isVisible, true},
        {"reflected", Slot::object_setCanBeReflected, Slot::object_canBeReflected, true},
        {"refracted", Slot::object_setCanBeRefracted, Slot::object_canBeRefracted, true},
        {"occluded", Slot::object_setCanBeOccluded, Slot::object_canBeOccluded, false},
    };
    Object* pParent = New();
    Object* pChild = New();
    SetParent(pChild, pParent, false);
    Calls().Run(
        [&]
        {
            const ScriptValue p = H(pParent), c = H(pChild);
            for (const Flag& f : aFlags)
            {
                // Each round starts with both objects switched on, so that the change on the
                // child's answer can only come from the parent being switched off.
                Call0(f.iSet, {p, ScriptBoolean(true)});
                Call0(f.iSet, {c, ScriptBoolean(true)});
                EXPECT_EQ("b:1", Show(Call(f.iGet, {c}, 1))) << f.pWhat;
                Call0(f.iSet, {p, ScriptBoolean(false)});
                EXPECT_EQ("b:0", Show(Call(f.iGet, {p}, 1))) << f.pWhat;
                // The child itself has not been touched: an inherited flag now reads false on it,
                // while "occluded" still reads true because that getter looks at the object alone.
                EXPECT_EQ(f.bInherited ? "b:0" : "b:1", Show(Call(f.iGet, {c}, 1)))
                    << f.pWhat << " on the child";
                Call0(f.iSet, {p, ScriptNumber(0)}); // any value but nil and false is true
                // The child has still not been set again, so reading true here shows that the
                // parent only masked its flag and did not clear it.
                EXPECT_EQ("b:1", Show(Call(f.iGet, {c}, 1))) << f.pWhat;
                // Nil counts as false, and with the parent switched on again the false can only
                // come from the child's own flag.
                Call0(f.iSet, {c, ScriptNil()});
                EXPECT_EQ("b:0", Show(Call(f.iGet, {c}, 1))) << f.pWhat;
                // Leaves the child's own flags set, which the check on kFlagVisible after this run
                // depends on.
                Call0(f.iSet, {c, ScriptBoolean(true)});
            }
        });
    // The child's own flag stays set while the parent hides it.
    pParent->RemoveFlags(Object::kFlagVisible);
    EXPECT_TRUE(pChild->HasFlags(Object::kFlagVisible));

    // The activation switches and their distances, stored as given.
    const struct
    {
        uint32 iSlot, iFlag;
    } aSwitches[] = {{Slot::object_enableFrustumActivation, Object::kFlagActivateInFrustumOnly},
                     {Slot::object_enableDistanceActivation, Object::kFlagActivateByDistance},
                     {Slot::object_enableDistanceClipping, Object::kFlagDistanceClipping}};
    Calls().Run(
        [&]
        {
            const ScriptValue c = H(pChild);
            for (const auto& s : aSwitches)
            {
                Call0(s.iSlot, {c, ScriptBoolean(true)});
                EXPECT_TRUE(pChild->HasFlags(s.iFlag));
                Call0(s.iSlot, {c, ScriptBoolean(false)});
                EXPECT_FALSE(pChild->HasFlags(s.iFlag));
            }
            // The values are odd on purpose: a negative distance, a clip start of 300 beyond its
            // end of 200, and a negative fade time. The reads after this run expect them
            // unchanged, so nothing may be clamped or put in order on the way.
            Call0(Slot::object_setDistanceActivationThresholds, {c, ScriptNumber(50), ScriptNumber(-20)});
            Call0(Slot::object_setDistanceClippingThresholds, {c, ScriptNumber(300), ScriptNumber(200)});
            Call0(Slot::object_setDistanceClippingFadeTime, {c, ScriptNumber(-1)});
            // The runtime flag is switched by hand because no scene is updated here; isActive has
            // to report just what the flag says.
            pChild->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
            EXPECT_EQ("b:0", Show(Call(Slot::object_isActive, {c}, 1)));
            pChild->AddRuntimeFlags(Object::kRuntimeFlagActive);
            EXPECT_EQ("b:1", Show(Call(Slot::object_isActive, {c}, 1)));
        });
    EXPECT_EQ(50.0f, pChild->GetActivationDistance());
    EXPECT_EQ(-20.0f, pChild->GetDeactivationDistance());
    EXPECT_EQ(300.0f, pChild->GetClipStart());
    EXPECT_EQ(200.0f, pChild->GetClipEnd());
    EXPECT_EQ(-1.0f, pChild->GetFadeTime());

    // Never active: with the second switch down the group too.
    Object* pGrandChild = New();
    // Makes three levels, parent, child and grandchild, so that a change reaching only the direct
    // children would be noticed.
    SetParent(pGrandChild, pChild, false);
    Calls().Run(
        [&]
        {
            // Second switch false: the parent alone is marked, and the child must stay as it was.
            const ScriptValue aIn[] = {H(pParent), ScriptBoolean(true), ScriptBoolean(false)};
            QelX_AIScriptAPI_object_forceInactive(3, aIn, nullptr);
            EXPECT_TRUE(pParent->HasFlags(Object::kFlagNeverActive));
            EXPECT_FALSE(pChild->HasFlags(Object::kFlagNeverActive));
            const ScriptValue aAll[] = {H(pParent), ScriptBoolean(true), ScriptBoolean(true)};
            QelX_AIScriptAPI_object_forceInactive(3, aAll, nullptr);
            EXPECT_TRUE(pGrandChild->HasFlags(Object::kFlagNeverActive));
            // Clearing goes down the tree in the same way as setting, so the grandchild loses its
            // mark as well.
            const ScriptValue aNone[] = {H(pParent), ScriptBoolean(false), ScriptBoolean(true)};
            QelX_AIScriptAPI_object_forceInactive(3, aNone, nullptr);
            EXPECT_FALSE(pGrandChild->HasFlags(Object::kFlagNeverActive));
        });
}

//------------------------------------------------------------------------------
// Kind, controllers and identity
//------------------------------------------------------------------------------
TEST_F(ObjectStateTest, KindsControllersAndIdentity)
{
    Object* pShape = NewShape();
    Object* pCamera = New(Object::kTypeCamera);
    Object* pBare = New();
    Object* pSound = New();
    ASSERT_TRUE(pSound->CreateSoundController());
    // The kind is read as a mask of part bits. 17 is 16 + 1, so the shape (16) and the camera (1)
    // both match; 0 matches only the object without parts; 4 matches none. 2147483647.0f rounds to
    // 2147483648 as a float and is the one row where all three match.
    const struct
    {
        float fKind;
        const char* pShape; // answers for the shape, the camera, the bare object
    } aKinds[] = {
        {16, "100"}, {0, "001"}, {2147483647.0f, "111"}, {17, "110"},
        {1, "010"},  {4, "000"}, {4294967296.0f, "110"}, // saturates at 0xFFFFFFFF: shares every part's bit
    };
    Calls().Run(
        [&]
        {
            for (const auto& k : aKinds)
            {
                // The three answers become one string, such as "110", so a failure shows at a
                // glance which object was wrong.
                std::string s;
                for (Object* p : {pShape, pCamera, pBare})
                    s +=
                        Call(Slot::object_isKindOf, {H(p), ScriptNumber(k.fKind)}, 1)[0].bBoolean ? "1" : "0";
                EXPECT_EQ(k.pShape, s) << "kind " << k.fKind;
            }
            // Controllers: 0 any, then AI, animation, dynamics, navigation, sound.
            std::string s;
            // Goes one past the last kind: digit 0 answers for any controller and digit 5 for the
            // sound controller, while 6 names no controller and must give false, hence "1000010".
            for (int i = 0; i <= 6; i++)
                s += Call(Slot::object_hasController, {H(pSound), ScriptNumber((float)i)}, 1)[0].bBoolean
                         ? "1"
                         : "0";
            EXPECT_EQ("1000010", s);
            s.clear();
            for (int i = 0; i <= 6; i++)
                s += Call(Slot::object_hasController, {H(pBare), ScriptNumber((float)i)}, 1)[0].bBoolean
                         ? "1"
                         : "0";
            EXPECT_EQ("0000000", s);

            // Identity: the same object through two handles; two handles that do
            // not resolve.
            EXPECT_EQ("b:1", Show(Call(Slot::object_isEqualTo, {H(pBare), H(pBare)}, 1)));
            EXPECT_EQ("b:0", Show(Call(Slot::object_isEqualTo, {H(pBare), H(pShape)}, 1)));
            EXPECT_EQ("b:0", Show(Call(Slot::object_isEqualTo, {H(pBare), ScriptNil()}, 1)));
            // Nil and handle 0 both resolve to no object, and two such values count as equal
            // although their types differ.
            EXPECT_EQ("b:1", Show(Call(Slot::object_isEqualTo, {ScriptNil(), ScriptHandle(0)}, 1)));
            // The hash code is the ID in eight lowercase hexadecimal digits. 0x2A checks the
            // leading zeros; 0x80000001 has the top bit set and checks that the number is treated
            // as unsigned.
            pBare->SetID(0x2A);
            pShape->SetID(0x80000001u);
            EXPECT_EQ("s:0000002a", Show(Call(Slot::object_getHashCode, {H(pBare)}, 1)));
            EXPECT_EQ("s:80000001", Show(Call(Slot::object_getHashCode, {H(pShape)}, 1)));
            EXPECT_EQ("s:00000000", Show(Call(Slot::object_getHashCode, {ScriptNil()}, 1)));
            // An object made without a model answers with an empty string, not with nil.
            EXPECT_EQ("s:", Show(Call(Slot::object_getModelName, {H(pBare)}, 1)));
        });
    // The IDs were made up for this test and are cleared before the fixture releases the objects.
    pBare->SetID(0);
    pShape->SetID(0);
}

TEST_F(ObjectStateTest, ModelNamesAndDistances)
{
    ObjectModel* pModel = Models().CreateObjectModel(0);
    pModel->SetName("Crate");
    Object* pCrate = Objects().CreateObject(pModel, 0);
    // Made from a model and so not through New; it has to be put on the list by hand for TearDown
    // to release it.
    aOwned.push_back(pCrate);
    Object* pOther = New();
    pCrate->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kSpaceParent);
    // The offset from the crate is (3, 4, 0), which gives a distance of exactly 5.
    pOther->GetTransform().SetTranslation(Vector3(4, 6, 3), Transform::kSpaceParent);
    Calls().Run(
        [&]
        {
            EXPECT_EQ("s:Crate", Show(Call(Slot::object_getModelName, {H(pCrate)}, 1)));
            EXPECT_EQ("n:5", Show(Call(Slot::object_getDistanceToObject, {H(pCrate), H(pOther)}, 1)));
            EXPECT_EQ("nil", Show(Call(Slot::object_getDistanceToObject, {H(pCrate), ScriptNil()}, 1)));
            // A number in place of the first object fails in the same way as nil in place of the
            // second: either side that does not resolve gives nil, never a distance of 0.
            EXPECT_EQ("nil", Show(Call(Slot::object_getDistanceToObject, {ScriptNumber(1), H(pOther)}, 1)));
        });
    // Gives back the test's reference while pCrate is still alive; the object itself goes in
    // TearDown.
    pModel->Release();
}

//------------------------------------------------------------------------------
// Bounds
//------------------------------------------------------------------------------
TEST_F(ObjectStateTest, BoundsOfATurnedScaledChildAsWorkedOut)
{
    // Parent at (10, 0, 0), scale 2. Child at (1, 0, 0) in it, a quarter
    // turn about Z, scale (1, 2, 3), a unit box: half extents (0.5, 1, 1.5),
    // turned (1, 0.5, 1.5), doubled (2, 1, 3), about the centre (12, 0, 0).
    Object* pParent = New();
    Object* pChild = NewShape();
    pParent->GetTransform().SetTranslation(Vector3(10, 0, 0), Transform::kSpaceParent);
    SetParent(pChild, pParent, false);
    Calls().Run(
        [&]
        {
            const ScriptValue p = H(pParent), c = H(pChild);
            Call0(Slot::object_setUniformScale, {p, ScriptNumber(2)});
            // The last argument picks the space, here 1 for the parent's. The child's global x
            // becomes 10 + 2 * 1 = 12, because the parent's scale acts on the child's offset too.
            Call0(Slot::object_setTranslation,
                  {c, ScriptNumber(1), ScriptNumber(0), ScriptNumber(0), ScriptNumber(1)});
            // Angles are in degrees. The quarter turn about Z is what swaps the X and Y extents.
            Call0(Slot::object_setRotation,
                  {c, ScriptNumber(0), ScriptNumber(0), ScriptNumber(90), ScriptNumber(1)});
            Call0(Slot::object_setScale, {c, ScriptNumber(1), ScriptNumber(2), ScriptNumber(3)});
            // The parent has no shape of its own, so its bounds are those of its only child and
            // the same numbers hold for both.
            for (const ScriptValue& o : {c, p})
            {
                // Centre less half extents: (12 - 2, 0 - 1, 0 - 3).
                ExpectVectorNear(Vector3(10, -1, -3), ToVector(Call(Slot::object_getBoundingBoxMin, {o}, 3)),
                                 1e-5f, "min");
                ExpectVectorNear(Vector3(14, 1, 3), ToVector(Call(Slot::object_getBoundingBoxMax, {o}, 3)),
                                 1e-5f, "max");
                ExpectVectorNear(Vector3(12, 0, 0),
                                 ToVector(Call(Slot::object_getBoundingSphereCenter, {o}, 3)), 1e-5f,
                                 "centre");
                // The sphere goes through the corners of the box: its sides are 4, 2 and 6, so the
                // radius is half the diagonal, sqrt(56) / 2, about 3.74.
                EXPECT_NEAR(std::sqrt(4.0f * 4 + 2 * 2 + 6 * 6) / 2,
                            Call(Slot::object_getBoundingSphereRadius, {o}, 1)[0].fNumber, 1e-5f);
            }
            // Moving the parent moves the bounds at the next read.
            Call0(Slot::object_translate,
                  {p, ScriptNumber(0), ScriptNumber(5), ScriptNumber(0), ScriptNumber(0)});
            // Nothing asks for an update between the move and this read. Only Y changes, from 1 to
            // 6, for the child whose own stored place was left alone.
            ExpectVectorNear(Vector3(14, 6, 3), ToVector(Call(Slot::object_getBoundingBoxMax, {c}, 3)), 1e-5f,
                             "after the parent moved");
        });
}

// A box at the bottom of a chain, three and 1,000 levels under the root
// that moves: the root's bounds read right after the move take the box to
// its new place, whatever the depth.
TEST_F(ObjectStateTest, BoundsOfARootFollowItsDeepestBoxAfterAMove)
{
    for (int iDepth : {3, 1000})
    {
        SCOPED_TRACE(iDepth);
        std::vector<Object*> a;
        // Only the last object has a shape, so the root's bounds can come from nowhere but the far
        // end of the line.
        for (int i = 0; i < iDepth; i++) a.push_back(i + 1 < iDepth ? New() : NewShape());
        for (int i = 1; i < iDepth; i++) SetParent(a[i], a[i - 1], false);
        Calls().Run(
            [&]
            {
                const ScriptValue r = H(a[0]);
                // Read once before the move, so that bounds kept from this read would show up as
                // wrong in the second one. The objects all sit at the origin, and the unit box
                // starts at -0.5; after the move by 5 its lowest Y is 4.5.
                ExpectVectorNear(Vector3(-0.5f, -0.5f, -0.5f),
                                 ToVector(Call(Slot::object_getBoundingBoxMin, {r}, 3)), 1e-5f, "before");
                Call0(Slot::object_translate,
                      {r, ScriptNumber(0), ScriptNumber(5), ScriptNumber(0), ScriptNumber(0)});
                ExpectVectorNear(Vector3(-0.5f, 4.5f, -0.5f),
                                 ToVector(Call(Slot::object_getBoundingBoxMin, {r}, 3)), 1e-5f,
                                 "after the move");
            });
        // Unlinks the line from its deep end, so that no chain of 1,000 levels is left when the
        // objects are released.
        for (int i = iDepth - 1; i > 0; i--) SetParent(a[i], nullptr, false);
    }
}

// A line of objects goes as deep as the limit and no deeper. At the limit,
// linked from its deep end so that every placement below the root is left
// out of date, the deepest object's global place reads right and the line
// comes apart again. One level more, under its deepest object or by putting
// its root under another object, is refused with a warning and changes
// nothing.
TEST_F(ObjectStateTest, ALineOfObjectsGoesNoDeeperThanTheLimit)
{
    const uint32 n = ObjectGroupAttributes::kMaxLevels;
    // The object factory's list keeps the room it grows to for the line.
    oMemory.Untracked(
        [&]
        {
            std::vector<Object*> aWarm;
            // Runs to n inclusive and so makes n + 1 objects, as many as the line and pOther
            // together. The list then need not grow again while memory is being tracked.
            for (uint32 i = 0; i <= n; i++) aWarm.push_back(Objects().CreateObject(0u, 0));
            for (Object* p : aWarm) p->Release();
        });
    std::vector<Object*> a;
    for (uint32 i = 0; i < n; i++)
    {
        a.push_back(New());
        a.back()->GetTransform().SetTranslation(Vector3(1, 0, 0), Transform::kSpaceParent);
    }
    Object* pOther = New();
    QelTest::LogCapture oLog;
    // Starts with a[n - 1] under a[n - 2] and ends with a[1] under a[0], so each step hangs a
    // longer finished line under an object that is still a root. The depth check therefore has to
    // count the levels below the moved object, not just those above its new parent.
    for (uint32 i = n - 1; i > 0; i--) SetParent(a[i], a[i - 1], false);
    Calls().Run(
        [&]
        {
            // Each object adds 1 to x, so the last one stands at x = n.
            ExpectVectorNear(Vector3((float)n, 0, 0),
                             ToVector(Call(Slot::object_getTranslation, {H(a[n - 1]), ScriptNumber(0)}, 3)),
                             1e-2f, "the deepest");
            // Two ways to reach n + 1 levels: pOther as a new deepest object, then pOther as a new
            // root above the whole line. The second finds pOther without a parent, because the
            // first was refused.
            Call0(Slot::object_setParent, {H(pOther), H(a[n - 1]), ScriptBoolean(false)});
            Call0(Slot::object_setParent, {H(a[0]), H(pOther), ScriptBoolean(false)});
        });
    EXPECT_EQ(a[n - 2], a[n - 1]->GetParent());
    EXPECT_EQ(nullptr, pOther->GetParent());
    EXPECT_EQ(nullptr, a[0]->GetParent());
    // One warning for each refused link, and none from building the line up to the limit itself.
    EXPECT_EQ(2u, oLog.Count('W'));
    EXPECT_TRUE(oLog.Has('W', "Trying to link objects more than " + std::to_string(n) + " levels deep"));

    // Detaches from the root side through the object itself and not the binding. Each one keeps
    // its global place, so a[i] stays at x = i + 1.
    for (uint32 i = 1; i < n; i++) a[i]->SetParent(nullptr, true);
    // Samples one object near the root, one in the middle and the deepest.
    for (uint32 i : {1u, n / 2, n - 1})
        EXPECT_NEAR((float)(i + 1), a[i]->GetTransform().GetTranslation(Transform::kSpaceGlobal).x, 1e-2f)
            << i;
}

//------------------------------------------------------------------------------
// Banks
//------------------------------------------------------------------------------
TEST_F(ObjectStateTest, BanksMakeAndDropTheirControllers)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // The banks are registered under the names that the script passes, so the slots can find them
    // by name.
    aResources.push_back(pFactory->CreatePersistantResource(Resource::kTypeAnimBank, String("Moves")));
    aResources.push_back(pFactory->CreatePersistantResource(Resource::kTypeSoundBank, String("Noises")));
    struct Bank
    {
        uint32 iSlot, iFlag;
        const char* pName;
        // Gives the bank held by the object's controller, or null when there is no controller, so
        // both kinds of bank can go through the same steps.
        std::function<Resource*(Object*)> fBank;
    };
    const Bank aBanks[] = {
        {Slot::object_setAnimBank, Object::kFlagHasAnimController, "Moves",
         [](Object* p) -> Resource*
         { return p->GetAnimController() ? p->GetAnimController()->GetAnimBank() : nullptr; }},
        {Slot::object_setSoundBank, Object::kFlagHasSoundController, "Noises",
         [](Object* p) -> Resource*
         { return p->GetSoundController() ? p->GetSoundController()->GetSoundBank() : nullptr; }},
    };
    GameSupport::GameLog oLog;
    Object* p = New();
    for (const Bank& b : aBanks)
    {
        Calls().Run(
            [&]
            {
                const ScriptValue o = H(p);
                EXPECT_EQ("b:1", Show(Call(b.iSlot, {o, ScriptText(b.pName)}, 1))) << b.pName;
                EXPECT_TRUE(p->HasFlags(b.iFlag));
                // A failed ASSERT leaves only this lambda, not the whole test; here it keeps the
                // next line from reading through a null bank.
                ASSERT_NE(nullptr, b.fBank(p));
                EXPECT_STREQ(b.pName, b.fBank(p)->GetName().GetBuffer());
                EXPECT_EQ("b:1", Show(Call(b.iSlot, {o, ScriptText("")}, 1)))
                    << "an empty name drops the controller";
                EXPECT_FALSE(p->HasFlags(b.iFlag));
                // Puts the controller back, so that the next step has one to drop.
                EXPECT_EQ("b:1", Show(Call(b.iSlot, {o, ScriptText(b.pName)}, 1)));
                // An unknown name and an empty one both leave the object without a controller;
                // only the result tells them apart, false here and true for the empty name.
                EXPECT_EQ("b:0", Show(Call(b.iSlot, {o, ScriptText("Absent")}, 1)))
                    << "a bank that cannot be found";
                EXPECT_FALSE(p->HasFlags(b.iFlag)) << "drops the controller too";
                EXPECT_EQ("b:0", Show(Call(b.iSlot, {ScriptNil(), ScriptText(b.pName)}, 1)));
            });
    }
    // One failed load for the animation bank and one for the sound bank.
    EXPECT_EQ(2, oLog.CountContaining("Cannot load Resource 'Absent'"));
    EXPECT_EQ(1, aResources[0]->GetRefCount()) << "the controllers let go of their banks";
    EXPECT_EQ(1, aResources[1]->GetRefCount());
}

//------------------------------------------------------------------------------
// Static handles
//------------------------------------------------------------------------------
TEST_F(ObjectStateTest, AStaticHandleKeepsItsObjectAcrossCallsUntilReleased)
{
    // Made directly and left off aOwned, because this test itself brings the object to its end; a
    // release in TearDown would be one too many.
    Object* p = Objects().CreateObject(0u, 0);
    ScriptValue oStatic;
    Calls().Run(
        [&]
        {
            const ScriptValue aIn[] = {H(p)};
            // Room for two results with a marker in the second, so that writing more than the one
            // announced result is noticed.
            ScriptValue aOut[2];
            aOut[1].SetNumberValue(kUnwrittenResult);
            EXPECT_EQ(1, QelX::CallNativeAPISlot(Slot::object_getStaticHandle, 1, aIn, aOut));
            EXPECT_EQ(kUnwrittenResult, aOut[1].fNumber);
            oStatic = aOut[0];
            // Without an object: no result at all.
            const ScriptValue aBad[] = {ScriptNil()};
            // The marker goes into the first place this time: on failure the call reports 0
            // results and must leave the output as it was.
            aOut[0].SetNumberValue(kUnwrittenResult);
            EXPECT_EQ(0, QelX::CallNativeAPISlot(Slot::object_getStaticHandle, 1, aBad, aOut));
            EXPECT_EQ(kUnwrittenResult, aOut[0].fNumber);
        });
    // The static handle carries the object's address itself, which is why it needs no AI stack and
    // outlives the run.
    EXPECT_EQ(p, QelX::GetNativePointerValue(oStatic));
    p->Release(); // the creator's reference: the static handle's keeps it
    EXPECT_TRUE(Objects().IsObjectAlive(p));
    for (int iCall = 0; iCall < 2; iCall++)
    {
        Calls().Run(
            [&]
            {
                const ScriptValue r = Call(Slot::object_fromStaticHandle, {oStatic}, 1)[0];
                ASSERT_TRUE(r.IsHandle());
                EXPECT_EQ(p, pGame->GetAIStack()->GetTemporaryHandlePointer(r, AIStack::kHandleObject))
                    << iCall;
                // The first run hides the object and the second shows it again, so the visible
                // flag checked after the loop proves that the second run's handle still reached
                // it.
                Call0(Slot::object_setVisible, {r, ScriptBoolean(iCall == 1)});
            });
    }
    EXPECT_TRUE(p->HasFlags(Object::kFlagVisible));
    Calls().Run(
        [&]
        {
            // A handle value is no static handle: it designates nothing.
            const ScriptValue r = Call(Slot::object_fromStaticHandle, {H(p)}, 1)[0];
            EXPECT_EQ(nullptr, pGame->GetAIStack()->GetTemporaryHandlePointer(r, AIStack::kHandleObject));
            // Gives back the only reference left, since the creator's went earlier, so the object
            // ends here.
            Call0(Slot::object_releaseStaticHandle, {oStatic});
        });
    EXPECT_FALSE(Objects().IsObjectAlive(p)) << "the last reference went";

    // The address of an object gone, or of something that never was an
    // object, is not followed: nothing is released and no handle made.
    int iNotAnObject = 0;
    ScriptValue oMadeUp;
    // The address of a local integer dressed up as a static handle. Treating it as an object could
    // write into the integer, which is compared with 0 at the end.
    QelX::SetNativePointerValue(oMadeUp, &iNotAnObject);
    const uint32 iObjects = Objects().GetObjectCount();
    Calls().Run(
        [&]
        {
            // oStatic still holds the address of the object that has just ended. Whether an
            // address is that of a living object therefore has to be settled without reading from
            // it.
            for (const ScriptValue& v : {oStatic, oMadeUp})
            {
                Call0(Slot::object_releaseStaticHandle, {v});
                const ScriptValue r = Call(Slot::object_fromStaticHandle, {v}, 1)[0];
                EXPECT_TRUE(r.IsHandle());
                EXPECT_EQ(nullptr, pGame->GetAIStack()->GetTemporaryHandlePointer(r, AIStack::kHandleObject));
            }
        });
    EXPECT_EQ(0, iNotAnObject);
    EXPECT_EQ(iObjects, Objects().GetObjectCount());
}

// Each release gives back one reference that a static handle took and no
// other: one release more than there were gets, or a release of an address
// that never had one, is refused with a warning and the object stays with
// the references its scene and creator hold.
TEST_F(ObjectStateTest, AStaticHandleReleasedOnceTooOftenLeavesTheOtherReferences)
{
    Object* p = Objects().CreateObject(0u, 0);
    // Counted before any static handle is taken, as the level that the extra releases must never
    // go below.
    const int32 iHeld = p->GetRefCount();
    GameSupport::GameLog oLog;
    ScriptValue oAddress;
    // The right address, but built by hand and not obtained from getStaticHandle, so no reference
    // stands behind it.
    QelX::SetNativePointerValue(oAddress, p);
    Calls().Run([&] { Call0(Slot::object_releaseStaticHandle, {oAddress}); });
    EXPECT_EQ(iHeld, p->GetRefCount()) << "no get came before";
    EXPECT_EQ(1, oLog.CountContaining("releaseStaticHandle"));

    Calls().Run(
        [&]
        {
            // Both gets return the same address, so one variable serves for both, yet each takes a
            // reference of its own: iHeld + 2.
            for (int i = 0; i < 2; i++) oAddress = Call(Slot::object_getStaticHandle, {H(p)}, 1)[0];
        });
    EXPECT_EQ(iHeld + 2, p->GetRefCount());
    // Four releases against two gets: the first two are honoured and the last two refused. With
    // the refusal before the gets, that makes the three warnings counted below.
    for (int i = 0; i < 4; i++) Calls().Run([&] { Call0(Slot::object_releaseStaticHandle, {oAddress}); });
    ASSERT_TRUE(Objects().IsObjectAlive(p));
    EXPECT_EQ(iHeld, p->GetRefCount());
    EXPECT_EQ(3, oLog.CountContaining("releaseStaticHandle"));
    p->Release();
}

//------------------------------------------------------------------------------
// Failure results
//------------------------------------------------------------------------------
TEST_F(ObjectStateTest, UnresolvedHandlesGiveTheFailureResults)
{
    // Run through Show so that the expected text has the same number format as the results. A
    // minimum of FLT_MAX with a maximum of -FLT_MAX is an inverted, empty box: merging it into
    // another box changes nothing.
    const std::string kMax = Show(ScriptNumber(FLT_MAX)), kMin = Show(ScriptNumber(-FLT_MAX));
    // Each row gives a slot, how many inputs it takes and the results it must give, separated by
    // spaces. An empty string stands for a slot without results.
    const struct
    {
        uint32 iSlot;
        int iInputs;
        std::string sResults;
    } aRows[] = {
        {Slot::object_getParent, 1, "nil"},
        {Slot::object_getChildCount, 1, "n:0"},
        {Slot::object_getChildAt, 2, "nil"},
        {Slot::object_getScene, 1, "nil"},
        {Slot::object_bindTransformToParentSkeletonJoint, 2, "b:0"},
        {Slot::object_isVisible, 1, "b:0"},
        {Slot::object_isActive, 1, "b:0"},
        {Slot::object_canBeOccluded, 1, "b:0"},
        {Slot::object_canBeReflected, 1, "b:0"},
        {Slot::object_canBeRefracted, 1, "b:0"},
        {Slot::object_isKindOf, 2, "b:0"},
        {Slot::object_hasController, 2, "b:0"},
        {Slot::object_getHashCode, 1, "s:00000000"},
        {Slot::object_getModelName, 1, "s:"},
        {Slot::object_getBoundingBoxMin, 1, kMax + " " + kMax + " " + kMax},
        {Slot::object_getBoundingBoxMax, 1, kMin + " " + kMin + " " + kMin},
        {Slot::object_getBoundingSphereCenter, 1, kMax + " " + kMax + " " + kMax},
        {Slot::object_getBoundingSphereRadius, 1, "n:0"},
        {Slot::object_getDistanceToObject, 2, "nil"},
        {Slot::object_setAnimBank, 2, "b:0"},
        {Slot::object_setSoundBank, 2, "b:0"},
        {Slot::object_fromStaticHandle, 1, "h"},
        {Slot::object_setParent, 3, ""},
        {Slot::object_unbindTransformFromParentSkeletonJoint, 1, ""},
        {Slot::object_setVisible, 2, ""},
        {Slot::object_setCanBeOccluded, 2, ""},
        {Slot::object_setCanBeReflected, 2, ""},
        {Slot::object_setCanBeRefracted, 2, ""},
        {Slot::object_enableFrustumActivation, 2, ""},
        {Slot::object_enableDistanceActivation, 2, ""},
        {Slot::object_enableDistanceClipping, 2, ""},
        {Slot::object_setDistanceActivationThresholds, 3, ""},
        {Slot::object_setDistanceClippingThresholds, 3, ""},
        {Slot::object_setDistanceClippingFadeTime, 2, ""},
        {Slot::object_releaseStaticHandle, 1, ""},
    };
    GameSupport::GameLog oLog;
    Calls().Run(
        [&]
        {
            // Four ways for a handle not to resolve: nil, handle 0, a value that is no handle, and
            // a handle number far beyond those handed out here.
            for (const ScriptValue& oBad :
                 {ScriptNil(), ScriptHandle(0), ScriptNumber(1), ScriptHandle(100000)})
            {
                for (const auto& r : aRows)
                {
                    // The remaining inputs are all the text "Absent", whatever type the slot
                    // expects, so the bad object has to decide the outcome before the others
                    // matter.
                    std::vector<ScriptValue> aIn((size_t)r.iInputs, ScriptText("Absent"));
                    aIn[0] = oBad;
                    // Spaces plus one: the three numbers of a box corner have two spaces and count
                    // as 3, and "s:" counts as 1. This works as long as no single result prints
                    // with a space in it.
                    const int iResults = r.sResults.empty()
                                             ? 0
                                             : (int)std::count(r.sResults.begin(), r.sResults.end(), ' ') + 1;
                    // One place more than needed, filled with the marker, to catch a slot that
                    // writes past its results. It is taken off again before the results are
                    // compared.
                    std::vector<ScriptValue> aOut((size_t)iResults + 1, ScriptNumber(kUnwrittenResult));
                    EXPECT_EQ(iResults, QelX::CallNativeAPISlot(r.iSlot, r.iInputs, aIn.data(), aOut.data()))
                        << r.iSlot;
                    EXPECT_EQ(kUnwrittenResult, aOut.back().fNumber)
                        << "slot " << r.iSlot << " wrote past its results";
                    aOut.pop_back();
                    EXPECT_EQ(r.sResults, Show(aOut)) << "slot " << r.iSlot;
                }
            }
            // forceInactive has no slot in the engine's table.
            const ScriptValue aIn[] = {ScriptNil(), ScriptBoolean(true), ScriptBoolean(true)};
            EXPECT_EQ(0, QelX_AIScriptAPI_object_forceInactive(3, aIn, nullptr));
        });
    // The first character of a log line is its level, so no warning or error may appear: a handle
    // that does not resolve is an ordinary outcome for a script and stays quiet.
    for (const std::string& sLine : oLog.aLines)
        EXPECT_TRUE(sLine[0] != 'W' && sLine[0] != 'E') << "logged on a failure path: " << sLine;
}
