// Material fixtures: a started kernel whose factory makes real materials and
// pixel maps beside its textures, clips and render maps, and a writer of
// material bodies of any version.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace QelTest
{

using Torvane::EngineCore::GFXMaterial;
using Torvane::EngineCore::GFXPixelMap;
using Torvane::EngineCore::GFXRenderMap;
using Torvane::EngineCore::GFXTexture;
using Torvane::EngineCore::GFXTextureClip;
using Torvane::EngineCore::ResourceRef;

// The fields of a material body, written in the layout of any version by
// MaterialFileBytes: what a version lacks is left out, what it stores in
// another form is converted.
struct MaterialBody
{
    // Versions 6 and 7 store it minus 1.
    uint8 iEffectType = 1;
    float aParameters[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    uint32 iFlags = 0x20;
    uint32 iFlags2 = 0x1;
    // Words, red in the top byte; written red, green, blue, alpha.
    uint32 aColors[4] = {0x000000FFu, 0x3F3F3FFFu, 0x7F7F7FFFu, 0x000000FFu};
    // Up to version 11 these two are floats.
    float fShininess = 128.0f / 255.0f;
    float fOpacity = 1.0f;
    uint8 iShininess = 128;
    uint8 iOpacity = 255;
    uint8 iRenderPriority = 127;
    uint8 iDepthOffset = 0;
    uint8 iOpacityThreshold = 0;
    uint8 iSurfaceID = 0;
    uint8 iAddressing = 0;
    uint8 iFiltering = 1;
    std::vector<std::string> aNames;
    // Whole records, as ModifierRecord writes them.
    std::vector<std::string> aModifiers;
    uint32 iFresnel = 0;
};

inline void PutFloat(std::string& s, float f)
{
    uint32 v;
    memcpy(&v, &f, 4);
    PutU32(s, v);
}
inline void PutColor(std::string& s, uint32 iRGBA)
{
    for (int i = 3; i >= 0; i--) s += (char)(iRGBA >> (8 * i));
}

// A modifier record of that version: kind from 9, components from 10, then
// the waves offset U, offset V, scale U, scale V, fifth.
inline std::string ModifierRecord(uint8 v, uint8 iKind, uint8 iComponents, const Torvane::EngineCore::Wave (&aWaves)[5])
{
    std::string s;
    if (v >= 9) s += (char)iKind;
    if (v >= 10) s += (char)iComponents;
    for (const auto& w : aWaves)
    {
        uint8 a[Torvane::EngineCore::Wave::kByteSize];
        w.WriteBytes(a);
        s.append(reinterpret_cast<const char*>(a), sizeof(a));
    }
    return s;
}

// The header and the body in the layout of version v.
inline std::string MaterialFileBytes(uint8 v, const MaterialBody& b)
{
    std::string s("\x03\x00\x00\x00NcX", 7);
    s += (char)v;
    if (v <= 5) PutU32(s, 0xDEADBEEFu);
    else if (v <= 7) s += (char)(b.iEffectType - 1);
    else
    {
        s += (char)b.iEffectType;
        if (v >= 14)
            for (int i = 0; i < 4; i++) PutFloat(s, b.aParameters[i]);
    }
    PutU32(s, b.iFlags);
    if (v >= 20) PutU32(s, b.iFlags2);
    for (uint32 c : b.aColors) PutColor(s, c);
    if (v <= 11)
    {
        PutFloat(s, b.fShininess);
        PutFloat(s, b.fOpacity);
    }
    else
    {
        s += (char)b.iShininess;
        s += (char)b.iOpacity;
    }
    if (v >= 11) s += (char)b.iRenderPriority;
    if (v >= 12) s += (char)b.iDepthOffset;
    if (v >= 15) s += (char)b.iOpacityThreshold;
    if (v >= 17) s += (char)b.iSurfaceID;
    if (v >= 16) PutFloat(s, b.aParameters[4]);
    if (v >= 4)
    {
        s += (char)b.iAddressing;
        s += (char)b.iFiltering;
    }
    for (const std::string& n : b.aNames)
    {
        PutU32(s, (uint32)n.size());
        s += n;
    }
    for (const std::string& m : b.aModifiers) s += m;
    if (v >= 18) PutColor(s, b.iFresnel);
    return s;
}

class MaterialKernelTest : public ResourceKernelTest
{
protected:
    void SetUp() override
    {
        ResourceKernelTest::SetUp();
        using Torvane::EngineCore::ResourceFactoryTestAccess;
        ResourceFactoryTestAccess::SetCreateFunction(*Factory(), Resource::kTypePixelMap, [] {
            GFXPixelMap* p = nullptr;
            return GFXPixelMap::Create(&p) ? static_cast<Resource*>(p) : nullptr;
        });
        ResourceFactoryTestAccess::SetCreateFunction(*Factory(), Resource::kTypeMaterial, [] {
            GFXMaterial* p = nullptr;
            return GFXMaterial::Create(&p) ? static_cast<Resource*>(p) : nullptr;
        });
        oTree.MakeFolder("Resources/Materials");
    }

    // A source the factory holds by name, with the test's reference.
    template <typename T = Resource>
    T* Make(Resource::Type eType, const char* pName)
    {
        return static_cast<T*>(Factory()->CreatePersistantResource(eType, String(pName)));
    }
    GFXMaterial* NewMaterial(const char* pName)
    {
        return Make<GFXMaterial>(Resource::kTypeMaterial, pName);
    }
    void WriteMaterial(const char* pName, uint8 v, const MaterialBody& b)
    {
        oTree.Write(std::string("Resources/Materials/") + pName + ".mat", MaterialFileBytes(v, b));
    }
    // Loads through the factory, as a pack does.
    GFXMaterial* LoadMaterial(const char* pName)
    {
        return static_cast<GFXMaterial*>(Factory()->GetResource(Resource::kTypeMaterial, String(pName)));
    }
};

} // namespace QelTest
