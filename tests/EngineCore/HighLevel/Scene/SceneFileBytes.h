// A test-side writer of scene files of any version, byte by byte, with the
// entries and fields each version holds. Every value differs from what a new
// or cleared scene holds, so that a test sees which ones were read.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"

#include <string>
#include <utility>
#include <vector>

namespace QelTest
{
namespace SceneFiles
{

using Records::F32;
using Records::Section;
using Records::Str;
using Records::U16;
using Records::U32;
using Records::U8;

// The ocean entry: its fields in file order, with those that later versions
// add (reflector offset above 32, depth attenuation above 35, flags above
// 39). The ocean is absent and the foam map unnamed unless a test says so.
struct OceanBytes
{
    unsigned iPresent = 0;
    // Centre x, mean height, centre z.
    float aCenter[3] = {1.5f, -2.0f, 3.5f};
    unsigned iGridSize = 16;
    float fCellSize = 0.5f;
    float fAmplitude = 3.0f;
    float fPatchLength = 8.0f;
    float fFrequency = 0.4f;
    float aWind[2] = {3.0f, -4.0f};
    uint32_t iReflectionColor = 0x11223344;
    uint32_t iFogColor = 0x55667788;
    // Fog density, reflection and refraction noise scales, surface colour
    // max distance, normal and foam map tilings, fresnel power and bias.
    float aValues[8] = {0.2f, 0.3f, 0.4f, 500.0f, 0.6f, 0.7f, 4.0f, 0.2f};
    std::string sFoamMap;
    float fReflectorOffset = 1.25f;
    float fDepthAttenuation = 6.0f;
    unsigned iFlags = 1;

    std::string Bytes(unsigned v) const
    {
        std::string s = U8(iPresent) + F32(aCenter[0]) + F32(aCenter[1]) + F32(aCenter[2]) + U16(iGridSize) +
                        F32(fCellSize) + F32(fAmplitude) + F32(fPatchLength) + F32(fFrequency) + F32(aWind[0]) +
                        F32(aWind[1]) + U32(iReflectionColor) + U32(iFogColor);
        for (float f : aValues) s += F32(f);
        s += Str(sFoamMap);
        if (v > 32) s += F32(fReflectorOffset);
        if (v > 35) s += F32(fDepthAttenuation);
        if (v > 39) s += U16(iFlags);
        return s;
    }
};

struct SceneBytes
{
    std::string sMagic = "NcX";
    unsigned v = 40;
    std::vector<std::pair<unsigned, std::string>> aResources;
    OceanBytes oOcean;
    float aVisibility[11] = {0.11f, 0.12f, 0.13f, 0.14f, 0.15f, 0.16f, 0.17f, 0.18f, 0.19f, 500.0f, 600.0f};
    float fFogDensity = 0.25f;
    uint32_t iFogColor = 0x10203040;
    unsigned iFogFlags = 0x06;
    float fHeightFogLevel = 2.0f;
    float fHeightFogFactor = 0.5f;
    float fDistanceFogStart = 7.0f;
    float aLevels[4] = {0.5f, 1.5f, 1.25f, 0.75f};
    float aSaturation[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    float fContrast = 4.0f;
    // Exposure, threshold, kernel size, colouring, motion blur: the last
    // lies outside its range and is clamped after loading.
    float aBloom[5] = {2.0f, 0.4f, 2.0f, 0.6f, 5.0f};
    float aMonochrome[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    float aSSAO[5] = {0.5f, 0.4f, 0.3f, 0.2f, 0.9f};
    float aDepthOutline[8] = {0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 3.0f, 50.0f, 60.0f};
    uint32_t iAmbient = 0x01020304;
    uint32_t iBackground = 0x050607FF;
    std::string sBackgroundTexture;
    float aBackgroundUV[4] = {0.25f, 0.5f, 2.0f, 4.0f};
    uint32_t iSkyBox = 0x0A0B0C0D;
    // In file order: -X, -Y, -Z, +X, +Y, +Z.
    std::string aSkyBoxTextures[6];
    uint32_t iShadow = 0x11111111;
    unsigned iShadowByte = 1;
    // Object records, each stored as one section; files before version 7
    // keep them in the plain objects' list.
    std::vector<std::string> aObjects;
    // Overrides the count of objects when not negative.
    int64_t iObjectCount = -1;
    uint32_t iActiveCamera = 0xFFFFFFFF;
    std::vector<std::pair<std::string, uint32_t>> aTags;
    // The navigation section's content.
    std::string sNavigation;
    // The sound section's content.
    std::string sSound;
    // The lightmap section's content.
    std::string sLightmaps;
    // The sector section's content.
    std::string sSectors;
    std::string sEdition;

    std::string Floats(const float* p, unsigned n) const
    {
        std::string s;
        for (unsigned i = 0; i < n; i++) s += F32(p[i]);
        return s;
    }
    std::string ObjectList(bool bWithObjects) const
    {
        std::string s = U32(!bWithObjects       ? 0
                            : iObjectCount >= 0 ? (uint32_t)iObjectCount
                                                : (uint32_t)aObjects.size());
        if (bWithObjects)
            for (const std::string& o : aObjects) s += Section(o);
        return s;
    }
    std::string Bytes() const
    {
        std::string s = Str(sMagic) + U8(v);
        if (v > 23)
        {
            std::string r = U32((uint32_t)aResources.size());
            for (const auto& o : aResources) r += U8(o.first) + Str(o.second);
            s += Section(r);
        }
        if (v > 9)
            s += Section(Floats(aVisibility, 2) + (v > 13 ? Floats(aVisibility + 2, 2) : "") +
                         (v > 25 ? Floats(aVisibility + 4, 4) : "") +
                         (v > 26 ? Floats(aVisibility + 8, 1) : "") +
                         (v > 27 ? Floats(aVisibility + 9, 2) : ""));
        s +=
            Section(F32(fFogDensity) + U32(iFogColor) + (v > 20 ? U8(iFogFlags) + F32(fHeightFogLevel) : "") +
                    (v > 37 ? F32(fHeightFogFactor) + F32(fDistanceFogStart) : ""));
        if (v > 12)
        {
            if (v > 16) s += Section(Floats(aLevels, 4)) + Section(Floats(aSaturation, 4));
            if (v > 31) s += Section(F32(fContrast) + F32(1.0f) + F32(1.0f));
            s += Section(Floats(aBloom, v > 24 ? 5 : v > 14 ? 4 : 3));
            if (v > 19) s += Section(Floats(aMonochrome, 4));
            if (v > 28) s += Section(Floats(aSSAO, 5)) + Section(Floats(aDepthOutline, v > 36 ? 8 : 5));
        }
        if (v >= 2)
        {
            s += Section(U32(iAmbient));
            if (v > 2)
                s += Section(U32(iBackground) + (v > 10 ? Str(sBackgroundTexture) : "") +
                             (v > 22 ? Floats(aBackgroundUV, 4) : ""));
            if (v > 18)
            {
                std::string t = U32(iSkyBox);
                for (const std::string& n : aSkyBoxTextures) t += Str(n);
                s += Section(t);
            }
            if (v > 30) s += Section(oOcean.Bytes(v));
        }
        if (v >= 4) s += Section(U32(iShadow) + (v > 33 ? U8(iShadowByte) : ""));
        if (v >= 7)
            s += ObjectList(true);
        else
            for (int k = 0; k < 7; k++) s += ObjectList(k == 1);
        if (v >= 6) s += U32(iActiveCamera);
        if (v > 11)
        {
            std::string t = U32((uint32_t)aTags.size());
            for (const auto& o : aTags) t += Str(o.first) + U32(o.second);
            s += Section(t);
        }
        if (v >= 8)
        {
            s += Section(sNavigation);
            if (v > 8) s += Section(sSound);
            if (v > 15) s += Section(sLightmaps);
            if (v > 17) s += Section("");
            if (v > 21) s += Section(sSectors);
        }
        return s + Section(sEdition);
    }
};

// A plain object record of that identifier, or a camera's (a record of a
// version whose camera part holds nothing).
inline std::string PlainObject(uint32_t iID)
{
    Records::RecordBytes o;
    o.iID = iID;
    return o.Bytes();
}
inline std::string CameraObject(uint32_t iID)
{
    Records::RecordBytes o;
    o.iVersion = 18;
    o.iType = 0x001;
    o.iID = iID;
    o.aSections = {""};
    return o.Bytes();
}

} // namespace SceneFiles
} // namespace QelTest
