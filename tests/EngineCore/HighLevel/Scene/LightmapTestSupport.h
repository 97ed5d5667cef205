// Lightmaps of shape objects in a scene of a started kernel on the offscreen
// context: shape objects with a box mesh and, when asked, light-map
// coordinates on their subset; lightmap sections built byte by byte; the
// section read and written through a file in memory.
#pragma once

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/HighLevel/Scene/SceneKernelTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <string>
#include <vector>

namespace QelTest
{
namespace Lightmaps
{

using namespace Torvane::EngineCore;
using Records::Section;
using Records::U16;
using Records::U32;
using Records::U8;

// One entry of a lightmap section: its fields and its data as stored (raw
// or a compressed block, as the caller made it).
struct EntryBytes
{
    uint32_t iID;
    unsigned eFormat;
    unsigned w, h;
    uint32_t iSize;
    std::string sData;

    std::string Bytes() const { return U32(iID) + U8(eFormat) + U16(w) + U16(h) + U32(iSize) + sData; }
};

// A compressed block: its length, then the zlib stream.
inline std::string Block(const std::string& sRaw)
{
    std::vector<uint8_t> a(sRaw.size() + sRaw.size() / 100 + 64);
    uint32 n = (uint32)a.size();
    EXPECT_TRUE(Compressor::CompressZLIB(sRaw.data(), (uint32)sRaw.size(), a.data(), n));
    return U32(n) + std::string(a.begin(), a.begin() + n);
}

// An entry of the pixels, stored as a version-1 or version-2 section does.
inline EntryBytes Entry(uint32_t iID, unsigned eFormat, unsigned w, unsigned h, const std::string& sPixels,
                        unsigned v = 2)
{
    return {iID, eFormat, w, h, (uint32_t)sPixels.size(), v > 1 ? Block(sPixels) : sPixels};
}

inline std::string SectionOf(unsigned v, const std::vector<EntryBytes>& a, int64_t iCount = -1)
{
    std::string s = U8(v) + U32(iCount >= 0 ? (uint32_t)iCount : (uint32_t)a.size());
    for (const EntryBytes& o : a) s += o.Bytes();
    return s;
}

inline std::string RandomPixels(size_t n, uint32_t iSeed)
{
    const Bytes a = RandomBytes(n, iSeed);
    return std::string(a.begin(), a.end());
}

class LightmapTest : public SceneKernelTest
{
protected:
    void SetUp() override
    {
        SceneKernelTest::SetUp();
        if (HasFatalFailure()) return;
        pScene = NewScene("Lit");
        ASSERT_NE(nullptr, pScene);
        pLightmaps = pScene->GetLightmapManager();
        ASSERT_NE(nullptr, pLightmaps);
    }
    void TearDown() override
    {
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        SceneKernelTest::TearDown();
    }

    // A box mesh of one subset; the caller holds its reference.
    static GFXMesh* NewBoxMesh()
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(1, 1, 1),
                                                                 Vector3(0, 0, 0)));
        pMesh->ComputeBoundingVolumes();
        return pMesh;
    }

    // Light-map coordinates for the subset: a buffer of that many vertices
    // whose bytes count up from the seed.
    static void GiveLightMapVB(Object* p, uint32 iSubset, uint32 iVertices = 4, uint8 iSeed = 1)
    {
        GFXVertexBuffer* pVB = nullptr;
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatLightMapUV, GFXVertexBuffer::kUsageStatic, 0,
                                            iVertices, &pVB));
        ASSERT_TRUE(pVB->Lock(GFXVertexBuffer::kLockModeWrite));
        for (uint32 i = 0; i < iVertices * pVB->GetStride(); i++) pVB->GetLockedData()[i] = (uint8)(iSeed + i);
        pVB->Unlock();
        EXPECT_TRUE(Instance(p)->SetLightMapVB(iSubset, pVB));
        pVB->Release();
    }

    // A material on the subset that draws with a lightmap, without which the
    // instance lets its light-map coordinates go when it is saved.
    static void GiveLightMappedMaterial(Object* p, uint32 iSubset = 0)
    {
        GFXMaterial* pMaterial = nullptr;
        ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
        pMaterial->SetPreLightingReceiver(true);
        pMaterial->SetPreLightingType(GFXMaterial::kPreLightingTypeLightMap);
        EXPECT_TRUE(Instance(p)->SetMaterial(iSubset, pMaterial));
        pMaterial->Release();
    }

    // A shape with a box mesh added to the scene under the identifier, with
    // light-map coordinates on its subset when asked.
    Object* AddShape(uint32 iID, bool bLightMapVB = true) { return AddShapeTo(pScene, iID, bLightMapVB); }
    static Object* AddShapeTo(Scene* pTo, uint32 iID, bool bLightMapVB = true)
    {
        Object* p = NewShape(iID, bLightMapVB);
        if (!p) return nullptr;
        EXPECT_TRUE(pTo->AddObject(p, false));
        p->Release();
        return p;
    }
    // The same shape in no scene; the caller holds the factory's reference.
    static Object* NewShape(uint32 iID, bool bLightMapVB = true)
    {
        Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeShape, 0);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        GFXMesh* pMesh = NewBoxMesh();
        EXPECT_TRUE(Shape(p)->CreateMeshInstance(pMesh));
        pMesh->Release();
        if (bLightMapVB) GiveLightMapVB(p, 0);
        p->SetID(iID);
        return p;
    }
    // Any other object added under the identifier.
    Object* AddObject(uint32 iType, uint32 iID)
    {
        Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(iType, 0);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        p->SetID(iID);
        EXPECT_TRUE(pScene->AddObject(p, false));
        p->Release();
        return p;
    }

    static ObjectShapeAttributes* Shape(const Object* p)
    {
        return static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    }
    static GFXMeshInstance* Instance(const Object* p) { return Shape(p)->GetMeshInstance(); }

    // A current game whose lightmap size option has the value.
    void SetGameLightmapOption(uint32 iValue)
    {
        Game* pGame = nullptr;
        ASSERT_TRUE(QEL_ALLOC(pGame, true, 0));
        pGame->SetOption(SceneLightmapManager::kOptionMaxLightmapSize, iValue, false);
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pGame->Release();
    }

    // The manager reads the section as the scene hands it over.
    bool LoadSection(SceneLightmapManager& o, const std::string& sBytes)
    {
        WriteFile("section.in", Bytes(sBytes.begin(), sBytes.end()));
        File oFile;
        EXPECT_TRUE(oFile.OpenForLoad(Path("section.in").c_str(), true));
        const bool b = o.Load(oFile);
        oFile.Close();
        return b;
    }
    std::string SaveSection(SceneLightmapManager& o)
    {
        File oFile;
        EXPECT_TRUE(oFile.OpenForSave(Path("section.out").c_str(), true));
        EXPECT_TRUE(o.Save(oFile));
        const Buffer& r = oFile.GetStream();
        const std::string s(reinterpret_cast<const char*>(r.GetData()), r.GetSize());
        oFile.Discard();
        return s;
    }

    static std::string PixelsOf(const SceneLightmapManager::Lightmap& o)
    {
        if (!o.pPixels) return std::string();
        return std::string(reinterpret_cast<const char*>(o.pPixels),
                           (size_t)o.iWidth * o.iHeight * SceneLightmapManager::GetBytesPerPixel(o.eFormat));
    }

    Scene* pScene = nullptr;
    SceneLightmapManager* pLightmaps = nullptr;
};

// The same in editor mode, where entries keep their pixels.
class EditorLightmapTest : public LightmapTest
{
protected:
    Kernel::Mode KernelMode() const override { return Kernel::kModeEditor; }
};

} // namespace Lightmaps
} // namespace QelTest
