// Particle and trail fixtures: test-side writers of the particle-system and
// trail files in the layout of each version, byte by byte, a kernel test that
// loads what they wrote, and a plane terrain for the emitters' scene queries.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace QelTest
{

using Torvane::EngineCore::GFXColor;
using Torvane::EngineCore::GFXParticleSystem;
using Torvane::EngineCore::GFXParticleSystemInstance;
using Torvane::EngineCore::GFXPolygonTrail;
using Torvane::EngineCore::Vector3;
using Torvane::EngineCore::uint16;
using Torvane::EngineCore::Array;
using Torvane::EngineCore::int8;

inline void PutBytes(std::string& s, uint32 v, int n)
{
    for (int i = 0; i < n; i++) s += (char)(v >> (8 * i));
}
inline void PutFloat(std::string& s, float f)
{
    uint32 v;
    memcpy(&v, &f, 4);
    PutBytes(s, v, 4);
}
inline void PutText(std::string& s, const std::string& sText)
{
    PutBytes(s, (uint32)sText.size(), 4);
    s += sText;
}
inline std::string HeaderBytes(uint8 v)
{
    std::string s("\x03\x00\x00\x00NcX", 7);
    s += (char)v;
    return s;
}

// Every field of a particle-system file; what a version lacks is not written.
struct ParticleSystemRecord
{
    uint32 iFlags = 0x1;
    uint8 iEmitterType = 0;
    float aParams[3] = {1.5f, 2.5f, 3.5f};
    uint16 iMaxCount = 40;
    uint8 aBytes[11] = {11, 12, 13, 14, 15, 16, (uint8)-17, 18, (uint8)-19, 20, 21};
    uint32 aColors[4] = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u};
    float aSizes[4] = {0.25f, 0.75f, 1.25f, 1.75f};
    std::string sTexture;
    float fScale = 2.0f;
    uint8 aRotation[3] = {7, 77, 99}; // reserved, speed, random
    uint8 iPriority = 42;
    uint8 iScaleRandom = 43;
    float fSoftness = 4.5f;
};

inline std::string ParticleSystemFileBytes(uint8 v, const ParticleSystemRecord& r)
{
    std::string s = HeaderBytes(v);
    PutBytes(s, r.iFlags, 4);
    s += (char)r.iEmitterType;
    if (v >= 3)
        for (float f : r.aParams) PutFloat(s, f);
    PutBytes(s, r.iMaxCount, 2);
    for (uint8 b : r.aBytes) s += (char)b;
    for (uint32 c : r.aColors) PutBytes(s, c, 4);
    for (float f : r.aSizes) PutFloat(s, f);
    PutText(s, r.sTexture);
    if (v >= 4) PutFloat(s, r.fScale);
    if (v >= 5)
        for (uint8 b : r.aRotation) s += (char)b;
    if (v >= 6) s += (char)r.iPriority;
    if (v >= 7) s += (char)r.iScaleRandom;
    if (v >= 8) PutFloat(s, r.fSoftness);
    return s;
}

struct TrailRecord
{
    uint32 iFlags = 0x3;
    uint16 iMaxCount = 12;
    float fLifeTime = 2.5f;
    uint8 iMiddleTime = 100;
    float fStep = 0.05f;
    uint32 aColors[3] = {0x11223344u, 0x55667788u, 0x99AABBCCu};
    float fEndSpacing = 0.25f;
    std::string sTexture;
};

inline std::string TrailFileBytes(const TrailRecord& r)
{
    std::string s = HeaderBytes(1);
    PutBytes(s, r.iFlags, 4);
    PutBytes(s, r.iMaxCount, 2);
    PutFloat(s, r.fLifeTime);
    s += (char)r.iMiddleTime;
    PutFloat(s, r.fStep);
    for (uint32 c : r.aColors) PutBytes(s, c, 4);
    PutFloat(s, r.fEndSpacing);
    PutText(s, r.sTexture);
    return s;
}

class ParticleKernelTest : public ResourceKernelTest
{
protected:
    void WriteResource(const std::string& sPath, const std::string& sBytes) { oTree.Write("Resources/" + sPath, sBytes); }
    std::string ReadResource(const std::string& sPath) { return oTree.Read("Resources/" + sPath); }

    // A new resource loaded from its file; null when it does not load.
    template <typename T>
    T* LoadNamed(const char* pName)
    {
        T* p = nullptr;
        if (!T::Create(&p)) return nullptr;
        p->SetName(String(pName));
        if (p->Load()) return p;
        p->Release();
        return nullptr;
    }
};

// Scene queries over a plane terrain y = height everywhere (normal up) and
// no colliders; any non-null scene has it.
struct PlaneTerrain
{
    static float& Height()
    {
        static float f = 0.0f;
        return f;
    }
    static bool Has(Torvane::EngineCore::Scene* p) { return p != nullptr; }
    static bool HeightAt(Torvane::EngineCore::Scene*, float, float, float& h, Vector3& n)
    {
        h = Height();
        n = Vector3(0.0f, 1.0f, 0.0f);
        return true;
    }
    static bool None(Torvane::EngineCore::Scene*) { return false; }
    static void Lock(Torvane::EngineCore::Scene*, bool) {}
    static bool NoHit(Torvane::EngineCore::Scene*, const Vector3&, const Vector3&, float, Vector3&) { return false; }

    // Installed for a scope.
    struct Scope
    {
        explicit Scope(float fHeight)
        {
            Height() = fHeight;
            static const Torvane::EngineCore::GFXParticleSceneQueries o = {Has, HeightAt, None, Lock, NoHit};
            GFXParticleSystemInstance::SetSceneQueries(&o);
        }
        ~Scope() { GFXParticleSystemInstance::SetSceneQueries(nullptr); }
    };
};

} // namespace QelTest
