// Mesh instances: records of every version read against hand-made meshes,
// the damaged and mismatched parts a record may hold, the engine's own
// record read back, the baked and run-time buffers, overrides, copies and
// the preparation for saving.
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstanceTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Bytes;
using QelTest::InstanceRecord;
using QelTest::MemoryFile;
using MI = GFXMeshInstance;
using VB = GFXVertexBuffer;

namespace
{
// A frustum of the identity view 200 units across: it holds the test meshes
// whole.
Frustum WideFrustum()
{
    Matrix44 oProjection, oIdentity;
    oIdentity.SetIdentity();
    // Identity comes first so that the last diagonal entry stays 1, which makes the projection
    // orthographic; the loop then replaces the other three.
    oProjection.SetIdentity();
    // The scale is 2 / 200 = 0.01, so coordinates from -100 to 100 land in -1..1. The depth entry
    // is negative, as in OpenGL projections, where the view looks along minus z.
    for (uint32 i = 0; i < 3; i++) oProjection.At(i, i) = (i == 2 ? -2.0f : 2.0f) / 200.0f;
    Frustum oFrustum;
    oFrustum.Setup(oIdentity, oProjection);
    return oFrustum;
}
} // namespace

namespace
{

// Starts a kernel for each test, with a temporary folder as its work path, and offers makers for
// named meshes and materials. Records refer to these by name, so a test has to create them before
// it loads a record.
class GFXMeshInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        Kernel::GetInstance()->SetWorkPath(String(oTree.Path().c_str()));
        pDevice = Kernel::GetInstance()->GetGFXDevice();
        ASSERT_NE(nullptr, pDevice);
    }
    void TearDown() override
    {
        // The references go back while the kernel is still running. Instances are locals of the
        // test bodies, so they have already let go of their meshes and materials by now.
        for (RefCounter* p : aHeld) p->Release();
        Kernel::GetInstance()->Shutdown();
    }
    // Takes over the caller's reference without adding one, so held objects must not be released
    // by the test as well. Null passes through unrecorded, which lets the caller check the result.
    template <typename T>
    T* Hold(T* p)
    {
        if (p) aHeld.push_back(p);
        return p;
    }
    // Makes one subset per count: {4, 6} is a mesh with a subset of 4 vertices and one of 6.
    GFXMesh* Mesh(const char* pName, const std::vector<uint32>& aCounts, uint8 iFormat = VB::kFormatPNT)
    {
        return Hold(QelTest::NewMesh(pName, aCounts, iFormat));
    }
    // A pre-lighting value of 0 leaves the material as created. Otherwise the material becomes a
    // receiver first and then gets the type, since preparing for saving looks at this pair to
    // decide which baked buffers stay.
    GFXMaterial* Material(const char* pName, uint32 iPreLighting = 0)
    {
        GFXMaterial* p = Hold(static_cast<GFXMaterial*>(QelTest::NewNamed(Resource::kTypeMaterial, pName)));
        if (p && iPreLighting)
        {
            p->SetPreLightingReceiver(true);
            p->SetPreLightingType((GFXMaterial::PreLightingType)iPreLighting);
        }
        return p;
    }
    // Reads the bytes as a record of the version; the cursor must end on
    // the record's last byte.
    void LoadRecord(MI& o, const std::string& s, uint32 iVersion)
    {
        // A failed ASSERT leaves this helper only; the calling test goes on. The cursor check
        // matters because a reader that stops early or late would take whatever follows the record
        // from the wrong place.
        MemoryFile oFile(s);
        ASSERT_TRUE(oFile.IsOpen());
        EXPECT_TRUE(o.Load(oFile.Get(), iVersion));
        EXPECT_EQ(s.size(), oFile.GetCursor()) << "version " << iVersion;
    }
    // Save is not a pure read: it first prepares the instance, cutting surplus entries and
    // dropping baked buffers the materials do not use. A test that needs the earlier state has to
    // look at it before calling this.
    std::string Saved(MI& o)
    {
        File oFile;
        EXPECT_TRUE(oFile.OpenForSave(oTree.Path("record").c_str()));
        EXPECT_TRUE(o.Save(oFile));
        return QelTest::WrittenBytes(oFile);
    }
    // Collects four bytes per vertex through the stride and the colour offset, so the same helper
    // reads a plain colour buffer and an interleaved one. The buffer must have a colour component.
    static std::vector<uint8> Colors(const VB* p)
    {
        std::vector<uint8> a;
        const int8 iColor = p->GetComponentOffset(VB::kComponentColor);
        for (uint32 v = 0; v < p->GetVertexCount(); v++)
            for (int c = 0; c < 4; c++) a.push_back(p->GetVertexData()[v * p->GetStride() + iColor + c]);
        return a;
    }
    // The pattern of the baked colour buffers: vertex v holds v, 2v, 3v, 4v, so vertex 3 is 3, 6,
    // 9, 12. Every channel differs from vertex 1 on, which makes a swapped channel or a wrong
    // stride show up; vertex 0 is zero throughout.
    static std::vector<uint8> ExpectedColors(uint32 n)
    {
        std::vector<uint8> a;
        for (uint32 v = 0; v < n; v++)
            for (uint32 c = 1; c <= 4; c++) a.push_back((uint8)(c * v));
        return a;
    }

    QelTest::TempTree oTree;
    // Borrowed from the kernel. Tests switch its ability flags and put them back.
    GFXDevice* pDevice = nullptr;
    // One reference per entry, returned in TearDown.
    std::vector<RefCounter*> aHeld;
};

} // namespace

//------------------------------------------------------------------------------
// Records
//------------------------------------------------------------------------------
TEST_F(GFXMeshInstanceTest, RecordWithColourBufferLoadsAgainstAHandMadeMesh)
{
    GFXMesh* pMesh = Mesh("quad", {4, 6});
    // A named material that casts shadows, so that the caster count after loading shows whether
    // the loader counted it.
    GFXMaterial* pMaterial = Material("mat");
    pMaterial->SetDynLightingShadowCaster(true);
    InstanceRecord r;
    r.iOptions = 0x11;
    r.iOpacity = 200;
    r.iLightMask = 6;
    r.iProjectorMask = 9;
    r.sMesh = "quad";
    // One name that resolves, one unknown and one missing. The two bad ones must become null
    // entries rather than disappear, because an entry's position is its subset number.
    r.aMaterials = {"mat", "nope", ""};
    r.aColors = {QelTest::ColorRecord(4), ""};
    r.aLightMaps = {};

    QelTest::LogCapture oLog;
    MI o;
    LoadRecord(o, r.Str(), 49);
    // Keeps the warnings about discarded materials and leaves out others that loading may log;
    // their order is the order of the list.
    EXPECT_EQ((std::vector<std::string>{"Invalid material 'nope', discarding it.", "Null material name, discarding it."}),
              [&] {
                  std::vector<std::string> a;
                  for (const std::string& s : oLog.Texts('W'))
                      if (s.find("discarding") != std::string::npos) a.push_back(s);
                  return a;
              }());
    EXPECT_EQ(pMesh, o.GetMesh());
    EXPECT_EQ(0x11u, o.iRenderingOptions);
    EXPECT_EQ(200, o.iOpacity);
    EXPECT_EQ(6, o.iLightMask);
    EXPECT_EQ(9, o.iProjectorMask);
    // The mesh has two subsets, but loading keeps all three entries. Surplus entries are cut
    // later, when the instance is saved.
    ASSERT_EQ(3u, o.GetMaterialCount());
    EXPECT_EQ(pMaterial, o.GetMaterial(0));
    EXPECT_EQ(nullptr, o.GetMaterial(1));
    EXPECT_EQ(nullptr, o.GetMaterial(2));
    EXPECT_EQ(1, o.GetDynShadowCasterCount());
    EXPECT_EQ(0, o.GetDynShadowReceiverCount());
    ASSERT_EQ(2u, o.GetColorVBCount());
    ASSERT_NE(nullptr, o.GetColorVB(0));
    EXPECT_EQ(nullptr, o.GetColorVB(1));
    EXPECT_EQ(ExpectedColors(4), Colors(o.GetColorVB(0)));
    // The light-map list is empty, so its flag stays clear.
    EXPECT_EQ(MI::kFlagColorVBs, o.GetFlags());

    // The interleaved buffer of the coloured subset: position, normal,
    // colour, uv0 (format 15) with the subset's vertices and the colours.
    VB* p = o.GetRuntimeInterleavedVB(0);
    ASSERT_NE(nullptr, p);
    // A buffer of the instance's own: the mesh may be shared, so the colours cannot go into the
    // subset's buffer.
    EXPECT_NE(pMesh->GetSubsetAt(0)->GetVB(), p);
    EXPECT_EQ(VB::kFormatPNCT, p->GetFormat());
    // 12 bytes of position, 12 of normal, 4 of colour and 8 of uv0 make 36.
    EXPECT_EQ(36, p->GetStride());
    ASSERT_EQ(4u, p->GetVertexCount());
    EXPECT_EQ(ExpectedColors(4), Colors(p));
    const VB* v = pMesh->GetSubsetAt(0)->GetVB();
    for (uint32 i = 0; i < 4; i++)
        for (uint8 c : {VB::kComponentPosition, VB::kComponentNormal, VB::kComponentTexCoord0})
        {
            // Two floats for the coordinates, three for position and normal.
            const uint32 iBytes = c == VB::kComponentTexCoord0 ? 8 : 12;
            EXPECT_EQ(0, memcmp(p->GetVertexData() + i * 36 + p->GetComponentOffset(c),
                                v->GetVertexData() + i * v->GetStride() + v->GetComponentOffset(c), iBytes))
                << "vertex " << i << " component " << (int)c;
        }
    // The subset without colours draws from its own buffer.
    EXPECT_EQ(pMesh->GetSubsetAt(1)->GetVB(), o.GetRuntimeInterleavedVB(1));
    // Index 2 lies past the last subset.
    EXPECT_EQ(nullptr, o.GetRuntimeInterleavedVB(2));
}

// Every version's layout: the leading fields it has, where its lists are,
// and what older fields become.
TEST_F(GFXMeshInstanceTest, RecordsOfEveryVersionLoad)
{
    Mesh("quad", {4});
    GFXMaterial* pMaterial = Material("mat");
    // One record version and what loading it must give. The float opacity and the byte opacity are
    // both set on the record; which of them counts depends on the version.
    struct Case
    {
        uint32 iVersion;
        uint32 iOptions, iExpectedOptions;
        float fOldOpacity;
        uint8 iExpectedOpacity;
        uint16 iExpectedLightMask, iExpectedProjectorMask;
        bool bMesh, bMaterials, bLightMaps;
    };
    // The rows sit around the versions where the format changes. Up to version 32 the options keep
    // only bits 0x12, so 0xFF becomes 0x12 and 0x03 becomes 0x02, and version 1 gives 0; from 33
    // on the whole value stays. An old float opacity of 0.5 becomes 127 and -1 becomes 0. The
    // light mask shows up by version 46 and the projector mask by 48; before that both are 1.
    const Case aCases[] = {
        {1, 0xFF, 0x00, 1.0f, 255, 1, 1, false, false, false},
        {3, 0xFF, 0x12, 1.0f, 255, 1, 1, false, false, false},
        {4, 0x03, 0x02, 1.0f, 255, 1, 1, false, true, false},
        {5, 0x10, 0x10, 1.0f, 255, 1, 1, true, true, false},
        {9, 0x00, 0x00, 2.0f, 255, 1, 1, true, true, false},
        {10, 0x00, 0x00, 0.5f, 127, 1, 1, true, true, false},
        {10, 0x00, 0x00, -1.0f, 0, 1, 1, true, true, false},
        {12, 0x00, 0x00, 1.0f, 77, 1, 1, true, true, false},
        {14, 0x00, 0x00, 1.0f, 77, 1, 1, true, true, false},
        {22, 0x00, 0x00, 1.0f, 77, 1, 1, true, true, false},
        // Read, then dropped by the preparation for saving: the material
        // does not use a light map.
        {23, 0x00, 0x00, 1.0f, 77, 1, 1, true, true, false},
        {32, 0xFF, 0x12, 1.0f, 77, 1, 1, true, true, true},
        {33, 0xFF, 0xFF, 1.0f, 77, 1, 1, true, true, true},
        {46, 0x00, 0x00, 1.0f, 77, 5, 1, true, true, true},
        {48, 0x00, 0x00, 1.0f, 77, 5, 3, true, true, true},
        {49, 0x00, 0x00, 1.0f, 77, 5, 3, true, true, true},
    };
    for (const Case& c : aCases)
    {
        // Each field gets a value different from its default, such as 77 against 255 for the
        // opacity, so a field the loader should not have taken from this version cannot pass
        // unnoticed.
        InstanceRecord r;
        r.iVersion = c.iVersion;
        r.iOptions = c.iOptions;
        r.fOldOpacity = c.fOldOpacity;
        r.iOpacity = 77;
        r.iLightMask = 5;
        r.iProjectorMask = 3;
        r.sMesh = "quad";
        r.aMaterials = {"mat"};
        r.aColors = {QelTest::ColorRecord(4)};
        r.aLightMaps = {QelTest::LightMapRecord(4)};
        QelTest::LogCapture oLog;
        MI o;
        LoadRecord(o, r.Str(), c.iVersion);
        EXPECT_EQ(c.iExpectedOptions, o.iRenderingOptions) << c.iVersion;
        EXPECT_EQ(c.iExpectedOpacity, o.iOpacity) << c.iVersion;
        EXPECT_EQ(c.iExpectedLightMask, o.iLightMask) << c.iVersion;
        EXPECT_EQ(c.iExpectedProjectorMask, o.iProjectorMask) << c.iVersion;
        EXPECT_EQ(c.bMesh, o.GetMesh() != nullptr) << c.iVersion;
        // Versions before 5 carry no mesh name, and exactly those must log this warning.
        EXPECT_EQ(!c.bMesh, oLog.Has('W', "Trying to load a mesh instance with empty mesh name")) << c.iVersion;
        EXPECT_EQ(c.bMaterials ? 1u : 0u, o.GetMaterialCount()) << c.iVersion;
        // Up to version 23 the colours that hold light make their material a
        // vertex-pre-lit receiver, so that preparing for saving keeps them.
        ASSERT_EQ(1u, o.GetColorVBCount()) << c.iVersion;
        ASSERT_NE(nullptr, o.GetColorVB(0)) << c.iVersion;
        // The upgrade needs both a mesh and a material. Version 4 has materials but no mesh, so
        // its colours stay as written.
        if (c.bMaterials && c.bMesh && c.iVersion <= 23)
        {
            const GFXMaterial* m = o.GetMaterial(0);
            // A receiver without the light-map bit is vertex-pre-lit.
            EXPECT_TRUE(m->GetMaterialFlags() & GFXMaterial::kFlagPreLightingReceiver) << c.iVersion;
            EXPECT_FALSE(m->GetMaterialFlags() & GFXMaterial::kFlagPreLightingLightMap) << c.iVersion;
            // Optimize ran: the colours keep their channels, alpha becomes 255.
            std::vector<uint8> a = ExpectedColors(4);
            // Alpha is every fourth byte. The material does not use vertex alpha, so the
            // preparation makes it opaque.
            for (size_t i = 3; i < a.size(); i += 4) a[i] = 255;
            EXPECT_EQ(a, Colors(o.GetColorVB(0))) << c.iVersion;
        }
        else
            EXPECT_EQ(ExpectedColors(4), Colors(o.GetColorVB(0))) << c.iVersion;
        EXPECT_EQ(c.bLightMaps ? 1u : 0u, o.GetLightMapVBCount()) << c.iVersion;
        EXPECT_EQ(c.bLightMaps, o.GetLightMapVB(0) != nullptr) << c.iVersion;
        // Material changes from the upgrade are undone for the next case.
        EXPECT_EQ(c.bMaterials ? pMaterial : nullptr, o.GetMaterial(0)) << c.iVersion;
        // The cases share this material. Left as a receiver, it would change what a later case
        // keeps of its baked buffers.
        pMaterial->SetPreLightingReceiver(false);
    }
}

// Colour and light-map buffers that do not fit their subset: colours of
// another count are fitted to the subset, light-map coordinates of another
// count are refused, entries past the mesh's subsets are discarded, and
// damaged buffer records are left out; nothing that loads can be read past.
TEST_F(GFXMeshInstanceTest, BakedBuffersThatDoNotFitTheirSubsetAreFixedOrRefused)
{
    Mesh("grid", {12});
    InstanceRecord r;
    r.sMesh = "grid";
    // The mesh has one subset of 12 vertices. The first entry is two vertices short; the second
    // belongs to no subset, so it is dropped whatever its size.
    r.aColors = {QelTest::ColorRecord(10), QelTest::ColorRecord(3)};
    // The second entry has the right count of 12 but stands at index 1, where the mesh has no
    // subset, so it is refused like the first.
    r.aLightMaps = {QelTest::LightMapRecord(10), QelTest::LightMapRecord(12)};
    {
        QelTest::LogCapture oLog;
        MI o;
        LoadRecord(o, r.Str(), 49);
        // Colours are checked before light-map coordinates, each list in subset order, which gives
        // these four warnings.
        EXPECT_EQ((std::vector<std::string>{"Invalid mesh instance vertex colors : fixed (grid.msh)",
                                            "Invalid mesh instance vertex colors : discarded (grid.msh)",
                                            "Invalid mesh instance lightmap UVs : discarded (grid.msh)",
                                            "Invalid mesh instance lightmap UVs : discarded (grid.msh)"}),
                  oLog.Texts('W'));
        ASSERT_EQ(2u, o.GetColorVBCount());
        ASSERT_NE(nullptr, o.GetColorVB(0));
        EXPECT_EQ(12u, o.GetColorVB(0)->GetVertexCount());
        std::vector<uint8> a = ExpectedColors(10);
        // Fitting keeps the ten colours that exist, 40 bytes, and fills the two missing vertices
        // with zeros up to 12 * 4 = 48.
        a.resize(48, 0);
        EXPECT_EQ(a, Colors(o.GetColorVB(0)));
        EXPECT_EQ(nullptr, o.GetColorVB(1));
        // Refused buffers leave null entries behind, so the count still says 2.
        ASSERT_EQ(2u, o.GetLightMapVBCount());
        EXPECT_EQ(nullptr, o.GetLightMapVB(0));
        EXPECT_EQ(nullptr, o.GetLightMapVB(1));
        // The flags tell that a list has entries, not that a buffer is in it: both light-map
        // entries are null here and the flag is still set. Code that tests a flag must still check
        // the entry for null.
        EXPECT_EQ(MI::kFlagColorVBs | MI::kFlagLightMapVBs, o.GetFlags());
    }
    // Damaged buffer records: a colour record claiming more vertices than
    // follow, a light-map record whose stride cannot hold its format.
    r.aColors = {QelTest::VBRecord(3, 4, 1000, std::string(16, '\x7F'))};
    // Count times stride does match the 48 bytes here, so a check of the size alone would accept
    // the record. The stride of 4 is what gives it away, as one pair of coordinates takes 8 bytes.
    r.aLightMaps = {QelTest::VBRecord(7, 4, 12, std::string(48, '\0'))};
    {
        QelTest::LogCapture oLog;
        MI o;
        // Read without LoadRecord, because the cursor is not expected at a fixed place after a
        // damaged buffer.
        MemoryFile oFile(r.Str());
        EXPECT_TRUE(o.Load(oFile.Get(), 49));
        EXPECT_TRUE(oLog.Has('W', "Could not load mesh instance vertex colors (grid.msh)"));
        EXPECT_TRUE(oLog.Has('W', "Could not load mesh instance lightmap UVs."));
        ASSERT_EQ(1u, o.GetColorVBCount());
        EXPECT_EQ(nullptr, o.GetColorVB(0));
        EXPECT_EQ(nullptr, o.GetLightMapVB(0));
        // With its entries null, the subset is drawn from its own buffer as if nothing had been
        // baked.
        EXPECT_EQ(o.GetMesh()->GetSubsetAt(0)->GetVB(), o.GetRuntimeInterleavedVB(0));
    }
    // Buffers of a layout without colours or coordinates (here format 0 with
    // no vertices, and colours in the light-map list) are discarded: fitted
    // to the subset they would be vertices without bytes, which Save cannot
    // write, leaving a record that does not read back.
    r.aColors = {QelTest::VBRecord(0, 0, 0, "")};
    // The count fits the subset, so only the layout can be the reason for refusing it.
    r.aLightMaps = {QelTest::ColorRecord(12)};
    {
        QelTest::LogCapture oLog;
        MI o;
        LoadRecord(o, r.Str(), 49);
        EXPECT_EQ((std::vector<std::string>{"Invalid mesh instance vertex colors : discarded (grid.msh)",
                                            "Invalid mesh instance lightmap UVs : discarded (grid.msh)"}),
                  oLog.Texts('W'));
        EXPECT_EQ(nullptr, o.GetColorVB(0));
        EXPECT_EQ(nullptr, o.GetLightMapVB(0));
        // The round trip proves that discarding left an instance whose record reads back and is
        // written the same way again.
        const std::string sSaved = Saved(o);
        MI q;
        LoadRecord(q, sSaved, 49);
        EXPECT_EQ(sSaved, Saved(q));
    }
    // Without its mesh the record keeps what it read; the buffers are then
    // not used for a subset they do not fit.
    r.sMesh = "missing";
    r.aColors = {QelTest::ColorRecord(10)};
    r.aLightMaps = {QelTest::LightMapRecord(10)};
    QelTest::LogCapture oLog;
    MI o;
    LoadRecord(o, r.Str(), 49);
    EXPECT_TRUE(oLog.Has('W', "Trying to load a mesh instance with unknown mesh name"));
    EXPECT_EQ(nullptr, o.GetMesh());
    ASSERT_NE(nullptr, o.GetColorVB(0));
    // There was no subset to fit the buffer to, so it still has its ten vertices.
    EXPECT_EQ(10u, o.GetColorVB(0)->GetVertexCount());
    // Passing null still sets the light-map texture flag. Together with bTextureCombine below,
    // this would let the light-map coordinates into the interleaved buffer if they fitted.
    o.SetLightMapTexture(nullptr);
    o.SetMesh(Mesh("other", {12}));
    pDevice->bTextureCombine = true;
    VB* p = o.GetRuntimeInterleavedVB(0);
    // Put back before the next assertion, which may leave the test.
    pDevice->bTextureCombine = false;
    ASSERT_NE(nullptr, p);
    // A used light map would have given position, normal, colour and two coordinate sets. This
    // format has one set, so the ten coordinates were left out for the subset of 12.
    EXPECT_EQ(VB::kFormatPNCT, p->GetFormat());
    // The ten colours are not copied either: the new buffer has a colour component, but its 12 * 4
    // bytes stay zero.
    EXPECT_EQ(std::vector<uint8>(48, 0), Colors(p));
}

// Lists whose counts the bytes cannot hold, and records cut anywhere, load
// what they hold and keep the subset positions.
TEST_F(GFXMeshInstanceTest, CutAndOverlongRecordsLoadWhatTheyHold)
{
    Mesh("quad", {4});
    Material("mat");
    InstanceRecord r;
    r.sMesh = "quad";
    r.aMaterials = {"mat"};
    r.aColors = {QelTest::ColorRecord(4)};
    r.aLightMaps = {QelTest::LightMapRecord(4)};
    const std::string s = r.Str();
    // Tries every proper prefix of the record, down to no bytes at all.
    for (size_t n = 0; n < s.size(); n++)
    {
        MI o;
        MemoryFile oFile(s.substr(0, n));
        QelTest::LogCapture oLog;
        // A cut record is not an error: Load reports success and keeps what was complete.
        EXPECT_TRUE(o.Load(oFile.Get(), 49)) << n;
        EXPECT_LE(o.GetColorVBCount(), 1u) << n;
        if (o.GetColorVB(0))
        {
            // A buffer is there whole or not at all. A cut inside its vertices must not leave one
            // with fewer than four.
            EXPECT_EQ(4u, o.GetColorVB(0)->GetVertexCount()) << n;
        }
    }
    // Counts of four billion entries in every list.
    const std::string sCounts = Bytes()
                                    .U32(0)
                                    .U8(255)
                                    .U16(1)
                                    .U16(1)
                                    .Raw(QelTest::Section(Bytes().U32(4).Raw("quad").Str()))
                                    .Raw(QelTest::Section(Bytes().U32(0xFFFFFFFFu).U8(0).Str()))
                                    .Raw(QelTest::Section(Bytes().U32(0xFFFFFFFFu).U8(0).U8(0).Str()))
                                    .Raw(QelTest::Section(Bytes().U32(0xFFFFFFFFu).Str()))
                                    .Str();
    MI o;
    LoadRecord(o, sCounts, 49);
    // The size of a list is bounded by the bytes left in its section, at least one per entry. The
    // material section has one byte after its count and gives one entry, the colour section has
    // two and gives two, the light-map section has none and gives an empty list.
    EXPECT_EQ(1u, o.GetMaterialCount());
    EXPECT_EQ(2u, o.GetColorVBCount());
    EXPECT_EQ(0u, o.GetLightMapVBCount());
    // A version-3 colour list outside any section with an overlong count.
    MI q;
    // After the options and the count, a zero byte stands for an entry without a buffer, and the
    // 255 byte is followed by a buffer of two vertices. The list then ends with the data, in spite
    // of its count.
    LoadRecord(q, Bytes().U32(0).U32(0xFFFFFFFFu).U8(0).U8(255).Raw(QelTest::ColorRecord(2)).Str(), 3);
    ASSERT_EQ(2u, q.GetColorVBCount());
    EXPECT_EQ(2u, q.GetColorVB(1)->GetVertexCount());
}

// What Save writes reads back as the same instance and is written again
// byte for byte.
TEST_F(GFXMeshInstanceTest, SavedRecordLoadsBackAndSavesTheSameBytes)
{
    GFXMesh* pMesh = Mesh("pair", {4, 5});
    GFXMaterial* pVertexLit = Material("vertexlit", GFXMaterial::kPreLightingTypeVertex);
    GFXMaterial* pLightMapped = Material("lightmapped", GFXMaterial::kPreLightingTypeLightMap);
    MI o;
    o.SetMesh(pMesh);
    // The values differ from the defaults, and the two bytes of each mask differ from each other,
    // so swapped bytes or swapped fields would be noticed.
    o.iRenderingOptions = 0x13;
    o.iOpacity = 99;
    o.iLightMask = 0x0102;
    o.iProjectorMask = 0x0304;
    // The first subset gets the vertex-lit material and the second the light-mapped one. Both then
    // receive both kinds of baked buffer, so saving has to choose for each.
    ASSERT_TRUE(o.SetMaterial(0, pVertexLit));
    ASSERT_TRUE(o.SetMaterial(1, pLightMapped));
    // Entries past the mesh's subsets are cut before writing.
    ASSERT_TRUE(o.SetMaterial(2, pVertexLit));
    for (uint32 i = 0; i < 2; i++)
    {
        VB* k = QelTest::NewColorVB(4 + i);
        VB* l = QelTest::NewLightMapVB(4 + i);
        ASSERT_TRUE(o.SetColorVB(i, k));
        ASSERT_TRUE(o.SetLightMapVB(i, l));
        // The instance holds its own references, so the ones from the makers can go.
        k->Release();
        l->Release();
    }
    // This call also changes the instance, and the checks below look at what it left. The 21 bytes
    // compared are 4 + 1 + 2 + 2 of leading fields and a section of 12: its 4-byte size, the
    // name's length and the four letters.
    const std::string s = Saved(o);
    EXPECT_EQ(2u, o.GetMaterialCount());
    // The leading fields of the current version, then the mesh's name.
    EXPECT_EQ(Bytes().U32(0x13).U8(99).U16(0x0102).U16(0x0304).Raw(QelTest::Section(Bytes().U32(4).Raw("pair").Str()))
                  .Str(),
              s.substr(0, 21));
    // Subset 0 is vertex-pre-lit: its colours stay (alpha 255) and its
    // light-map coordinates go; subset 1 is light-mapped: the reverse.
    ASSERT_NE(nullptr, o.GetColorVB(0));
    EXPECT_EQ(nullptr, o.GetColorVB(1));
    EXPECT_EQ(nullptr, o.GetLightMapVB(0));
    ASSERT_NE(nullptr, o.GetLightMapVB(1));

    MI q;
    {
        QelTest::LogCapture oLog;
        LoadRecord(q, s, MI::kRecordVersion);
        // A record the engine wrote itself must load without a single warning.
        EXPECT_EQ(0u, oLog.Count('W'));
    }
    EXPECT_EQ(pMesh, q.GetMesh());
    EXPECT_EQ(0x13u, q.iRenderingOptions);
    EXPECT_EQ(99, q.iOpacity);
    EXPECT_EQ(0x0102, q.iLightMask);
    EXPECT_EQ(0x0304, q.iProjectorMask);
    EXPECT_EQ(pVertexLit, q.GetMaterial(0));
    EXPECT_EQ(pLightMapped, q.GetMaterial(1));
    EXPECT_EQ(Colors(o.GetColorVB(0)), Colors(q.GetColorVB(0)));
    ASSERT_NE(nullptr, q.GetLightMapVB(1));
    // Five vertices with two floats each.
    EXPECT_EQ(0, memcmp(o.GetLightMapVB(1)->GetVertexData(), q.GetLightMapVB(1)->GetVertexData(), 5 * 8));
    // The preparation has settled after the first save, so running it again on the loaded copy
    // must not change anything.
    EXPECT_EQ(s, Saved(q));

    // An unnamed (temporary) mesh and an unnamed material are not written.
    GFXMesh* pTemporary = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&pTemporary));
    Hold(pTemporary);
    GFXMaterial* pUnnamed = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&pUnnamed));
    Hold(pUnnamed);
    MI t;
    t.SetMesh(pTemporary);
    t.SetMaterial(0, pUnnamed);
    // The four sections are still present, each holding just a zero: the length of the mesh name
    // and the counts of the three lists. The numbers before them are the defaults, with opacity
    // 255 and both masks 1.
    EXPECT_EQ(Bytes()
                  .U32(0)
                  .U8(255)
                  .U16(1)
                  .U16(1)
                  .Raw(QelTest::Section(Bytes().U32(0).Str()))
                  .Raw(QelTest::Section(Bytes().U32(0).Str()))
                  .Raw(QelTest::Section(Bytes().U32(0).Str()))
                  .Raw(QelTest::Section(Bytes().U32(0).Str()))
                  .Str(),
              Saved(t));
}

//------------------------------------------------------------------------------
// Buffers
//------------------------------------------------------------------------------
TEST_F(GFXMeshInstanceTest, BakedBufferSettersTakeOnlyTheirFormat)
{
    MI o;
    VB* k = Hold(QelTest::NewColorVB(4));
    VB* l = Hold(QelTest::NewLightMapVB(4));
    // Each setter gets the other's buffer. A refused call must not grow the list or set a flag, as
    // the checks below show.
    EXPECT_FALSE(o.SetColorVB(0, l));
    EXPECT_FALSE(o.SetLightMapVB(0, k));
    EXPECT_EQ(0u, o.GetColorVBCount());
    EXPECT_EQ(0u, o.GetLightMapVBCount());
    EXPECT_EQ(0, o.GetFlags());

    // Setting index 2 on an empty list grows it to three, leaving null entries before it. The same
    // buffer may stand in two entries.
    ASSERT_TRUE(o.SetColorVB(2, k));
    ASSERT_TRUE(o.SetColorVB(0, k));
    EXPECT_EQ(3u, o.GetColorVBCount());
    EXPECT_EQ(nullptr, o.GetColorVB(1));
    EXPECT_EQ(MI::kFlagColorVBs, o.GetFlags());
    // Null on one of two non-null entries keeps the list; on the last one it
    // empties it.
    ASSERT_TRUE(o.SetColorVB(2, nullptr));
    EXPECT_EQ(3u, o.GetColorVBCount());
    EXPECT_EQ(MI::kFlagColorVBs, o.GetFlags());
    // No buffer is left after this, so the list shrinks from three entries to none and the flag
    // goes with it.
    ASSERT_TRUE(o.SetColorVB(0, nullptr));
    EXPECT_EQ(0u, o.GetColorVBCount());
    EXPECT_EQ(0, o.GetFlags());

    ASSERT_TRUE(o.SetLightMapVB(1, l));
    EXPECT_EQ(MI::kFlagLightMapVBs, o.GetFlags());
    o.ClearLightMapVBs();
    EXPECT_EQ(0, o.GetFlags());
    // Subset numbers beyond any mesh are refused rather than grown to.
    EXPECT_FALSE(o.SetColorVB(MI::kMaxSubsetEntries, k));
    // The index is checked before the value: even null is refused here, where growing the list
    // would mean four billion entries.
    EXPECT_FALSE(o.SetMaterial(0xFFFFFFFFu, nullptr));
    EXPECT_FALSE(o.SetOverriddenDiffuse(0x7FFFFFFFu, GFXColor(0xFFFFFFFFu)));

    // Colour edits: alpha to 255, or colour channels to 0.
    ASSERT_TRUE(o.SetColorVB(0, k));
    // The edit happens in the buffer itself. The instance shares it with the test, so the result
    // is read through k.
    ASSERT_TRUE(o.ClearColorVBAlpha(0));
    std::vector<uint8> a = ExpectedColors(4);
    for (size_t i = 3; i < a.size(); i += 4) a[i] = 255;
    EXPECT_EQ(a, Colors(k));
    // Runs on the result of the previous edit, so alpha is still 255 and the three other bytes
    // turn to 0.
    ASSERT_TRUE(o.ClearColorVBColor(0));
    for (size_t i = 0; i < a.size(); i++)
        if (i % 4 != 3) a[i] = 0;
    EXPECT_EQ(a, Colors(k));
    // An entry that does not exist has nothing to clear, which counts as success.
    EXPECT_TRUE(o.ClearColorVBAlpha(5));

    // The light-map texture is reference counted; null also sets the flag.
    GFXTexture* pTexture = Hold(static_cast<GFXTexture*>(QelTest::NewNamed(Resource::kTypeTexture, "lm")));
    // Counts are compared with this starting value, since the test's reference need not be the
    // only one.
    const int32 iRefs = pTexture->GetRefCount();
    o.SetLightMapTexture(pTexture);
    EXPECT_EQ(iRefs + 1, pTexture->GetRefCount());
    o.SetLightMapTexture(nullptr);
    EXPECT_EQ(iRefs, pTexture->GetRefCount());
    EXPECT_TRUE(o.GetFlags() & MI::kFlagLightMapTexture);
}

// The interleaved format follows the subset's layout, the baked buffers and
// the device's abilities.
TEST_F(GFXMeshInstanceTest, InterleavedFormatFollowsLayoutBuffersAndDevice)
{
    // bReversed drives the device's bPackedVertexFormats. iLightMapSet says which coordinate set
    // receives the light map: 0 for none, 1 for the second set, 2 for the third.
    struct Case
    {
        uint8 iSubsetFormat;
        bool bColor, bLightMap, bCombine, bReversed;
        uint8 iExpected;
        uint8 iLightMapSet;
    };
    // Colour alone turns position, normal, uv into position, normal, colour, uv. Without texture
    // combining, light maps are ignored and a subset's second coordinate set is dropped. With it,
    // the light map takes the first set after the subset's own: set 1 for one uv set, set 2 for
    // two. Skinned layouts follow the same rule and keep their weights and joints.
    const Case aCases[] = {
        {VB::kFormatPNT, true, false, false, false, VB::kFormatPNCT, 0},
        {VB::kFormatPNT, true, false, false, true, VB::kFormatTCNP, 0},
        {VB::kFormatPNT, true, true, false, false, VB::kFormatPNCT, 0},
        {VB::kFormatPNT, false, true, true, false, VB::kFormatPNCTT, 1},
        {VB::kFormatPNTT, false, false, true, false, VB::kFormatPNCTT, 0},
        {VB::kFormatPNTT, false, true, true, false, VB::kFormatPNCTTT, 2},
        {VB::kFormatPNTT, false, false, false, false, VB::kFormatPNCT, 0},
        {VB::kFormatPNTWJ, true, false, false, false, VB::kFormatPNCTWJ, 0},
        {VB::kFormatPNTWJ, true, true, true, false, VB::kFormatPNCTTWJ, 1},
        {VB::kFormatPNTTWJ, false, false, true, false, VB::kFormatPNCTTWJ, 0},
        {VB::kFormatPNTTWJ, false, true, true, false, VB::kFormatPNCTTTWJ, 2},
    };
    int iCase = 0;
    for (const Case& c : aCases)
    {
        // The counter moves on here, so the failure messages below print the row's index plus one:
        // the mesh "m0" is reported as 1.
        const std::string sName = "m" + std::to_string(iCase++);
        GFXMesh* pMesh = Mesh(sName.c_str(), {6}, c.iSubsetFormat);
        const VB* v = pMesh->GetSubsetAt(0)->GetVB();
        MI o;
        o.SetMesh(pMesh);
        if (c.bColor) o.SetColorVB(0, Hold(QelTest::NewColorVB(6)));
        if (c.bLightMap)
        {
            o.SetLightMapVB(0, Hold(QelTest::NewLightMapVB(6)));
            // Coordinates alone are not enough; the flag this sets has to be there too, even when
            // the texture is null.
            o.SetLightMapTexture(nullptr);
        }
        // The abilities have to be set before the buffer is asked for, because that call builds it
        // in the format they allow.
        pDevice->bTextureCombine = c.bCombine;
        pDevice->bPackedVertexFormats = c.bReversed;
        VB* p = o.GetRuntimeInterleavedVB(0);
        // Both flags go back at once, so that no assertion below can leave them set.
        pDevice->bTextureCombine = pDevice->bPackedVertexFormats = false;
        ASSERT_NE(nullptr, p) << iCase;
        ASSERT_NE(v, p) << iCase;
        EXPECT_EQ(c.iExpected, p->GetFormat()) << iCase;
        EXPECT_EQ(c.iLightMapSet, p->GetLightMapSet()) << iCase;
        // Every component both have comes from the subset; colours from the
        // colour buffer; light-map coordinates into their set.
        for (uint8 iComponent : {VB::kComponentPosition, VB::kComponentNormal, VB::kComponentTexCoord0,
                                 VB::kComponentTexCoord1, VB::kComponentJointIndices, VB::kComponentWeights})
        {
            if (!p->HasComponent(iComponent) || !v->HasComponent(iComponent)) continue;
            // Where the light map uses the second set, that set does not come from the subset; it
            // is checked further down.
            if (iComponent == VB::kComponentTexCoord1 && c.iLightMapSet == 1) continue;
            // Position and normal have 12 bytes, coordinate sets 8, joint indices and weights 4.
            // The comparisons depend on the order of the component constants.
            const uint32 n = iComponent <= VB::kComponentNormal ? 12 : iComponent <= VB::kComponentTexCoord2 ? 8 : 4;
            for (uint32 i = 0; i < 6; i++)
                EXPECT_EQ(0, memcmp(p->GetVertexData() + i * p->GetStride() + p->GetComponentOffset(iComponent),
                                    v->GetVertexData() + i * v->GetStride() + v->GetComponentOffset(iComponent), n))
                    << iCase << " component " << (int)iComponent;
        }
        // A colour component is present even when no colours were baked; its 6 * 4 bytes are then
        // zero.
        EXPECT_EQ(c.bColor ? ExpectedColors(6) : std::vector<uint8>(24, 0), Colors(p)) << iCase;
        if (c.iLightMapSet)
        {
            const int8 iSet = p->GetComponentOffset(c.iLightMapSet == 1 ? VB::kComponentTexCoord1
                                                                        : VB::kComponentTexCoord2);
            // The last vertex is read because a wrong stride shifts it the most. The baked pattern
            // gives vertex v the pair v, -v.
            float a[2];
            memcpy(a, p->GetVertexData() + 5 * p->GetStride() + iSet, 8);
            EXPECT_EQ(5.0f, a[0]) << iCase;
            EXPECT_EQ(-5.0f, a[1]) << iCase;
        }
        // Kept until cleared.
        EXPECT_EQ(p, o.GetRuntimeInterleavedVB(0));
        // The device flags were put back before the second request above, and it still returned
        // the same buffer. A change of device abilities therefore takes effect only after this
        // clear.
        o.ClearRuntimeInterleavedVBs();
        // GetBuiltInterleavedVB reports what exists and does not build, unlike
        // GetRuntimeInterleavedVB.
        EXPECT_EQ(nullptr, o.GetBuiltInterleavedVB(0));
    }

    // A light map alone needs the light-map texture flag as well; a plain
    // subset draws from its own buffer; red and blue swap where the device
    // wants it.
    GFXMesh* pMesh = Mesh("plain", {4});
    MI o;
    o.SetMesh(pMesh);
    EXPECT_EQ(pMesh->GetSubsetAt(0)->GetVB(), o.GetRuntimeInterleavedVB(0));
    // The coordinates are set but the light-map texture flag is not, so the next request still
    // returns the subset's own buffer.
    o.SetLightMapVB(0, Hold(QelTest::NewLightMapVB(4)));
    EXPECT_EQ(pMesh->GetSubsetAt(0)->GetVB(), o.GetRuntimeInterleavedVB(0));
    o.SetColorVB(0, Hold(QelTest::NewColorVB(4)));
    // Set before the build, since the swap happens while the colours are copied in.
    pDevice->bVertexColorsBGRA = true;
    VB* p = o.GetRuntimeInterleavedVB(0);
    pDevice->bVertexColorsBGRA = false;
    std::vector<uint8> a = ExpectedColors(4);
    // The first and third byte of each vertex trade places: 3, 6, 9, 12 becomes 9, 6, 3, 12. The
    // baked buffer keeps its order.
    for (size_t i = 0; i < a.size(); i += 4) std::swap(a[i], a[i + 2]);
    EXPECT_EQ(a, Colors(p));
    // An instance without a mesh has no subset to draw, so the result is null.
    EXPECT_EQ(nullptr, MI().GetRuntimeInterleavedVB(0));
}

TEST_F(GFXMeshInstanceTest, DynamicIndexBuffersCullTheSubsetAndSkipWhatCannotBeCulled)
{
    GFXMesh* pMesh = Mesh("strip", {64, 3});
    // A subset of 65,535 vertices cannot be culled into 16-bit indices.
    QelTest::AddSubset(pMesh, QelTest::NewVB(VB::kFormatPNT, 65535));
    MI o;
    // There is no mesh yet, so there is nothing to size a buffer by.
    EXPECT_FALSE(o.CreateRuntimeDynamicIB(0));
    o.SetMesh(pMesh);
    ASSERT_TRUE(o.CreateRuntimeDynamicIB(0));
    // Subset 2 is the one with too many vertices, and index 3 in the next check is past the last
    // subset. Both fail without adding a buffer.
    EXPECT_FALSE(o.CreateRuntimeDynamicIB(2));
    EXPECT_FALSE(o.CreateRuntimeDynamicIB(3));
    EXPECT_EQ(MI::kFlagDynamicIBs, o.GetFlags());
    GFXIndexBuffer* p = o.GetRuntimeDynamicIB(0);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(2, p->GetIndexSize());
    EXPECT_EQ(GFXIndexBuffer::kUsageDynamic, p->GetUsage());
    // The buffer is as large as the subset's own, so a view that culls nothing still fits.
    EXPECT_EQ(pMesh->GetSubsetAt(0)->GetIB()->GetCount(), p->GetCount());
    // Nothing is active until an update fills it; a draw before that would show no triangles.
    EXPECT_EQ(0u, p->GetActiveCount());
    // Creating the buffer also builds the culling tree, which belongs to the subset and not to the
    // instance.
    EXPECT_TRUE(pMesh->GetSubsetAt(0)->GetFlags() & GFXMeshSubset::kFlagCullingTree);
    // Asking again keeps the existing buffer, so pointers to it stay good.
    ASSERT_TRUE(o.CreateRuntimeDynamicIB(0));
    EXPECT_EQ(p, o.GetRuntimeDynamicIB(0));

    // Full detail draws from the dynamic buffer, lower detail from the subset.
    EXPECT_EQ(p, o.ChooseIB(0, 1.0f));
    // The subset has no lower level of detail here, so its full index buffer is what remains.
    EXPECT_EQ(pMesh->GetSubsetAt(0)->GetIB(), o.ChooseIB(0, 0.5f));
    EXPECT_EQ(pMesh->GetSubsetAt(1)->GetIB(), o.ChooseIB(1, 1.0f));

    // A frustum around the whole strip keeps every index; the subset without
    // a dynamic buffer makes the update of one subset fail.
    Matrix44 oIdentity;
    oIdentity.SetIdentity();
    const Frustum oFrustum = WideFrustum();
    // Updating the whole instance passes over subset 1, which has no dynamic buffer, and still
    // succeeds. Asked for that subset alone, the update below reports failure.
    EXPECT_TRUE(o.UpdateRuntimeDynamicIBs(oFrustum, oIdentity));
    EXPECT_EQ(p->GetCount(), p->GetActiveCount());
    EXPECT_FALSE(o.UpdateRuntimeDynamicIB(1, oFrustum, oIdentity));

    o.DestroyRuntimeDynamicIBs();
    EXPECT_EQ(nullptr, o.GetRuntimeDynamicIB(0));
    EXPECT_EQ(0, o.GetFlags());

    // A skinned instance gets none at all.
    GFXSkeleton* pSkeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
    Hold(pSkeleton);
    pMesh->SetSkeleton(pSkeleton);
    // Setting the mesh an instance already has changes nothing, so it is taken away first;
    // otherwise the new skeleton would go unnoticed.
    o.SetMesh(nullptr);
    o.SetMesh(pMesh);
    EXPECT_FALSE(o.CreateRuntimeDynamicIB(0));
    pMesh->SetSkeleton(nullptr);
}

// The largest index a draw from the buffer reads (its active indices).
uint32 LargestIndex(const GFXIndexBuffer* p)
{
    // Reads the active part alone, as a draw does. An empty buffer gives 0, so callers that need
    // triangles to be present have to check for that themselves.
    uint32 iLargest = 0;
    for (uint32 k = 0; k < p->GetActiveCount(); k++)
        if (p->GetIndex(k) > iLargest) iLargest = p->GetIndex(k);
    return iLargest;
}

// Culled buffers built for one mesh never reach a draw of another: a new
// mesh (set, copied or skinned) drops them.
TEST_F(GFXMeshInstanceTest, ANewMeshDropsTheCulledBuffersOfTheOldOne)
{
    // The sizes are far apart on purpose: a culled buffer of the large mesh reaches vertex 319,
    // while the small one ends at vertex 4.
    GFXMesh* pLarge = Mesh("large", {320});
    GFXMesh* pSmall = Mesh("small", {5});
    Matrix44 oIdentity;
    oIdentity.SetIdentity();
    const Frustum oFrustum = WideFrustum();
    // Brings the instance into the state at risk: the large mesh, with a filled culled buffer that
    // full detail draws from. An ASSERT that fails in here leaves the lambda, not the test.
    auto Culled = [&](MI& o) {
        o.SetMesh(pLarge);
        ASSERT_TRUE(o.CreateRuntimeDynamicIB(0));
        ASSERT_TRUE(o.UpdateRuntimeDynamicIBs(oFrustum, oIdentity));
        ASSERT_EQ(319u, LargestIndex(o.ChooseIB(0, 1.0f)));
    };

    MI o;
    Culled(o);
    o.SetMesh(pSmall);
    EXPECT_EQ(nullptr, o.GetRuntimeDynamicIB(0));
    EXPECT_EQ(0, o.GetFlags() & MI::kFlagDynamicIBs);
    // The choice falls back to the new subset's own indices instead of returning null.
    ASSERT_NE(nullptr, o.ChooseIB(0, 1.0f));
    EXPECT_EQ(pSmall->GetSubsetAt(0)->GetIB(), o.ChooseIB(0, 1.0f));
    EXPECT_LT(LargestIndex(o.ChooseIB(0, 1.0f)), 5u);

    MI oSmall;
    oSmall.SetMesh(pSmall);
    Culled(o);
    // A copy changes the mesh too and has to drop the old buffers in the same way as SetMesh.
    ASSERT_TRUE(o.Copy(&oSmall));
    EXPECT_EQ(pSmall->GetSubsetAt(0)->GetIB(), o.ChooseIB(0, 1.0f)) << "a copy";

    GFXSkeleton* pSkeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
    Hold(pSkeleton);
    GFXMesh* pSkinned = Mesh("skinned", {5});
    // The skeleton is attached before the instance gets the mesh, because SetMesh is where the
    // instance looks for one.
    pSkinned->SetSkeleton(pSkeleton);
    Culled(o);
    o.SetMesh(pSkinned);
    EXPECT_EQ(nullptr, o.GetRuntimeDynamicIB(0)) << "a skinned mesh";
    EXPECT_EQ(pSkinned->GetSubsetAt(0)->GetIB(), o.ChooseIB(0, 1.0f));
    pSkinned->SetSkeleton(nullptr);
}

// Welding renumbers the vertices: the levels of detail and the culling tree
// of the old numbering go, and a culled buffer is refilled from a new tree
// before it is drawn again.
TEST_F(GFXMeshInstanceTest, WeldingDropsWhatNumberedTheOldVertices)
{
    // 36 vertices, each of the first 12 three times over.
    GFXVertexBuffer* pVB = QelTest::NewVB(VB::kFormatPNT, 36);
    ASSERT_NE(nullptr, pVB);
    ASSERT_TRUE(pVB->Lock(VB::kLockModeReadWrite));
    // Vertex v becomes a copy of vertex v % 12, so 12 and 24 equal vertex 0 and welding can merge
    // 36 down to 12.
    for (uint32 v = 12; v < 36; v++)
        memcpy(pVB->GetLockedData() + v * pVB->GetStride(), pVB->GetLockedData() + (v % 12) * pVB->GetStride(),
               pVB->GetStride());
    pVB->Unlock();
    GFXMesh* pMesh = Mesh("welded", {});
    QelTest::AddSubset(pMesh, pVB);
    // The mesh was made without subsets, so its bounds are computed once the subset is in.
    pMesh->ComputeBoundingVolumes();
    GFXMeshSubset* s = pMesh->GetSubsetAt(0);
    ASSERT_EQ(35u, LargestIndex(s->GetIB()));
    GFXIndexBuffer* pLOD = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, 3, &pLOD));
    ASSERT_TRUE(pLOD->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
    // These indices are valid among 36 vertices and out of range once 12 are left.
    const uint16 aLOD[3] = {33, 34, 35};
    memcpy(pLOD->GetLockedData(), aLOD, 6);
    pLOD->Unlock();
    ASSERT_TRUE(s->AddLOD(pLOD, 0.5f));
    // The subset keeps the level through a reference of its own.
    pLOD->Release();

    Matrix44 oIdentity;
    oIdentity.SetIdentity();
    const Frustum oFrustum = WideFrustum();
    MI o;
    o.SetMesh(pMesh);
    // The instance now has a culled buffer with indices up to 35. Welding works on the mesh and is
    // not told about this instance, so the instance has to notice by itself that its buffer is out
    // of date.
    ASSERT_TRUE(o.CreateRuntimeDynamicIB(0));
    ASSERT_TRUE(o.UpdateRuntimeDynamicIBs(oFrustum, oIdentity));
    ASSERT_EQ(35u, LargestIndex(o.ChooseIB(0, 1.0f)));

    ASSERT_TRUE(pMesh->Optimize());
    const uint32 iVertices = s->GetVB()->GetVertexCount();
    ASSERT_EQ(12u, iVertices);
    EXPECT_EQ(0u, s->GetLODCount());
    EXPECT_EQ(nullptr, s->GetCullingTree());
    // 1.0 is the detail the culled buffer served, and 0.4 lies below the 0.5 of the removed level.
    // Both must now give indices under 12.
    for (float fDetail : {1.0f, 0.4f})
    {
        ASSERT_NE(nullptr, o.ChooseIB(0, fDetail));
        EXPECT_LT(LargestIndex(o.ChooseIB(0, fDetail)), iVertices) << fDetail;
    }
    // The culled buffer comes back once a new tree refilled it.
    ASSERT_TRUE(o.CreateRuntimeDynamicIB(0));
    ASSERT_TRUE(o.UpdateRuntimeDynamicIBs(oFrustum, oIdentity));
    EXPECT_EQ(o.GetRuntimeDynamicIB(0), o.ChooseIB(0, 1.0f));
    EXPECT_LT(LargestIndex(o.ChooseIB(0, 1.0f)), iVertices);
}

//------------------------------------------------------------------------------
// Mesh, materials, pose
//------------------------------------------------------------------------------
TEST_F(GFXMeshInstanceTest, SkinnedMeshGivesThePoseOfItsSkeleton)
{
    GFXSkeleton* pSkeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
    Hold(pSkeleton);
    for (const char* p : {"Root", "Arm", "Hand"}) ASSERT_TRUE(pSkeleton->AddEmptyJoint(String(p)));
    GFXMesh* pSkinned = Mesh("skinned", {3});
    // Has to precede SetMesh, which creates the pose for the skeleton it finds on the mesh.
    pSkinned->SetSkeleton(pSkeleton);
    GFXMesh* pRigid = Mesh("rigid", {3});

    MI o;
    o.SetMesh(pSkinned);
    GFXSkinningData* pPose = o.GetSkinningData();
    ASSERT_NE(nullptr, pPose);
    EXPECT_EQ(pSkeleton, pPose->GetSkeleton());
    // One joint of the pose for each joint added to the skeleton.
    EXPECT_EQ(3u, pPose->GetJointCount());
    EXPECT_EQ(MI::kFlagSkinningData, o.GetFlags());
    // The same mesh again changes nothing; a rigid mesh drops the pose.
    o.SetMesh(pSkinned);
    // Keeping the same object means that a pose already set on it survives.
    EXPECT_EQ(pPose, o.GetSkinningData());
    // This count includes the instance's reference, so the change of mesh has to lower it by one.
    const int32 iMeshRefs = pSkinned->GetRefCount();
    o.SetMesh(pRigid);
    EXPECT_EQ(nullptr, o.GetSkinningData());
    EXPECT_EQ(0, o.GetFlags());
    EXPECT_EQ(iMeshRefs - 1, pSkinned->GetRefCount());
    pSkinned->SetSkeleton(nullptr);
}

TEST_F(GFXMeshInstanceTest, MaterialsAreCountedForShadowsAndReferenced)
{
    GFXMaterial* pCaster = Material("caster");
    pCaster->SetDynLightingShadowCaster(true);
    GFXMaterial* pBoth = Material("both");
    pBoth->SetDynLightingShadowCaster(true);
    pBoth->SetDynLightingShadowReceiver(true);
    const int32 iRefs = pBoth->GetRefCount();
    MI o;
    // The list grows to reach index 3, with null entries in front.
    ASSERT_TRUE(o.SetMaterial(3, pBoth));
    EXPECT_EQ(4u, o.GetMaterialCount());
    EXPECT_EQ(iRefs + 1, pBoth->GetRefCount());
    // Setting the same material again must not take a second reference.
    ASSERT_TRUE(o.SetMaterial(3, pBoth));
    EXPECT_EQ(iRefs + 1, pBoth->GetRefCount());
    ASSERT_TRUE(o.SetMaterial(0, pCaster));
    EXPECT_EQ(2, o.GetDynShadowCasterCount());
    EXPECT_EQ(1, o.GetDynShadowReceiverCount());
    // The counts go by entry, not by distinct material: the caster now stands in entries 0 and 3
    // and counts twice, and the only receiver is gone.
    ASSERT_TRUE(o.SetMaterial(3, pCaster));
    EXPECT_EQ(iRefs, pBoth->GetRefCount());
    EXPECT_EQ(2, o.GetDynShadowCasterCount());
    EXPECT_EQ(0, o.GetDynShadowReceiverCount());
    pCaster->SetDynLightingShadowCaster(false);
    // The flag was changed on the material, which does not reach the instance; the recount reads
    // the flags of its materials afresh.
    o.RebuildDynShadowProperties();
    EXPECT_EQ(0, o.GetDynShadowCasterCount());
    o.ClearMaterials();
    EXPECT_EQ(0u, o.GetMaterialCount());
}

//------------------------------------------------------------------------------
// Overrides
//------------------------------------------------------------------------------
TEST_F(GFXMeshInstanceTest, OverrideSettersStoreValuesAndTheirFlags)
{
    MI o;
    // The lowest byte, alpha, is how strongly the colour is applied. It is 0 here, so the colour
    // is stored but its flag stays clear, while the list itself grows to three entries.
    ASSERT_TRUE(o.SetOverriddenDiffuse(2, GFXColor(0x11223300u)));
    EXPECT_EQ(MI::kFlagOverrides, o.GetFlags());
    ASSERT_EQ(3u, o.GetOverrideCount());
    const MI::OverriddenParams& e = *o.GetOverriddenParams(2);
    EXPECT_EQ(0x11223300u, e.cDiffuse.iRGBA);
    EXPECT_EQ(0, e.iFlags);
    // New entries: zero except both uv scales.
    const MI::OverriddenParams& z = *o.GetOverriddenParams(0);
    // Scales start at 1 and offsets at 0, so an entry created just to reach a higher index does
    // not change the mapping.
    EXPECT_EQ(Vector2(1, 1).x, z.oBaseMapUVScale.x);
    EXPECT_EQ(1.0f, z.oEffectMapUVScale.y);
    EXPECT_EQ(0.0f, z.oBaseMapUVOffset.x);
    EXPECT_EQ(0u, z.cEmissive.iRGBA);

    // A setter call and whether it should leave its flag set.
    struct Case
    {
        const char* pWhat;
        std::function<bool()> fnSet;
        uint16 iFlag;
        bool bSet;
    };
    // The flag says whether the override has an effect. For colours that depends on alpha:
    // 0x00000001 sets it, 0xFFFFFF00 does not. For opacity it depends on the second value, the
    // blend. Differences of 0.0000005 from 0, or from a scale of 1, count as none. For the
    // rotation only z matters. The rows share one entry, so those without effect also show that a
    // flag set earlier is cleared.
    const Case aCases[] = {
        {"emissive", [&] { return o.SetOverriddenEmissive(0, GFXColor(0x00000001u)); }, MI::kOverrideEmissive, true},
        {"ambient", [&] { return o.SetOverriddenAmbient(0, GFXColor(0xFFFFFF00u)); }, MI::kOverrideAmbient, false},
        {"diffuse", [&] { return o.SetOverriddenDiffuse(0, GFXColor(0x808080FFu)); }, MI::kOverrideDiffuse, true},
        {"specular", [&] { return o.SetOverriddenSpecular(0, GFXColor(0x80u)); }, MI::kOverrideSpecular, true},
        {"opacity", [&] { return o.SetOverriddenOpacity(0, 2.0f, 0.5f); }, MI::kOverrideOpacity, true},
        {"opacity off", [&] { return o.SetOverriddenOpacity(0, 0.5f, 0.0000005f); }, MI::kOverrideOpacity, false},
        {"alpha ref", [&] { return o.SetOverriddenAlphaRef(0, -1.0f, 1.0f); }, MI::kOverrideAlphaRef, true},
        {"base offset", [&] { return o.SetAdditionalBaseMapUVOffset(0, Vector2(0, 0.1f)); },
         MI::kOverrideBaseMapUVOffset, true},
        {"base offset 0", [&] { return o.SetAdditionalBaseMapUVOffset(0, Vector2(0.0000005f, 0)); },
         MI::kOverrideBaseMapUVOffset, false},
        {"base scale", [&] { return o.SetAdditionalBaseMapUVScale(0, Vector2(1, 2)); }, MI::kOverrideBaseMapUVScale,
         true},
        {"base scale 1", [&] { return o.SetAdditionalBaseMapUVScale(0, Vector2(1, 1.0000005f)); },
         MI::kOverrideBaseMapUVScale, false},
        {"base rotation", [&] { return o.SetAdditionalBaseMapUVRotation(0, Vector3(0, 0, 0.5f)); },
         MI::kOverrideBaseMapUVRotation, true},
        {"base rotation xy", [&] { return o.SetAdditionalBaseMapUVRotation(0, Vector3(0.5f, 0.5f, 0)); },
         MI::kOverrideBaseMapUVRotation, false},
        {"effect offset", [&] { return o.SetAdditionalEffectMapUVOffset(0, Vector2(3, 0)); },
         MI::kOverrideEffectMapUVOffset, true},
        {"effect scale", [&] { return o.SetAdditionalEffectMapUVScale(0, Vector2(0.5f, 1)); },
         MI::kOverrideEffectMapUVScale, true},
    };
    for (const Case& c : aCases)
    {
        ASSERT_TRUE(c.fnSet()) << c.pWhat;
        EXPECT_EQ(c.bSet, (o.GetOverriddenParams(0)->iFlags & c.iFlag) != 0) << c.pWhat;
    }
    const MI::OverriddenParams& a = *o.GetOverriddenParams(0);
    // The values of the last opacity row are stored although its flag is off; the flag, not the
    // value, decides whether an override is applied.
    EXPECT_EQ(0.5f, a.fOpacity);
    EXPECT_EQ(0.0000005f, a.fOpacityBlend);
    // Out-of-range values are clamped before they are stored, here from -1 to 0.
    EXPECT_EQ(0.0f, a.fAlphaRef);
    EXPECT_EQ(1.0f, a.fAlphaRefBlend);
    EXPECT_EQ(0xFFFFFF00u, a.cAmbient.iRGBA);

    // Values without flags: clamped, shininess as whole 1/255 steps.
    ASSERT_TRUE(o.SetOverriddenShininess(1, 1.5f, -0.2f));
    EXPECT_EQ(255, o.GetOverriddenParams(1)->iShininess);
    EXPECT_EQ(0, o.GetOverriddenParams(1)->iShininessBlend);
    ASSERT_TRUE(o.SetOverriddenShininess(1, 0.5f, 0.999f));
    // Cut, not rounded: 0.5 * 255 = 127.5 gives 127, and 0.999 * 255 = 254.745 gives 254.
    EXPECT_EQ(127, o.GetOverriddenParams(1)->iShininess);
    EXPECT_EQ(254, o.GetOverriddenParams(1)->iShininessBlend);
    ASSERT_TRUE(o.SetOverriddenEffectIntensity(1, 4.0f, 0.25f));
    ASSERT_TRUE(o.SetOverriddenNormalMapIntensity(1, -4.0f, 0.75f));
    ASSERT_TRUE(o.SetAdditionalEffectMapUVRotation(1, Vector3(0, 0, 1)));
    EXPECT_EQ(1.0f, o.GetOverriddenParams(1)->fEffectIntensity);
    EXPECT_EQ(0.0f, o.GetOverriddenParams(1)->fNormalMapIntensity);
    EXPECT_EQ(0.75f, o.GetOverriddenParams(1)->fNormalMapIntensityBlend);
    // Intensities, shininess and the effect map's rotation have no flag, so a reader of the entry
    // cannot learn from iFlags that they were set.
    EXPECT_EQ(0, o.GetOverriddenParams(1)->iFlags);
}

TEST_F(GFXMeshInstanceTest, OverriddenMapsHoldTheirSourcesAndGiveTheirTextures)
{
    GFXTexture* pTexture = Hold(static_cast<GFXTexture*>(QelTest::NewNamed(Resource::kTypeTexture, "t")));
    GFXTexture* pOther = Hold(static_cast<GFXTexture*>(QelTest::NewNamed(Resource::kTypeTexture, "u")));
    GFXPixelMap* pPixelMap = Hold(static_cast<GFXPixelMap*>(QelTest::NewNamed(Resource::kTypePixelMap, "p")));
    // Taken before the first override, so that the differences below are the references the
    // overrides hold.
    const int32 iRefs = pTexture->GetRefCount();
    MI o;
    EXPECT_EQ(nullptr, o.GetOverriddenBaseMapTexture(0, 0.0f));
    ASSERT_TRUE(o.SetOverriddenBaseMap(0, pTexture));
    ASSERT_TRUE(o.SetOverriddenNormalMap(1, pTexture));
    ASSERT_TRUE(o.SetOverriddenSpecularMap(1, pOther));
    ASSERT_TRUE(o.SetOverriddenEffectMap(1, pPixelMap));
    // One reference for each use: base map of entry 0 and normal map of entry 1.
    EXPECT_EQ(iRefs + 2, pTexture->GetRefCount());
    EXPECT_EQ(MI::kSourceTexture, o.GetOverriddenParams(0)->aSourceKinds[MI::kMapBase]);
    // The kind is kept beside the source, because a map can come from different resource types and
    // each gives its texture in its own way.
    EXPECT_EQ(MI::kSourcePixelMap, o.GetOverriddenParams(1)->aSourceKinds[MI::kMapEffect]);
    EXPECT_EQ(MI::kOverrideNormalMap | MI::kOverrideSpecularMap | MI::kOverrideEffectMap,
              o.GetOverriddenParams(1)->iFlags);
    EXPECT_EQ(pTexture, o.GetOverriddenBaseMapTexture(0, 0.0f));
    EXPECT_EQ(pTexture, o.GetOverriddenNormalMapTexture(1, 0.0f));
    EXPECT_EQ(pOther, o.GetOverriddenSpecularMapTexture(1, 0.0f));
    EXPECT_EQ(pPixelMap->GetTexture(), o.GetOverriddenEffectMapTexture(1, 0.0f));
    // Entry 0 exists but has no effect map, and entry 7 in the next check does not exist; both
    // give null.
    EXPECT_EQ(nullptr, o.GetOverriddenEffectMapTexture(0, 0.0f));
    EXPECT_EQ(nullptr, o.GetOverriddenBaseMapTexture(7, 0.0f));

    // The same source again keeps one reference; null clears kind and flag.
    ASSERT_TRUE(o.SetOverriddenBaseMap(0, pTexture));
    EXPECT_EQ(iRefs + 2, pTexture->GetRefCount());
    // The cast says which kind of source the null stands for. Clearing has to release the texture
    // and reset both the kind and the flag.
    ASSERT_TRUE(o.SetOverriddenBaseMap(0, (GFXTexture*)nullptr));
    EXPECT_EQ(iRefs + 1, pTexture->GetRefCount());
    EXPECT_EQ(MI::kSourceNone, o.GetOverriddenParams(0)->aSourceKinds[MI::kMapBase]);
    EXPECT_EQ(0, o.GetOverriddenParams(0)->iFlags);

    o.ClearOverrides();
    // Clearing the list also gives back the reference the normal map still held.
    EXPECT_EQ(iRefs, pTexture->GetRefCount());
    EXPECT_EQ(0u, o.GetOverrideCount());
    EXPECT_EQ(nullptr, o.GetOverriddenNormalMapTexture(1, 0.0f));
}

//------------------------------------------------------------------------------
// Whole instance
//------------------------------------------------------------------------------
TEST_F(GFXMeshInstanceTest, CopyTakesFieldsMaterialsAndFreshBuffers)
{
    GFXMesh* pMesh = Mesh("pair", {4, 5});
    GFXMaterial* pMaterial = Material("mat");
    pMaterial->SetDynLightingShadowReceiver(true);
    MI a;
    a.SetMesh(pMesh);
    a.iRenderingOptions = 2;
    a.iOpacity = 10;
    a.iLightMask = 3;
    a.iProjectorMask = 4;
    a.SetMaterial(1, pMaterial);
    a.SetColorVB(0, Hold(QelTest::NewColorVB(4)));
    a.SetLightMapVB(1, Hold(QelTest::NewLightMapVB(5)));
    // The override and the light-map texture set after it are there to show that a copy leaves
    // them out.
    a.SetOverriddenDiffuse(0, GFXColor(0xFFu));
    a.SetLightMapTexture(nullptr);

    EXPECT_FALSE(a.Copy(nullptr));
    // The target starts either with no materials or with a list of the same length as the
    // source's, so copying is tested both where the list has to grow and where it already fits.
    for (bool bSameCount : {false, true})
    {
        MI b;
        if (bSameCount) b.SetMaterial(1, nullptr);
        ASSERT_TRUE(b.Copy(&a));
        EXPECT_EQ(pMesh, b.GetMesh());
        EXPECT_EQ(2u, b.iRenderingOptions);
        EXPECT_EQ(10, b.iOpacity);
        EXPECT_EQ(3, b.iLightMask);
        EXPECT_EQ(4, b.iProjectorMask);
        ASSERT_EQ(2u, b.GetMaterialCount());
        EXPECT_EQ(pMaterial, b.GetMaterial(1));
        // The receiver count of the copy has to match its new materials.
        EXPECT_EQ(1, b.GetDynShadowReceiverCount());
        ASSERT_NE(nullptr, b.GetColorVB(0));
        // The buffers are new ones with equal bytes. Colour edits work in place, so a shared
        // buffer would carry an edit of one instance into the other.
        EXPECT_NE(a.GetColorVB(0), b.GetColorVB(0));
        EXPECT_EQ(Colors(a.GetColorVB(0)), Colors(b.GetColorVB(0)));
        ASSERT_NE(nullptr, b.GetLightMapVB(1));
        EXPECT_NE(a.GetLightMapVB(1), b.GetLightMapVB(1));
        EXPECT_EQ(0, memcmp(a.GetLightMapVB(1)->GetVertexData(), b.GetLightMapVB(1)->GetVertexData(), 40));
        EXPECT_EQ(nullptr, b.GetLightMapVB(0));
        EXPECT_EQ(0u, b.GetOverrideCount());
        // Neither the override flag nor the light-map texture flag comes along.
        EXPECT_EQ(MI::kFlagColorVBs | MI::kFlagLightMapVBs, b.GetFlags());
    }
}

// What preparing for saving keeps of each subset's baked buffers, by the
// subset's material.
TEST_F(GFXMeshInstanceTest, OptimizeKeepsWhatTheMaterialsUse)
{
    // What should be left of a subset's colours.
    enum Kept : int
    {
        kDropped,
        kAsIs,
        kOpaque,   // alpha set to 255
        kAlphaOnly // colour channels cleared
    };
    struct Case
    {
        const char* pWhat;
        bool bMaterial;
        uint32 iPreLighting; // 0 none, 1 vertex, 2 light map
        bool bVertexAlpha;
        uint8 iEffectType;
        uint32 iColorCount;
        Kept eColors;
        bool bLightMapKept;
    };
    // Colours stay where the material reads them. Vertex pre-lighting needs the colour channels,
    // vertex alpha or effect type 3 needs alpha, and what is not needed is overwritten. Light-map
    // coordinates stay for the light-mapped material alone. With three colours for four vertices
    // the buffer is dropped, whereas loading a record would have fitted it to the subset.
    const Case aCases[] = {
        {"no material", false, 0, false, 1, 4, kDropped, false},
        {"unlit", true, 0, false, 1, 4, kDropped, false},
        {"unlit, vertex alpha", true, 0, true, 1, 4, kAlphaOnly, false},
        {"unlit, effect 3", true, 0, false, 3, 4, kAlphaOnly, false},
        {"vertex-lit", true, 1, false, 1, 4, kOpaque, false},
        {"vertex-lit, vertex alpha", true, 1, true, 1, 4, kAsIs, false},
        {"vertex-lit, wrong count", true, 1, false, 1, 3, kDropped, false},
        {"light-mapped", true, 2, false, 1, 4, kDropped, true},
    };
    int iCase = 0;
    for (const Case& c : aCases)
    {
        const std::string sName = "o" + std::to_string(iCase++);
        GFXMesh* pMesh = Mesh(sName.c_str(), {4});
        MI o;
        o.SetMesh(pMesh);
        if (c.bMaterial)
        {
            // The name is unique to the case, so no case sees a material that another one has
            // changed.
            GFXMaterial* m = Material((sName + "m").c_str(), c.iPreLighting);
            m->SetUseVertexAlphaOpacity(c.bVertexAlpha);
            m->SetTextureEffectType(c.iEffectType);
            o.SetMaterial(0, m);
        }
        // The setter checks the format and not the count, so a buffer of the wrong size gets in
        // and Optimize has to deal with it.
        o.SetColorVB(0, Hold(QelTest::NewColorVB(c.iColorCount)));
        o.SetLightMapVB(0, Hold(QelTest::NewLightMapVB(4)));
        GFXTexture* pTexture = Hold(static_cast<GFXTexture*>(QelTest::NewNamed(Resource::kTypeTexture, sName.c_str())));
        o.SetLightMapTexture(pTexture);
        o.Optimize();
        if (c.eColors == kDropped)
        {
            // The one entry was dropped, so the list is empty and the flag must be clear as well.
            EXPECT_EQ(0u, o.GetColorVBCount()) << c.pWhat;
            EXPECT_FALSE(o.GetFlags() & MI::kFlagColorVBs) << c.pWhat;
        }
        else
        {
            ASSERT_NE(nullptr, o.GetColorVB(0)) << c.pWhat;
            std::vector<uint8> a = ExpectedColors(4);
            for (size_t i = 0; i < a.size(); i++)
            {
                // Vertex 2 holds 2, 4, 6, 8. Opaque turns it into 2, 4, 6, 255, and alpha only
                // into 0, 0, 0, 8.
                if (c.eColors == kOpaque && i % 4 == 3) a[i] = 255;
                if (c.eColors == kAlphaOnly && i % 4 != 3) a[i] = 0;
            }
            EXPECT_EQ(a, Colors(o.GetColorVB(0))) << c.pWhat;
        }
        EXPECT_EQ(c.bLightMapKept, o.GetLightMapVB(0) != nullptr) << c.pWhat;
        // The texture goes together with the last light-map coordinates, as nothing could sample
        // it without them.
        EXPECT_EQ(c.bLightMapKept ? pTexture : nullptr, o.GetLightMapTexture()) << c.pWhat;
    }
}
