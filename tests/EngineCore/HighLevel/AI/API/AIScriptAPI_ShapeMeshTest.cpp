// The shape package on the mesh instance as a whole, called through the
// slots: counts of a two-subset mesh, opacity, option and mask bits, frustum
// culling buffers, runtime meshes made empty and copied, and a mesh handle
// whose mesh goes away in the same call.
#include "EngineCore/HighLevel/AI/API/ShapeBindingTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>
#include <limits>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;
using E = QelTest::Expected;

namespace
{

// Fixture for tests that look at the mesh instance as a whole. It adds a private resource folder
// and a mesh whose two subsets count their triangles in different ways.
class ShapeMeshBindingTest : public ShapeBindingTest
{
protected:
    // Meshes saved and loaded back under a folder of the test's own.
    void WarmUpBindings() override
    {
        // The base class has a warm-up of its own, which this override would otherwise replace.
        ShapeBindingTest::WarmUpBindings();
        oTree.MakeFolder("Resources/Meshes");
        Kernel::GetInstance()->SetWorkPath(String(oTree.Path().c_str()));
    }
    // "Strip": an indexed subset of 4 vertices and 7 indices, and a subset of
    // 6 vertices without index buffer.
    GFXMesh* NewStrip()
    {
        GFXMesh* p = Keep(NewMesh("Strip", {4, 6}));
        GFXMeshSubset* s0 = p->GetSubsetAt(0);
        GFXIndexBuffer* pIB = nullptr;
        // EXPECT_TRUE is used because ASSERT_TRUE returns without a value, which does not compile
        // in a function returning a pointer.
        EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, 7, &pIB));
        s0->SetIB(pIB);
        // The subset goes on using the buffer after this, so the reference obtained from Create is
        // the helper's own to give back. Keeping it would leak the buffer.
        pIB->Release();
        // Without an index buffer the triangles of this subset are counted from its 6 vertices,
        // giving 2.
        p->GetSubsetAt(1)->SetIB(nullptr);
        return p;
    }

    // GoogleTest builds a new fixture object for each test, so no test sees files saved by
    // another.
    QelTest::TempTree oTree;
};

} // namespace

TEST_F(ShapeMeshBindingTest, CountsNameAndHandlesOfTheMeshShown)
{
    GFXMesh* pMesh = NewStrip();
    Object* o = NewShape(pMesh);
    Object* pBare = NewShape(nullptr);
    Object* pNoShape = New(0);
    Run([&] {
        const ScriptValue h = H(o);
        ExpectResults(Call(Slot::shape_getMeshSubsetCount, {h}, 1), {E::N(2)});
        // The sum over both subsets, 4 + 6. The index buffer plays no part in it.
        ExpectResults(Call(Slot::shape_getMeshVertexCount, {h}, 1), {E::N(10)});
        // 7 / 3 + 6 / 3: a remainder is dropped.
        ExpectResults(Call(Slot::shape_getMeshTriangleCount, {h}, 1), {E::N(4)});
        ExpectResults(Call(Slot::shape_getMeshName, {h}, 1), {E::S(pMesh->GetName().GetBuffer())});

        const ScriptValue a = Call(Slot::shape_getMesh, {h}, 1)[0];
        const ScriptValue b = Call(Slot::shape_getMesh, {h}, 1)[0];
        ASSERT_TRUE(a.IsHandle() && b.IsHandle());
        // Asking twice yields the same handle number, so a script that fetches the mesh repeatedly
        // in a call does not add entries.
        EXPECT_EQ(a.iHandle, b.iHandle) << "one entry for the mesh in a call";
        for (const ScriptValue& m : {a, b})
            ExpectResults(Call(Slot::mesh_getSubsetCount, {m}, 1), {E::N(2)});

        // An instance without mesh, and an object without shape part.
        for (Object* p : {pBare, pNoShape})
        {
            // Both kinds of object must give the same neutral answers: nil for the handle, an
            // empty name and a count of 0.
            const ScriptValue x = H(p);
            ExpectResults(Call(Slot::shape_getMesh, {x}, 1), {E::Nil()});
            ExpectResults(Call(Slot::shape_getMeshName, {x}, 1), {E::S("")});
            ExpectResults(Call(Slot::shape_getMeshVertexCount, {x}, 1), {E::N(0)});
        }
    });
}

// A round trip through the file: the mesh is saved, dropped from the factory's table and fetched
// again by name. Without the removal the lookup could answer with the mesh still in memory, and
// the file would go untested.
TEST_F(ShapeMeshBindingTest, CountsOfAMeshLoadedFromItsFile)
{
    {
        GFXMesh* p = NewStrip();
        ASSERT_TRUE(p->Save());
        // Out of the factory's table: the name now loads the file.
        Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
    }
    GFXMesh* pLoaded = Keep(static_cast<GFXMesh*>(
        Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeMesh, String("Strip"))));
    ASSERT_NE(nullptr, pLoaded);
    // Checked on the mesh itself first, so that a loading failure is not mistaken for a fault in
    // the bindings.
    ASSERT_EQ(2u, pLoaded->GetSubsetCount());
    Object* o = NewShape(pLoaded);
    Run([&] {
        const ScriptValue h = H(o);
        ExpectResults(Call(Slot::shape_getMeshSubsetCount, {h}, 1), {E::N(2)});
        ExpectResults(Call(Slot::shape_getMeshVertexCount, {h}, 1), {E::N(10)});
        // Still 2 + 2, which needs the 7 indices of the first subset and the 6 vertices of the
        // second to come through the file.
        ExpectResults(Call(Slot::shape_getMeshTriangleCount, {h}, 1), {E::N(4)});
        ExpectResults(Call(Slot::shape_getMeshName, {h}, 1), {E::S("Strip")});
    });
}

TEST_F(ShapeMeshBindingTest, OpacityIsTruncatedToAByteAfterClamping)
{
    Object* o = NewShape(NewStrip());
    struct Case
    {
        float fIn;
        uint8 iStored;
    };
    // 0.5 * 255 is 127.5 and is cut to 127. NaN has its own case because comparisons with it are
    // false, so a clamp built on them can let it through to the byte conversion. Here it must end
    // as 0.
    const Case kCases[] = {{0.5f, 127}, {1.5f, 255}, {-1.0f, 0}, {1.0f, 255},
                           {std::numeric_limits<float>::quiet_NaN(), 0}};
    Run([&] {
        const ScriptValue h = H(o);
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.fIn);
            Call0(Slot::shape_setMeshOpacity, {h, N(c.fIn)});
            EXPECT_EQ(c.iStored, Instance(o)->iOpacity);
            // The getter works from the stored byte, so a script that sets 0.5 reads back about
            // 0.498.
            ExpectResults(Call(Slot::shape_getMeshOpacity, {h}, 1), {E::N(c.iStored * (1.0f / 255.0f))});
        }
    });
}

TEST_F(ShapeMeshBindingTest, OptionsAreSetClearedAndTestedByMask)
{
    Object* o = NewShape(NewStrip());
    Run([&] {
        const ScriptValue h = H(o);
        Call0(Slot::shape_setMeshOption, {h, N(0x11), B(true)});
        EXPECT_EQ(0x11u, Instance(o)->iRenderingOptions);
        // A mask of 0 shares no bit with the options, so the answer is false even while options
        // are set.
        ExpectResults(Call(Slot::shape_getMeshOption, {h, N(0)}, 1), {E::B(false)});
        // One shared bit is enough. 0x110 has bits 4 and 8, and of these the options 0x11 hold bit
        // 4. The next line asks for bit 8 alone and gets false.
        ExpectResults(Call(Slot::shape_getMeshOption, {h, N(0x110)}, 1), {E::B(true)});
        ExpectResults(Call(Slot::shape_getMeshOption, {h, N(0x100)}, 1), {E::B(false)});
        Call0(Slot::shape_setMeshOption, {h, N(0x11), B(false)});
        EXPECT_EQ(0u, Instance(o)->iRenderingOptions);
    });
}

// A bit number is first cut to its low eight bits and then has to be below 16. So 256 becomes 0
// and is accepted, while 16 stays 16 and is ignored by the setter and answered with false by the
// getter.
TEST_F(ShapeMeshBindingTest, MaskBitsAreTheLowEightBitsOfTheNumberBelowSixteen)
{
    Object* o = NewShape(NewStrip());
    struct Mask
    {
        uint32 iSet, iGet;
        // A pointer to member, so that the same steps run on the projector mask and on the light
        // mask.
        uint16 GFXMeshInstance::*pField;
    };
    const Mask kMasks[] = {{Slot::shape_setMeshProjectorMaskBit, Slot::shape_getMeshProjectorMaskBit,
                            &GFXMeshInstance::iProjectorMask},
                           {Slot::shape_setMeshLightMaskBit, Slot::shape_getMeshLightMaskBit,
                            &GFXMeshInstance::iLightMask}};
    Run([&] {
        const ScriptValue h = H(o);
        for (const Mask& m : kMasks)
        {
            // A reference to the live field: the expectations below see what each setter call did
            // without fetching it again.
            uint16& iMask = Instance(o)->*m.pField;
            EXPECT_EQ(1, iMask) << "a new instance has bit 0 alone";
            Call0(m.iSet, {h, N(5), B(true)});
            // Bit 5 is 0x20, and together with the initial bit 0 it makes 0x21.
            EXPECT_EQ(0x21, iMask);
            // 16 and 31 name no bit; 256 is bit 0.
            for (float f : {16.0f, 31.0f})
            {
                Call0(m.iSet, {h, N(f), B(true)});
                EXPECT_EQ(0x21, iMask);
                ExpectResults(Call(m.iGet, {h, N(f)}, 1), {E::B(false)});
            }
            ExpectResults(Call(m.iGet, {h, N(256)}, 1), {E::B(true)});
            Call0(m.iSet, {h, N(256), B(false)});
            // Clearing bit 256 took away bit 0 and left bit 5, so 0x21 became 0x20.
            EXPECT_EQ(0x20, iMask);
            ExpectResults(Call(m.iGet, {h, N(5)}, 1), {E::B(true)});
            ExpectResults(Call(m.iGet, {h, N(0)}, 1), {E::B(false)});
        }
    });
}

TEST_F(ShapeMeshBindingTest, FrustumCullingMakesABufferPerSubsetExceptOnSkinnedInstances)
{
    Object* o = NewShape(Keep(NewMesh("Quads", {4, 5})));
    Object* pBare = NewShape(nullptr);
    GFXSkeleton* pSkeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
    Keep(pSkeleton)->AddEmptyJoint(String("Root"));
    GFXMesh* pSkinnedMesh = Keep(NewMesh("Skinned", {4}));
    // The skeleton is attached before the shape is made, so that the new instance finds a skinned
    // mesh.
    pSkinnedMesh->SetSkeleton(pSkeleton);
    Object* pSkinned = NewShape(pSkinnedMesh);
    // A precondition: on an instance without skinning data, the refusal tested below would prove
    // nothing.
    ASSERT_TRUE(Instance(pSkinned)->GetFlags() & GFXMeshInstance::kFlagSkinningData);
    Run([&] {
        Call0(Slot::shape_enableMeshFrustumCulling, {H(o), B(true)});
        GFXMeshInstance* i = Instance(o);
        EXPECT_TRUE(i->GetFlags() & GFXMeshInstance::kFlagDynamicIBs);
        // The mesh has two subsets, and each must have a buffer of its own.
        EXPECT_NE(nullptr, i->GetRuntimeDynamicIB(0));
        EXPECT_NE(nullptr, i->GetRuntimeDynamicIB(1));
        Call0(Slot::shape_enableMeshFrustumCulling, {H(o), B(false)});
        EXPECT_FALSE(i->GetFlags() & GFXMeshInstance::kFlagDynamicIBs);
        // Switching culling off drops the buffers as well as the flag.
        EXPECT_EQ(nullptr, i->GetRuntimeDynamicIB(0));

        Call0(Slot::shape_enableMeshFrustumCulling, {H(pSkinned), B(true)});
        EXPECT_EQ(nullptr, Instance(pSkinned)->GetRuntimeDynamicIB(0));
        Call0(Slot::shape_enableMeshFrustumCulling, {H(pBare), B(true)});
        // With no mesh there are no subsets to make buffers for, so the flag must stay off too.
        EXPECT_FALSE(Instance(pBare)->GetFlags() & GFXMeshInstance::kFlagDynamicIBs);
    });
}

// Three starting points are compared: an object without a shape part, a mesh that is copied, and a
// mesh that is replaced by an empty one. Opacity and material belong to the instance, so they must
// outlive the change of mesh.
TEST_F(ShapeMeshBindingTest, RuntimeMeshesAreEmptyOrCopiesAndKeepTheInstanceSettings)
{
    GFXMesh* pThree = Keep(NewMesh("Three", {3, 4, 5}));
    Object* pCopied = NewShape(pThree);
    Object* pEmptied = NewShape(pThree);
    Object* pNoShape = New(0);
    // Opacity and material are set before the call. Building a new instance, instead of giving the
    // old one another mesh, would lose them.
    Instance(pCopied)->iOpacity = 99;
    GFXMaterial* pMaterial = Keep(static_cast<GFXMaterial*>(NewNamed(Resource::kTypeMaterial, "Kept")));
    Instance(pCopied)->SetMaterial(1, pMaterial);
    Run([&] {
        ExpectResults(Call(Slot::shape_createRuntimeMesh, {H(pNoShape)}, 1), {E::B(true)});
        // The binding adds the shape part itself when the object has none. The two assertions stop
        // the lambda before a missing instance is used.
        ASSERT_TRUE(pNoShape->HasAttributes(Object::kTypeShape));
        ASSERT_NE(nullptr, Instance(pNoShape));
        ExpectResults(Call(Slot::shape_getMeshSubsetCount, {H(pNoShape)}, 1), {E::N(0)});
        ExpectResults(Call(Slot::shape_getMeshName, {H(pNoShape)}, 1), {E::S("Temporary resource")});

        ExpectResults(Call(Slot::shape_createRuntimeMesh, {H(pCopied), B(true)}, 1), {E::B(true)});
        ExpectResults(Call(Slot::shape_getMeshSubsetCount, {H(pCopied)}, 1), {E::N(3)});
        // The copy keeps the vertices of all three subsets: 3 + 4 + 5 = 12.
        ExpectResults(Call(Slot::shape_getMeshVertexCount, {H(pCopied)}, 1), {E::N(12)});
        ExpectResults(Call(Slot::shape_getMeshName, {H(pCopied)}, 1), {E::S("Temporary resource")});
        // The name already differs, but the pointer shows that the instance really moved to
        // another mesh object.
        EXPECT_NE(pThree, Instance(pCopied)->GetMesh());
        EXPECT_EQ(99, Instance(pCopied)->iOpacity);
        EXPECT_EQ(pMaterial, Instance(pCopied)->GetMaterial(1));

        // One input: the copy argument is not read.
        ExpectResults(pCalls->Slot(Slot::shape_createRuntimeMesh, {H(pEmptied)}, 1), {E::B(true)});
        // The source mesh had three subsets, so 0 shows that the missing copy argument counts as
        // false.
        ExpectResults(Call(Slot::shape_getMeshSubsetCount, {H(pEmptied)}, 1), {E::N(0)});
    });
    // The instances hold their runtime meshes' only references.
    EXPECT_EQ(1, Instance(pCopied)->GetMesh()->GetRefCount());
    EXPECT_EQ(1, Instance(pNoShape)->GetMesh()->GetRefCount());
}

TEST_F(ShapeMeshBindingTest, AHandleOnAMeshReleasedInTheSameCallNoLongerResolves)
{
    // Not passed to Keep, unlike the other meshes here, because the test has to give up the
    // creation reference itself.
    GFXMesh* pMesh = NewMesh("Going", {3, 3});
    Object* o = NewShape(pMesh);
    // The instance holds the mesh's only reference.
    pMesh->Release();
    Run([&] {
        // Fetched while the mesh is alive. The next line proves that the handle works before the
        // mesh is taken away.
        const ScriptValue m = Call(Slot::shape_getMesh, {H(o)}, 1)[0];
        ExpectResults(Call(Slot::mesh_getSubsetCount, {m}, 1), {E::N(2)});
        // The instance swaps its mesh for a runtime one and so drops the last reference to the old
        // mesh.
        ExpectResults(Call(Slot::shape_createRuntimeMesh, {H(o)}, 1), {E::B(true)});
        // The handle is resolved again at each use, so the stale one gives 0 instead of reaching
        // freed memory. The new runtime mesh has no subsets either, which is why the refused
        // addSubset is checked as well.
        ExpectResults(Call(Slot::mesh_getSubsetCount, {m}, 1), {E::N(0)});
        ExpectResults(Call(Slot::mesh_addSubset, {m}, 1), {E::B(false)});
    });
}
