// Combining a group of walls and bars made over the shipped pack's boxes and
// materials into one mesh: what
// the merged subsets hold, which groups are refused (leaving the target as it
// was), how the merge draws in the offscreen context compared with the pieces
// drawn one by one, how many draws it saves, where subsets close, and what
// the target takes over (texture-coordinate overrides, sensors, placement).
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/GLCallCounter.h"
#include "support/OffscreenDevice.h"
#include "support/ShippedPack.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using VB = GFXVertexBuffer;
using C = GFXDeviceContext;

namespace
{

// The pack's pieces on a started kernel with the offscreen context current;
// the graphics device draws into it only for the tests that start it.
class ObjectCombineTest : public QelTest::OffscreenGLTest
{
protected:
    // The pack is built once for the whole suite and dropped after its last test; each test mounts
    // it again on a kernel of its own in SetUp.
    static void SetUpTestSuite() { QelTest::SuitePack::Build(); }
    static void TearDownTestSuite() { QelTest::SuitePack::Drop(); }

    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the kernel is started without a context.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QelTest::SuitePack::Built());
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        ASSERT_TRUE(QelTest::SuitePack::Mount());
    }
    void TearDown() override
    {
        // pDevice is set only by tests that called StartDevice. DrawSubset leaves the last buffers
        // it drew in these two raw pointers, so they are cleared before the releases below can
        // free those buffers.
        if (pDevice)
        {
            pDevice->pVertexSource = nullptr;
            pDevice->pIndexSource = nullptr;
        }
        // Groups first: each drops its sub-objects' parent links.
        for (auto it = aOwned.rbegin(); it != aOwned.rend(); ++it) (*it)->Release();
        for (ObjectModel* p : aModels) p->Release();
        for (Resource* p : aResources) p->Release();
        // The kernel goes down last of all, after everything that its factories made has been
        // released.
        Kernel::GetInstance()->Shutdown();
        QelTest::OffscreenGLTest::TearDown();
    }
    // Starts the kernel's device on the fixture's offscreen context, at the 64 by 64 size the
    // drawing tests use, and keeps the device context whose streams DrawSubset fills. Tests that
    // draw through the device must call it first.
    void StartDevice()
    {
        pDevice = Kernel::GetInstance()->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
        pContext = GFXDeviceContext::GetCurrent();
        ASSERT_NE(nullptr, pContext);
    }

    ObjectFactory* Objects() { return Kernel::GetInstance()->GetObjectFactory(); }
    ResourceFactory* Resources() { return Kernel::GetInstance()->GetResourceFactory(); }

    // Hands the object to the fixture, which releases it in TearDown. Null passes straight
    // through, so a creation call can be wrapped directly and its result tested afterwards.
    Object* Keep(Object* p)
    {
        if (p) aOwned.push_back(p);
        return p;
    }
    // A plain piece, a shape over one of the pack's generated boxes with one
    // of its materials: walls 1 and 6 wear the same one, wall 2 another;
    // the bars, a smaller box, a third.
    Object* Piece(const char* pName)
    {
        static const struct
        {
            const char* pName;
            const char* pMesh;
            const char* pMaterial;
        } aPieces[] = {{"wall1", "Box", "White"},
                       {"wall2", "Box", "Checker"},
                       {"wall6", "Box", "White"},
                       {"bar0", "Cube", "Sky"},
                       {"bar1", "Cube", "Sky"}};
        for (const auto& e : aPieces)
        {
            if (strcmp(e.pName, pName) != 0) continue;
            // Each resource found is recorded before the pair is tested, so that one found without
            // the other is still released in TearDown.
            Resource* pMesh = Resources()->GetResource(Resource::kTypeMesh, String(e.pMesh));
            Resource* pMaterial = Resources()->GetResource(Resource::kTypeMaterial, String(e.pMaterial));
            if (pMesh) aResources.push_back(pMesh);
            if (pMaterial) aResources.push_back(pMaterial);
            // A missing resource, a failed creation or a refused material all end in null, which
            // the tests assert against before they use the piece.
            Object* p = pMesh && pMaterial ? Keep(Objects()->CreateObject(Object::kTypeShape, 0)) : nullptr;
            if (!p || !Shape(p)->CreateMeshInstance(static_cast<GFXMesh*>(pMesh)) ||
                !Instance(p)->SetMaterial(0, static_cast<GFXMaterial*>(pMaterial)))
                return nullptr;
            return p;
        }
        return nullptr;
    }
    // A group holding the pieces, placed at the origin.
    Object* Group(const std::vector<Object*>& aPieces)
    {
        // Kept after its pieces, which the caller made earlier, so the reverse walk in TearDown
        // reaches the group before them.
        Object* pGroup = Keep(Objects()->CreateObject(Object::kTypeGroup, 0));
        if (!pGroup) return nullptr;
        // Appending keeps the order of the list, and the tests rely on it: vertices, indices and
        // sensors are expected in the order of the pieces.
        for (Object* p : aPieces)
            pGroup->GetGroupAttributes()->AddSubObject(p, false, ObjectGroupAttributes::kAppend);
        return pGroup;
    }
    // What a script would make to receive the merge: a runtime object.
    Object* RuntimeTarget()
    {
        Object* p = Keep(Objects()->CreateObject(0u, 0u));
        // The top bit of the ID is what sets this target apart from the ones made with ID 7 or 9.
        // A temporary mesh is accepted for this one and refused for ID 7.
        if (p) p->SetID(0x80000001u);
        return p;
    }
    // Sets a whole placement relative to the parent. The scale is written straight into its field,
    // so Invalidate has to follow before a matrix is read from the transform.
    static void Place(Object* p, const Vector3& t, const Vector3& oAxis, float fAngle, const Vector3& s)
    {
        Quaternion q;
        q.SetAxisAngle(oAxis, fAngle);
        p->GetTransform().SetTranslation(t, Transform::kSpaceParent);
        p->GetTransform().SetRotation(q, Transform::kSpaceParent);
        p->GetTransform().oScale = s;
        p->GetTransform().Invalidate();
    }

    // An object without a shape part gives null here, and Instance and MeshOf pass that null on,
    // so a test can assert on MeshOf(pTarget) without first checking the part.
    static ObjectShapeAttributes* Shape(const Object* p)
    {
        return static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    }
    static GFXMeshInstance* Instance(const Object* p)
    {
        return Shape(p) ? Shape(p)->GetMeshInstance() : nullptr;
    }
    static GFXMesh* MeshOf(const Object* p) { return Instance(p) ? Instance(p)->GetMesh() : nullptr; }
    static ObjectSensorAttributes* Sensors(const Object* p)
    {
        return static_cast<ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
    }

    // Gives the piece a mesh of its own, a copy of the one it shows, so that
    // a case may change it.
    GFXMesh* OwnMesh(Object* p)
    {
        GFXMesh* pCopy = static_cast<GFXMesh*>(Resources()->CreateTemporaryResource(Resource::kTypeMesh));
        if (!pCopy) return nullptr;
        aResources.push_back(pCopy);
        // The copy is filled before the instance is switched to it, because MeshOf reads the mesh
        // being shown. The pack's own mesh, shared with other pieces, stays as it was.
        pCopy->Copy(MeshOf(p));
        Instance(p)->SetMesh(pCopy);
        return pCopy;
    }
    // A temporary texture with no image loaded into it; the refusal cases need only its presence
    // on an instance.
    GFXTexture* Texture()
    {
        Resource* p = Resources()->CreateTemporaryResource(Resource::kTypeTexture);
        if (p) aResources.push_back(p);
        return static_cast<GFXTexture*>(p);
    }

    // Finds vertex i at i strides from the start of the data plus the component's offset, and
    // reads three floats there. It suits positions and normals, not components of another layout.
    static Vector3 Vec(const VB* v, uint32 i, uint8 iComponent)
    {
        const float* f = reinterpret_cast<const float*>(v->GetVertexData() + i * v->GetStride() +
                                                        v->GetComponentOffset(iComponent));
        return Vector3(f[0], f[1], f[2]);
    }
    // The same addressing as Vec, for the two floats of the first texture coordinate set.
    static Vector2 UV(const VB* v, uint32 i)
    {
        const float* f = reinterpret_cast<const float*>(v->GetVertexData() + i * v->GetStride() +
                                                        v->GetComponentOffset(VB::kComponentTexCoord0));
        return Vector2(f[0], f[1]);
    }
    // Every index of every subset names one of its subset's vertices.
    static void ExpectIndicesInside(const GFXMesh* pMesh)
    {
        // A subset without an index buffer fails here, so meshes merged from pieces without
        // indices must not be passed in.
        for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
        {
            const GFXMeshSubset* pSubset = pMesh->GetSubsetAt(s);
            ASSERT_NE(nullptr, pSubset->GetIB()) << "subset " << s;
            EXPECT_TRUE(pSubset->GetIB()->IndicesFitVertexCount(pSubset->GetVB()->GetVertexCount()))
                << "subset " << s;
        }
    }

    // A shape over a hand-made mesh of n vertices, each three a triangle
    // facing +Z (normal (0, 0, 1)), indexed in order with indices of the size
    // (0: none); with colours, vertex k's colour word is k.
    Object* HandMade(uint32 n, uint8 iIndexSize, bool bColors)
    {
        // Builds the mesh in the order buffer, subset, instance. The vertex buffer is filled under
        // a write lock and unlocked before the subset takes it, and the colours come last because
        // they belong to the instance.
        GFXMesh* pMesh = static_cast<GFXMesh*>(Resources()->CreateTemporaryResource(Resource::kTypeMesh));
        if (!pMesh) return nullptr;
        aResources.push_back(pMesh);
        VB* v = nullptr;
        if (!VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, n, &v) || !v->Lock(VB::kLockModeWrite)) return nullptr;
        for (uint32 k = 0; k < n; k++)
        {
            float* f = reinterpret_cast<float*>(v->GetLockedData() + k * v->GetStride());
            // Triangle t has its corners at (t, 0), (t + 1, 0) and (t, 1), counter-clockwise seen
            // from +Z. For k = 3, 4, 5 that gives (1, 0), (2, 0) and (1, 1).
            f[0] = (float)(k / 3 + (k % 3 == 1));
            f[1] = (float)(k % 3 == 2);
            // The normal follows the three position floats, so element 5 is its z.
            f[5] = 1.0f;
        }
        v->Unlock();
        GFXMeshSubset* s = pMesh->CreateSubset();
        s->SetVB(v);
        // The subset holds the buffer from here on, so the reference that Create gave is dropped;
        // the index and colour buffers are handled the same way.
        v->Release();
        GFXIndexBuffer* i = nullptr;
        if (iIndexSize)
        {
            if (!GFXIndexBuffer::Create(iIndexSize, GFXIndexBuffer::kUsageStatic, 0, n, &i) ||
                !i->Lock(GFXIndexBuffer::kLockModeWrite))
                return nullptr;
            // Index k names vertex k, so a mesh with indices shows exactly the triangles of one
            // without. The largest mesh made with 16-bit indices has 60000 vertices, so the cast
            // loses nothing.
            for (uint32 k = 0; k < n; k++)
                if (iIndexSize == 2)
                    reinterpret_cast<uint16*>(i->GetLockedData())[k] = (uint16)k;
                else
                    reinterpret_cast<uint32*>(i->GetLockedData())[k] = k;
            i->Unlock();
            s->SetIB(i);
            i->Release();
        }
        Object* p = Keep(Objects()->CreateObject(Object::kTypeShape, 0));
        Shape(p)->CreateMeshInstance(pMesh);
        // The colour buffer is set on the instance and not on the mesh, so it has to wait until
        // CreateMeshInstance has run.
        if (bColors)
        {
            VB* c = nullptr;
            if (!VB::Create(VB::kFormatColor, VB::kUsageStatic, 0, n, &c) || !c->Lock(VB::kLockModeWrite))
                return nullptr;
            for (uint32 k = 0; k < n; k++) reinterpret_cast<uint32*>(c->GetLockedData())[k] = k;
            c->Unlock();
            Instance(p)->SetColorVB(0, c);
            c->Release();
        }
        return p;
    }

    // Draws one subset through the device as the renderer sets it up.
    void DrawSubset(GFXMeshInstance& o, uint32 iSubset)
    {
        GFXVertexBuffer* v = o.GetRuntimeInterleavedVB(iSubset);
        ASSERT_NE(nullptr, v);
        pDevice->pVertexSource = v;
        pDevice->pIndexSource = o.ChooseIB(iSubset, 1.0f);
        pDevice->ePrimitiveType = o.GetMesh()->GetSubsetAt(iSubset)->GetPrimitiveType();
        // With a hardware buffer the stream carries its name and a null pointer; without one it
        // points into the vertex data in memory. The component offset is passed separately in both
        // cases.
        const uint32 iBuffer = v->GetHardwareBuffer();
        const void* pData = iBuffer ? nullptr : v->GetVertexData();
        pContext->aStreams[C::kStreamPosition] = {pData, iBuffer, v->GetStride(),
                                                  (uint32)v->GetComponentOffset(VB::kComponentPosition)};
        pDevice->DrawPrimitives();
        // Every stream is reset after the draw, so the next one cannot pick up a pointer or buffer
        // left from this piece.
        for (C::Stream& s : pContext->aStreams) s = C::Stream{};
    }
    void DrawObject(const Object* p)
    {
        GFXMeshInstance* o = Instance(p);
        ASSERT_NE(nullptr, o);
        // One draw for each subset, which is what lets the counting test compare numbers of
        // subsets with numbers of GL calls.
        for (uint32 s = 0; s < o->GetMesh()->GetSubsetCount(); s++) DrawSubset(*o, s);
    }

    // In order of creation; TearDown walks it backwards.
    std::vector<Object*> aOwned;
    std::vector<ObjectModel*> aModels;
    // Meshes, materials, textures and skeletons the fixture holds a reference to, released only
    // after the objects that wear them.
    std::vector<Resource*> aResources;
    // Null until StartDevice has run, which is how TearDown knows whether there is anything to
    // clear.
    GFXDevice* pDevice = nullptr;
    GFXDeviceContext* pContext = nullptr;
};

//------------------------------------------------------------------------------
// What the merged mesh holds
//------------------------------------------------------------------------------
TEST_F(ObjectCombineTest, SubsetsAreSharedByMaterialAndVertexFormat)
{
    struct Case
    {
        std::vector<const char*> aPieces;
        // The merged subsets: the pieces each holds, in order.
        std::vector<std::vector<int>> aSubsets;
    };
    // Walls 1 and 6 share a material; bars and walls share a vertex format
    // but not a material.
    const Case aCases[] = {
        {{"wall1", "wall6"}, {{0, 1}}},
        {{"wall1", "wall2"}, {{0}, {1}}},
        {{"wall1", "bar0", "wall6", "bar0"}, {{0, 2}, {1, 3}}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.aPieces.size());
        std::vector<Object*> aPieces;
        for (size_t i = 0; i < c.aPieces.size(); i++)
        {
            Object* p = Piece(c.aPieces[i]);
            ASSERT_NE(nullptr, p);
            // Every piece gets a translation, angle and height of its own, so that vertices
            // carried by another piece's matrix would miss. Piece 1, for instance, stands at (3,
            // 1, 0), turned by 0.6 and stretched twice on y.
            Place(p, Vector3(3.0f * i, 1, 0), Vector3(0, 0, 1), 0.3f * (i + 1), Vector3(1, 1 + i, 1));
            aPieces.push_back(p);
        }
        Object* pGroup = Group(aPieces);
        Object* pTarget = RuntimeTarget();
        ASSERT_TRUE(Object::CombineObjectsGroup(pGroup, pTarget, String(), true));
        const GFXMesh* pMesh = MeshOf(pTarget);
        ASSERT_NE(nullptr, pMesh);
        ASSERT_EQ(c.aSubsets.size(), pMesh->GetSubsetCount());
        ExpectIndicesInside(pMesh);
        for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
        {
            const GFXMeshSubset* pTo = pMesh->GetSubsetAt(s);
            // The pieces of one subset share a material, so the first of them stands for all; the
            // very same material object is expected on the target.
            EXPECT_EQ(Instance(aPieces[c.aSubsets[s][0]])->GetMaterial(0), Instance(pTarget)->GetMaterial(s));
            // Each piece's vertices follow the previous ones, placed in the
            // group's frame (the group stands at the origin), and its
            // indices name them.
            uint32 iVertex = 0, iIndex = 0;
            for (int iPiece : c.aSubsets[s])
            {
                const Object* pPiece = aPieces[iPiece];
                const GFXMeshSubset* pFrom = MeshOf(pPiece)->GetSubsetAt(0);
                const Matrix44& m = pPiece->GetTransform().GetGlobalMatrix();
                for (uint32 v = 0; v < pFrom->GetVB()->GetVertexCount(); v++)
                {
                    const Vector3 a = m.TransformVector34(Vec(pFrom->GetVB(), v, VB::kComponentPosition));
                    const Vector3 b = Vec(pTo->GetVB(), iVertex + v, VB::kComponentPosition);
                    ASSERT_NEAR(0.0f, (a - b).GetLength(), 1e-4f) << "subset " << s << " piece " << iPiece;
                }
                // Indices are moved up by the vertices already placed in the subset. A wall has 24
                // vertices, so index 0 of the second wall in a subset must read 24.
                for (uint32 i = 0; i < pFrom->GetIB()->GetCount(); i++)
                    ASSERT_EQ(pFrom->GetIB()->GetIndex(i) + iVertex, pTo->GetIB()->GetIndex(iIndex + i))
                        << "subset " << s << " piece " << iPiece;
                iVertex += pFrom->GetVB()->GetVertexCount();
                iIndex += pFrom->GetIB()->GetCount();
            }
            // With the running totals equal to the buffer sizes, the subset holds nothing beyond
            // the pieces listed for it.
            EXPECT_EQ(iVertex, pTo->GetVB()->GetVertexCount());
            EXPECT_EQ(iIndex, pTo->GetIB()->GetCount());
        }
    }
}

//------------------------------------------------------------------------------
// Refusals
//------------------------------------------------------------------------------
TEST_F(ObjectCombineTest, GroupsThatCannotBeMergedAreRefusedAndLeaveTheTargetAlone)
{
    struct Case
    {
        const char* pWhat;
        // Changes the second of two walls (or the group, or the call).
        std::function<void(Object* pGroup, Object* pWall)> fChange;
        // The defaults describe a call that is accepted: a temporary mesh, no name, a runtime
        // target. Each row then spoils one thing, so the refusal can be put down to that alone.
        bool bTemporary = true;
        const char* pName = "";
        bool bRuntimeTarget = true;
    };
    const Case aCases[] = {
        {"a light", [](Object*, Object* p) { p->CreateAttributes(Object::kTypeLight); }},
        {"a camera", [](Object*, Object* p) { p->CreateAttributes(Object::kTypeCamera); }},
        {"an animated object", [](Object*, Object* p) { ASSERT_TRUE(p->CreateAnimController()); }},
        {"a dynamics controller", [](Object*, Object* p) { ASSERT_TRUE(p->CreateDYNController()); }},
        {"a skinned mesh",
         [this](Object*, Object* p) {
             Resource* pSkeleton = Resources()->CreateTemporaryResource(Resource::kTypeSkeleton);
             ASSERT_NE(nullptr, pSkeleton);
             aResources.push_back(pSkeleton);
             // The skeleton goes on a copy of the mesh, because the box itself is shared by the
             // other walls and would spoil every later case. The strip case below copies for the
             // same reason.
             OwnMesh(p)->SetSkeleton(static_cast<GFXSkeleton*>(pSkeleton));
         }},
        {"a light-mapped instance", [this](Object*, Object* p) { Instance(p)->SetLightMapTexture(Texture()); }},
        {"an override replacing the base map",
         [this](Object*, Object* p) { Instance(p)->SetOverriddenBaseMap(0, Texture()); }},
        {"an override blending the opacity",
         [](Object*, Object* p) { Instance(p)->SetOverriddenOpacity(0, 0.5f, 1.0f); }},
        {"a strip subset",
         [this](Object*, Object* p) {
             OwnMesh(p)->GetSubsetAt(0)->SetPrimitiveType(GFXMeshSubset::kPrimitiveTriangleStrip);
         }},
        {"a shape with curves", [](Object*, Object* p) { Shape(p)->AddCurve(); }},
        {"a collider on one piece of two", [](Object*, Object* p) { p->CreateAttributes(Object::kTypeCollider); }},
        {"a group that is also a shape", [](Object* g, Object*) { g->CreateAttributes(Object::kTypeShape); }},
        {"an empty group", [](Object* g, Object*) { g->GetGroupAttributes()->RemoveAllSubObjects(true); }},
        {"a persistent mesh without a name", nullptr, false, ""},
        {"a temporary mesh for an object of the scene", nullptr, true, "", false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // The pieces are made afresh for each row, since a change made to them is never undone.
        Object* a = Piece("wall1");
        Object* b = Piece("wall2");
        ASSERT_NE(nullptr, b);
        Object* pGroup = Group({a, b});
        // The last two rows leave the group as it is and alter only the arguments of the call.
        if (c.fChange) c.fChange(pGroup, b);
        Object* pTarget = c.bRuntimeTarget ? RuntimeTarget() : Keep(Objects()->CreateObject(0u, 7u));
        // The target and the group stand in different places, so a refusal that had already taken
        // over the group's placement would show in the translation compared below.
        Place(pTarget, Vector3(1, 2, 3), Vector3(0, 1, 0), 0.5f, Vector3(1, 1, 1));
        pGroup->GetTransform().SetTranslation(Vector3(5, 0, 0), Transform::kSpaceParent);
        // Counted after the change, because OwnMesh makes a temporary mesh itself. An equal count
        // after the call means that the refused merge left no mesh behind.
        const uint32 iMeshes = Resources()->GetTemporaryResourceCount(Resource::kTypeMesh);

        EXPECT_FALSE(Object::CombineObjectsGroup(pGroup, pTarget, String(c.pName), c.bTemporary));
        // Type 0 means that no part was added to the target before the refusal.
        EXPECT_EQ(0u, pTarget->GetType());
        EXPECT_EQ(Vector3(1, 2, 3), pTarget->GetTransform().GetTranslation(Transform::kSpaceParent));
        EXPECT_EQ(iMeshes, Resources()->GetTemporaryResourceCount(Resource::kTypeMesh));
    }

    // Nor can the group, or one of its own pieces, receive the merge.
    Object* a = Piece("wall1");
    ASSERT_NE(nullptr, a);
    // The piece gets a runtime ID, as the group does below, so that the rule about temporary
    // meshes on scene objects cannot be the cause of the refusal.
    a->SetID(0x80000002u);
    Object* pGroup = Group({a});
    EXPECT_FALSE(Object::CombineObjectsGroup(pGroup, a, String(), true));
    EXPECT_EQ((uint32)Object::kTypeShape, a->GetType());
    pGroup->SetID(0x80000003u);
    EXPECT_FALSE(Object::CombineObjectsGroup(pGroup, pGroup, String(), true));
    EXPECT_EQ((uint32)Object::kTypeGroup, pGroup->GetType());
}

TEST_F(ObjectCombineTest, SensorsOccludersColliderAndMeshlessShapesAreTakenIn)
{
    struct Case
    {
        const char* pWhat;
        // Part types created on both pieces, beside the shape they already have.
        uint32 iExtraParts;
        bool bResetSecond;
        uint32 iTargetType;
        uint32 iSubsets;
    };
    // Walls 1 and 2 wear different materials, hence two subsets, or one when the second has lost
    // its mesh. Colliders and sensors turn up in the target's type; occluders are accepted but not
    // passed on.
    const Case aCases[] = {
        {"colliders on every piece", Object::kTypeCollider, false, Object::kTypeShape | Object::kTypeCollider, 2},
        {"occluders", Object::kTypeOccluder, false, Object::kTypeShape, 2},
        {"sensors", Object::kTypeSensor, false, Object::kTypeShape | Object::kTypeSensor, 2},
        // A shape left without a mesh adds nothing to draw.
        {"a shape whose instance lost its mesh", 0, true, Object::kTypeShape, 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        Object* a = Piece("wall1");
        Object* b = Piece("wall2");
        ASSERT_NE(nullptr, b);
        for (Object* p : {a, b}) p->CreateAttributes(c.iExtraParts);
        // Done before the merge, so the second piece still has its shape part but no mesh to add.
        if (c.bResetSecond) Shape(b)->ResetMeshInstance();
        Object* pTarget = RuntimeTarget();
        ASSERT_TRUE(Object::CombineObjectsGroup(Group({a, b}), pTarget, String(), true));
        // The whole type is compared, so a part too many on the target fails as surely as a
        // missing one.
        EXPECT_EQ(c.iTargetType, pTarget->GetType());
        ASSERT_NE(nullptr, MeshOf(pTarget));
        EXPECT_EQ(c.iSubsets, MeshOf(pTarget)->GetSubsetCount());
    }
}

//------------------------------------------------------------------------------
// Drawing
//------------------------------------------------------------------------------
class ObjectCombineDrawTest : public ObjectCombineTest
{
protected:
    // A white, lit, back-face-culled draw of every subset of the object
    // under an orthographic view down -Z; a mirrored placement flips the
    // front face, as a renderer draws it. No normalisation: the normals
    // must be unit length as they are.
    static void DrawLit(const Object* p)
    {
        const Matrix44& m = p->GetTransform().GetGlobalMatrix();
        // The triple product of the first three columns gives the signed volume scale: 1 for the
        // plain bar, -1 for the mirrored wall, 8 for the bar scaled by 2.
        const float fDeterminant = m.GetColumn(0).Dot(m.GetColumn(1).Cross(m.GetColumn(2)));
        // The cube root turns volume back into length, 8 into 2. This holds only for placements
        // scaled evenly on all axes, as those drawn here are.
        const float fScale = std::cbrt(std::fabs(fDeterminant));
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(m.GetElements());
        // Mirroring turns the triangles round on screen; unless the front face followed, culling
        // would remove the sides facing the viewer and leave the far ones.
        glFrontFace(fDeterminant < 0 ? GL_CW : GL_CCW);
        // The pieces' own scale reaches their normals through the matrix;
        // only theirs is undone, the merged mesh's normals are drawn as
        // stored.
        if (std::fabs(fScale - 1.0f) > 1e-3f)
            glEnable(GL_RESCALE_NORMAL);
        else
            glDisable(GL_RESCALE_NORMAL);
        const GFXMesh* pMesh = MeshOf(p);
        QelTest::OffscreenGL::TakeArraysFromDevice();
        for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
        {
            const GFXMeshSubset* pSubset = pMesh->GetSubsetAt(s);
            const VB* v = pSubset->GetVB();
            const GFXIndexBuffer* i = pSubset->GetIB();
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_NORMAL_ARRAY);
            // The arrays are read straight from the buffers' memory at the time of the draw, so
            // the buffers have to outlive the call below.
            glVertexPointer(3, GL_FLOAT, v->GetStride(), v->GetVertexData() + v->GetComponentOffset(VB::kComponentPosition));
            glNormalPointer(GL_FLOAT, v->GetStride(), v->GetVertexData() + v->GetComponentOffset(VB::kComponentNormal));
            // This driver draws 16-bit indices only.
            ASSERT_EQ(2, i->GetIndexSize());
            glDrawElements(GL_TRIANGLES, (GLsizei)i->GetCount(), GL_UNSIGNED_SHORT, i->GetIndexData());
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_NORMAL_ARRAY);
        }
        // Puts back GL's default winding, which BeginFrame does not set.
        glFrontFace(GL_CCW);
    }
    static void BeginFrame()
    {
        glViewport(0, 0, 64, 64);
        glClearColor(0, 0, 0, 1);
        glClearDepthf(1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Six units across 64 pixels, so a unit covers between ten and eleven pixels.
        glOrthof(-3, 3, -3, 3, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_NORMALIZE);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        // A light from the viewer's side, up and to the left: faces take
        // between a little and most of its strength.
        const GLfloat aDirection[4] = {-0.4f, 0.5f, 0.77f, 0.0f};
        const GLfloat aDiffuse[4] = {0.7f, 0.7f, 0.7f, 1.0f};
        const GLfloat aAmbient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
        const GLfloat aMaterial[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // GL transforms a light's position by the modelview matrix current at this call, so the
        // identity has to be loaded first and DrawLit must come later. The zero w makes it a
        // direction, the same for every vertex.
        glLightfv(GL_LIGHT0, GL_POSITION, aDirection);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, aDiffuse);
        glLightfv(GL_LIGHT0, GL_AMBIENT, aAmbient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, aMaterial);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, aMaterial);
    }
    static std::vector<unsigned char> Pixels()
    {
        // Four bytes for each pixel, the format and type glReadPixels accepts on every
        // implementation.
        std::vector<unsigned char> a(64 * 64 * 4);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        return a;
    }
};

// Draws the pieces, merges them, draws the merge under the same view and light, and compares the
// two frames pixel by pixel. The stored normals are then checked on their own, since shading alone
// would forgive small errors of length.
TEST_F(ObjectCombineDrawTest, TheMergedMeshDrawsLikeItsPiecesTurnedMirroredAndScaled)
{
    // Three pieces turned every which way: a bar as it is, a wall mirrored
    // on x, a bar scaled by 2; the group itself moved and turned.
    Object* pBar = Piece("bar0");
    Object* pMirrored = Piece("wall1");
    Object* pScaled = Piece("bar1");
    ASSERT_NE(nullptr, pScaled);
    Place(pBar, Vector3(0, 2.2f, 0), Vector3(1, 1, 0).GetNormalized(), 0.6f, Vector3(1, 1, 1));
    // A scale of -1 on one axis makes the determinant negative, so the merge has to turn these
    // triangles round while leaving those of the two bars alone.
    Place(pMirrored, Vector3(0, 0, 0), Vector3(1, -1, 0.5f).GetNormalized(), 0.7f, Vector3(-1, 1, 1));
    Place(pScaled, Vector3(0, -2.0f, 0), Vector3(0.3f, 1, 0).GetNormalized(), -0.5f, Vector3(2, 2, 2));
    Object* pGroup = Group({pBar, pMirrored, pScaled});
    Place(pGroup, Vector3(0.4f, -0.2f, 0), Vector3(0, 0, 1), 0.2f, Vector3(1, 1, 1));
    // Brings the group and its pieces up to date before DrawLit reads their global matrices, which
    // include the group's own placement.
    pGroup->Update(true);

    BeginFrame();
    for (const Object* p : {pBar, pMirrored, pScaled}) DrawLit(p);
    const std::vector<unsigned char> aPieces = Pixels();

    Object* pTarget = RuntimeTarget();
    ASSERT_TRUE(Object::CombineObjectsGroup(pGroup, pTarget, String(), true));
    BeginFrame();
    // The target is drawn by its own matrix, which has no scale here, so rescaling stays off and a
    // merged normal that was too long or too short would show as a wrong shade.
    DrawLit(pTarget);
    const std::vector<unsigned char> aMerged = Pixels();
    ASSERT_EQ((GLenum)GL_NO_ERROR, glGetError());

    // The pieces cover a good part of the frame in several shades, and the
    // merge shows the same: edge pixels may differ by a shade.
    int iLit = 0, iDifferent = 0;
    // Four bytes a step, one pixel at a time.
    for (size_t i = 0; i < aPieces.size(); i += 4)
    {
        // The background is black, while the ambient light alone gives a covered pixel at least
        // 0.1 of 255, about 25, so 20 separates the two even on faces turned away from the light.
        iLit += aPieces[i] > 20;
        int iWorst = 0;
        // The worst of red, green and blue decides; alpha is left out.
        for (int c = 0; c < 3; c++) iWorst = std::max(iWorst, std::abs(aPieces[i + c] - aMerged[i + c]));
        iDifferent += iWorst > 6;
    }
    // About a tenth of the 4096 pixels. Without this, two empty frames would count as a match.
    EXPECT_GT(iLit, 400) << iLit;
    EXPECT_LE(iDifferent, 8);

    // Every normal came out of the merge with unit length.
    const GFXMesh* pMesh = MeshOf(pTarget);
    // A normal merely carried through the matrix of the bar scaled by 2 would have length 2, so
    // this shows that the merge brings it back to 1.
    for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
    {
        const VB* v = pMesh->GetSubsetAt(s)->GetVB();
        for (uint32 i = 0; i < v->GetVertexCount(); i++)
            ASSERT_NEAR(1.0f, Vec(v, i, VB::kComponentNormal).GetLength(), 1e-5f) << "subset " << s << " vertex " << i;
    }
}

TEST_F(ObjectCombineTest, TwoHundredPiecesOfTwoPaintsDrawInTwoCalls)
{
    std::vector<Object*> aPieces;
    for (int i = 0; i < 200; i++)
    {
        // Even pieces wear one material and odd ones the other, 100 of each, so the two alternate
        // all through the group.
        Object* p = Piece(i % 2 ? "wall2" : "wall1");
        ASSERT_NE(nullptr, p);
        Place(p, Vector3((float)(i % 20), (float)(i / 20), 0), Vector3(0, 1, 0), 0.01f * i, Vector3(1, 1, 1));
        aPieces.push_back(p);
    }
    Object* pGroup = Group(aPieces);
    Object* pTarget = RuntimeTarget();
    ASSERT_TRUE(Object::CombineObjectsGroup(pGroup, pTarget, String(), true));
    ASSERT_EQ(2u, MeshOf(pTarget)->GetSubsetCount());
    ExpectIndicesInside(MeshOf(pTarget));
    // 100 walls of 24 vertices make 2400 in each subset, far below the size at which a subset
    // closes, so the material is the only thing that splits them.
    for (uint32 s = 0; s < 2; s++) EXPECT_EQ(100u * 24u, MeshOf(pTarget)->GetSubsetAt(s)->GetVB()->GetVertexCount());

    // The device is started only now; the merge above has already been made without it.
    StartDevice();
    pContext->SetViewport(0, 0, 64, 64);
    // The counter is a running total, so each figure is a difference: the pieces' calls are those
    // since this reading, and the merge's are what is left after taking those off as well.
    const unsigned long long iBefore = QelTest::GLCallCount("glDrawElements");
    for (const Object* p : aPieces) DrawObject(p);
    const unsigned long long iPieces = QelTest::GLCallCount("glDrawElements") - iBefore;
    DrawObject(pTarget);
    const unsigned long long iMerged = QelTest::GLCallCount("glDrawElements") - iBefore - iPieces;
    EXPECT_EQ(200u, iPieces);
    EXPECT_EQ(2u, iMerged);
}

//------------------------------------------------------------------------------
// Where subsets close
//------------------------------------------------------------------------------
TEST_F(ObjectCombineTest, ASubsetClosesBeforeReaching0xFFFFVertices)
{
    struct Case
    {
        std::vector<uint32> aPieces;
        std::vector<uint32> aSubsets;
    };
    // A subset must stay below 0xFFFF, which is 65535: 32767 + 32767 = 65534 still fits, one
    // vertex more does not. In the last row 60003 + 6000 is too many and opens a second subset,
    // yet the last 3 vertices go back into the first, making 60006.
    const Case aCases[] = {
        {{32767, 32767}, {65534}},
        {{32767, 32768}, {32767, 32768}},
        {{30000, 30000, 30000}, {60000, 30000}},
        // The first subset that can still take a piece takes it.
        {{60000, 3, 6000, 3}, {60006, 6000}},
    };
    for (const Case& c : aCases)
    {
        // Names the row by its number of pieces and the size of the second: 232768 is the row with
        // two pieces whose second has 32768 vertices.
        SCOPED_TRACE(c.aPieces.size() * 100000 + c.aPieces[1]);
        std::vector<Object*> aPieces;
        // None of these pieces is given a material and all share one vertex format, so the number
        // of vertices is what decides where a subset ends.
        for (uint32 n : c.aPieces) aPieces.push_back(HandMade(n, 2, false));
        ASSERT_NE(nullptr, aPieces.back());
        Object* pTarget = RuntimeTarget();
        ASSERT_TRUE(Object::CombineObjectsGroup(Group(aPieces), pTarget, String(), true));
        const GFXMesh* pMesh = MeshOf(pTarget);
        ASSERT_EQ(c.aSubsets.size(), pMesh->GetSubsetCount());
        for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
            EXPECT_EQ(c.aSubsets[s], pMesh->GetSubsetAt(s)->GetVB()->GetVertexCount()) << "subset " << s;
        // A subset's indices start again from its own first vertex, so those of the second subset
        // must fit its own smaller count.
        ExpectIndicesInside(pMesh);
    }
}

TEST_F(ObjectCombineTest, AMirroredPieceKeepsItsTrianglesFrontFacing)
{
    // Two pieces of two triangles, the second mirrored on x: after the merge
    // every triangle still turns counter-clockwise about its normal, with
    // 16-bit, 32-bit or no indices; without indices the vertices and their
    // colours change places together.
    for (uint8 iIndexSize : {2, 4, 0})
    {
        SCOPED_TRACE(iIndexSize);
        // Colours are added only in the round without indices, where the vertices themselves have
        // to change places.
        Object* a = HandMade(6, iIndexSize, iIndexSize == 0);
        Object* b = HandMade(6, iIndexSize, iIndexSize == 0);
        ASSERT_NE(nullptr, b);
        Place(b, Vector3(0, 0, 2), Vector3(0, 1, 0), 0.4f, Vector3(-1, 1, 1));
        Object* pTarget = RuntimeTarget();
        ASSERT_TRUE(Object::CombineObjectsGroup(Group({a, b}), pTarget, String(), true));
        ASSERT_EQ(1u, MeshOf(pTarget)->GetSubsetCount());
        const GFXMeshSubset* s = MeshOf(pTarget)->GetSubsetAt(0);
        const VB* v = s->GetVB();
        ASSERT_EQ(12u, v->GetVertexCount());
        // Gives the vertex at corner k, through the indices when the merge has them and directly
        // when it has none, so one check serves all three rounds.
        auto Corner = [&](uint32 k) { return s->GetIB() ? s->GetIB()->GetIndex(k) : k; };
        for (uint32 t = 0; t < 4; t++)
        {
            const Vector3 p0 = Vec(v, Corner(3 * t), VB::kComponentPosition);
            const Vector3 p1 = Vec(v, Corner(3 * t + 1), VB::kComponentPosition);
            const Vector3 p2 = Vec(v, Corner(3 * t + 2), VB::kComponentPosition);
            const Vector3 n = Vec(v, Corner(3 * t), VB::kComponentNormal);
            // The edges are perpendicular and of length 1, and neither turning nor mirroring
            // changes that, so the product is 1 for a front-facing triangle and -1 for one turned
            // round; 0.5 leaves room for rounding.
            EXPECT_GT((p1 - p0).Cross(p2 - p0).Dot(n), 0.5f) << "triangle " << t;
        }
        if (iIndexSize) continue;
        const VB* c = Instance(pTarget)->GetColorVB(0);
        ASSERT_NE(nullptr, c);
        ASSERT_EQ(12u, c->GetVertexCount());
        const uint32* k = reinterpret_cast<const uint32*>(c->GetVertexData());
        // The first piece keeps its order. In the mirrored one each triangle is reversed by
        // exchanging its first and last corners: 0, 1, 2 becomes 2, 1, 0 and 3, 4, 5 becomes 5, 4,
        // 3.
        const uint32 aExpected[12] = {0, 1, 2, 3, 4, 5, 2, 1, 0, 5, 4, 3};
        for (uint32 i = 0; i < 12; i++)
        {
            EXPECT_EQ(aExpected[i], k[i]) << i;
            // The position is looked up by the same number as the colour, so a vertex moved
            // without its colour fails one of the two checks. Both pieces were made alike, so the
            // mesh of b serves for the first six vertices too.
            Vector3 o = Vec(MeshOf(b)->GetSubsetAt(0)->GetVB(), aExpected[i], VB::kComponentPosition);
            // Only the second half belongs to b and goes through its placement; a was left where
            // it was made.
            if (i >= 6) b->GetTransform().LocalToParent(o, true, true, true, false);
            EXPECT_NEAR(0.0f, (o - Vec(v, i, VB::kComponentPosition)).GetLength(), 1e-5f) << i;
        }
    }
}

//------------------------------------------------------------------------------
// What the target takes over
//------------------------------------------------------------------------------
TEST_F(ObjectCombineTest, TheTargetTakesTheOverridesUVsTheSensorsAndTheGroupsPlacement)
{
    Object* a = Piece("wall1");
    Object* b = Piece("wall6");
    ASSERT_NE(nullptr, b);
    // Only the first piece is given an offset and a scale, so the second shows whether they spill
    // over to its neighbours in the same subset.
    ASSERT_TRUE(Instance(a)->SetAdditionalBaseMapUVOffset(0, Vector2(0.5f, 0)));
    ASSERT_TRUE(Instance(a)->SetAdditionalBaseMapUVScale(0, Vector2(2, 1)));
    // A sphere on the first piece, a box on the second.
    a->CreateAttributes(Object::kTypeSensor);
    b->CreateAttributes(Object::kTypeSensor);
    uint32 iSphere = 0, iBox = 0;
    ASSERT_TRUE(Sensors(a)->CreateSensor(iSphere));
    Sensors(a)->SetSensorLocalSphereAt(iSphere, Sphere(Vector3(0, 1, 0), 0.5f));
    ASSERT_TRUE(Sensors(b)->CreateSensor(iBox));
    Sensors(b)->SetSensorShapeTypeAt(iBox, kObjectSensorShapeTypeBox);
    Sensors(b)->SetSensorLocalBoxAt(iBox, Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
    // A quarter turn, so a centre on the y axis ends up on the x axis, where a forgotten rotation
    // is easy to see.
    Place(a, Vector3(2, 0, 0), Vector3(0, 0, 1), 1.5707964f, Vector3(1, 1, 1));
    Place(b, Vector3(-2, 0, 1), Vector3(0, 1, 0), 0.0f, Vector3(1, 2, 1));
    Object* pGroup = Group({a, b});
    // The group is moved, turned and scaled by 3 so that its placement cannot be mistaken for a
    // piece's. It belongs in the target's transform and must not enter the sensors as well.
    Place(pGroup, Vector3(10, 0, -5), Vector3(0, 1, 0), 0.8f, Vector3(3, 3, 3));

    // A persistent mesh under the name given.
    Object* pTarget = Keep(Objects()->CreateObject(0u, 9u));
    ASSERT_TRUE(Object::CombineObjectsGroup(pGroup, pTarget, String("CombinedWalls"), false));
    const GFXMesh* pMesh = MeshOf(pTarget);
    ASSERT_NE(nullptr, pMesh);
    EXPECT_EQ(String("CombinedWalls"), pMesh->GetName());
    // The search by name has to find the very mesh the target shows, not a second one of the same
    // name.
    EXPECT_EQ(pMesh, Resources()->SearchResource(Resource::kTypeMesh, String("CombinedWalls")));

    // u' = 2u + 0.5 and v' = v on the first piece's vertices, the second's
    // as they were.
    ASSERT_EQ(1u, pMesh->GetSubsetCount());
    const VB* v = pMesh->GetSubsetAt(0)->GetVB();
    const VB* w = MeshOf(a)->GetSubsetAt(0)->GetVB();
    // The walls show the same mesh, so the merge holds its vertices twice: the first piece's at i,
    // the second's at i plus the count.
    ASSERT_EQ(2 * w->GetVertexCount(), v->GetVertexCount());
    // Guards the comparison itself: were u the same at every vertex, the scale would hardly be
    // tested.
    bool bSomeUDiffers = false;
    for (uint32 i = 0; i < w->GetVertexCount(); i++)
    {
        EXPECT_FLOAT_EQ(UV(w, i).x * 2 + 0.5f, UV(v, i).x) << i;
        EXPECT_FLOAT_EQ(UV(w, i).y, UV(v, i).y) << i;
        EXPECT_FLOAT_EQ(UV(w, i).x, UV(v, i + w->GetVertexCount()).x) << i;
        bSomeUDiffers = bSomeUDiffers || UV(w, i).x != UV(w, 0).x;
    }
    EXPECT_TRUE(bSomeUDiffers);

    // The sensors in the group's frame: the sphere's centre where the first
    // piece puts it among its siblings (turned a quarter about Z, moved by
    // 2 on x); the box stretched twice on y and moved to (-2, 0, 1).
    ASSERT_NE(nullptr, Sensors(pTarget));
    // The sensors follow the order of the pieces, so the sphere is number 0 and the box number 1.
    ASSERT_EQ(2u, Sensors(pTarget)->GetSensorCount());
    const Sphere oSphere = Sensors(pTarget)->GetSensorLocalSphereAt(0);
    Vector3 oCenter(0, 1, 0);
    a->GetTransform().LocalToParent(oCenter, true, true, true, false);
    // Checks the expected value before it is used: without the turn the centre would still have y
    // = 1.
    EXPECT_NEAR(0.0f, std::fabs(oCenter.y), 1e-5f);
    EXPECT_NEAR(0.0f, (oSphere.oCenter - oCenter).GetLength(), 1e-5f);
    // The first piece has a scale of 1, so the radius stays as it was; the group's 3 must not
    // appear in it.
    EXPECT_FLOAT_EQ(0.5f, oSphere.fRadius);
    const Box oBox = Sensors(pTarget)->GetSensorLocalBoxAt(1);
    // From -1..1 on each axis, y is stretched to -2..2, then the move by (-2, 0, 1) gives x from
    // -3 to -1 and z from 0 to 2.
    EXPECT_NEAR(0.0f, (oBox.oMin - Vector3(-3, -2, 0)).GetLength(), 1e-5f);
    EXPECT_NEAR(0.0f, (oBox.oMax - Vector3(-1, 2, 2)).GetLength(), 1e-5f);

    // The group's placement, and a box around every piece.
    const Transform& t = pTarget->GetTransform();
    const Transform& g = pGroup->GetTransform();
    EXPECT_EQ(g.GetTranslation(Transform::kSpaceParent), t.GetTranslation(Transform::kSpaceParent));
    EXPECT_EQ(Vector3(3, 3, 3), t.oScale);
    EXPECT_TRUE(t.iFlags & Transform::kFlagHasScale);
    // Comparing the full matrices covers the rotation too, which the checks above leave out.
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(g.GetGlobalMatrix()[i], t.GetGlobalMatrix()[i], 1e-5f) << i;
    for (const Object* p : {a, b})
    {
        Box oPiece;
        // Each piece's own box has to lie inside the target's on every axis, give or take 1e-4 for
        // rounding; the target's box may be larger, as only containment is asked.
        ASSERT_TRUE(Shape(p)->ComputeBoundingBox(oPiece));
        for (int k = 0; k < 3; k++)
        {
            EXPECT_LE(pTarget->GetBoundingBox().oMin[k], oPiece.oMin[k] + 1e-4f) << k;
            EXPECT_GE(pTarget->GetBoundingBox().oMax[k], oPiece.oMax[k] - 1e-4f) << k;
        }
    }
}

} // namespace
