// Particle-system files of every version written by the fixture writer, the
// version-8 round trip through the engine's Save, the quantising setters,
// texture references and files that cannot be trusted.
#include "ParticleTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <string>

using namespace QelTest;
using Torvane::EngineCore::GFXTexture;
using Torvane::EngineCore::ResourceRef;

namespace
{

// Writes particle-system files into the resource tree, loads them through the engine and compares
// fields, bytes and reference counts. A test fills a ParticleSystemRecord, turns it into the bytes
// of a given version and stores them under Particles/, where a system given the same name finds
// them on Load. Save goes the opposite way and is compared with the bytes written first. The
// setters are checked on a system that never touches a file. Each test releases the systems and
// textures it made.
class ParticleSystemTest : public ParticleKernelTest
{
protected:
    // Values no file below writes, to see which fields a version leaves.
    static void SetPriorValues(GFXParticleSystem& s)
    {
        s.aEmitterParams[0] = 91.0f;
        s.aEmitterParams[1] = 92.0f;
        s.aEmitterParams[2] = 93.0f;
        s.fScale = 9.0f;
        s.iReserved = 1;
        s.iRotationSpeed = 2;
        s.iRotationSpeedRandom = 3;
        s.iPriority = 4;
        s.iScaleRandom = 5;
        s.fSoftness = 6.0f;
    }

    // The caller owns the reference that comes with the new texture and must release it.
    // References taken by particle systems are counted on top of it.
    GFXTexture* MakeTexture(const char* pName)
    {
        Resource* p = Factory()->CreatePersistantResource(Resource::kTypeTexture, String(pName));
        return static_cast<GFXTexture*>(p);
    }
};

TEST_F(ParticleSystemTest, EveryVersionReadsItsFieldsAndLeavesTheOthers)
{
    struct Case
    {
        uint8 v;
        uint8 iEmitterType;
        // Emitter parameters expected after loading.
        float p0, p1, p2;
    };
    // Before version 3 the result depends on the emitter type: type 0 leaves all three prior
    // values, type 1 sets only the first, types 2 to 4 set the first two. The third then stays 93.
    // From version 3 on, all three come from the file whatever the version.
    const Case aCases[] = {
        {1, 3, -1.5707964f, 7.0f, 93.0f}, {2, 3, -1.5707964f, 7.0f, 93.0f}, {2, 1, 0.3926991f, 92.0f, 93.0f},
        {2, 2, -1.5707964f, 50.0f, 93.0f}, {2, 4, -1.0f, 10.0f, 93.0f},    {2, 0, 91.0f, 92.0f, 93.0f},
        {3, 3, 1.5f, 2.5f, 3.5f},          {4, 3, 1.5f, 2.5f, 3.5f},       {5, 3, 1.5f, 2.5f, 3.5f},
        {6, 3, 1.5f, 2.5f, 3.5f},          {7, 3, 1.5f, 2.5f, 3.5f},       {8, 3, 1.5f, 2.5f, 3.5f},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "version " << (int)c.v << " type " << (int)c.iEmitterType);
        ParticleSystemRecord r;
        r.iEmitterType = c.iEmitterType;
        WriteResource("Particles/Smoke.par", ParticleSystemFileBytes(c.v, r));
        GFXParticleSystem* p = nullptr;
        ASSERT_TRUE(GFXParticleSystem::Create(&p));
        p->SetName(String("Smoke"));
        // Has to come before Load, since the checks below tell a field that was read from one that
        // was skipped only by these values.
        SetPriorValues(*p);
        ASSERT_TRUE(p->Load()) << oLog.Problems();
        const uint8 v = c.v;
        // Version 1 knew no auto-start flag: its systems always started.
        EXPECT_EQ(p->iSystemFlags, v < 2 ? 0x5u : 0x1u);
        EXPECT_EQ(p->iEmitterType, c.iEmitterType);
        EXPECT_FLOAT_EQ(p->aEmitterParams[0], c.p0);
        EXPECT_FLOAT_EQ(p->aEmitterParams[1], c.p1);
        EXPECT_FLOAT_EQ(p->aEmitterParams[2], c.p2);
        EXPECT_EQ(p->iMaxCount, 40);
        EXPECT_EQ(p->iInitiallyAlive, 11);
        EXPECT_EQ(p->iGenerationRate, 12);
        EXPECT_EQ(p->iInitialSpeed, 13);
        EXPECT_EQ(p->iInitialSpeedRandom, 14);
        EXPECT_EQ(p->iLifeTime, 15);
        EXPECT_EQ(p->iLifeTimeRandom, 16);
        EXPECT_EQ(p->iGravity, -17);
        EXPECT_EQ(p->iGravityRandom, 18);
        EXPECT_EQ(p->iFriction, -19);
        EXPECT_EQ(p->iTime1, 20);
        EXPECT_EQ(p->iTime2, 21);
        // The file holds the colour word's bytes in memory order.
        EXPECT_EQ(p->aColors[0].iRGBA, 0x01020304u);
        EXPECT_EQ(p->aColors[3].iRGBA, 0x0D0E0F10u);
        EXPECT_EQ(p->aSizes[2], 1.25f);
        // A field the version lacks keeps what the object held; Load does not reset it to a
        // default. A version 5 file, for example, sets the scale to 2 and the rotation to 77 and
        // 99, but leaves the priority at 4, the random scale at 5 and the softness at 6.
        EXPECT_EQ(p->fScale, v >= 4 ? 2.0f : 9.0f);
        EXPECT_EQ(p->iReserved, v >= 5 ? 7 : 1);
        EXPECT_EQ(p->iRotationSpeed, v >= 5 ? 77 : 2);
        EXPECT_EQ(p->iRotationSpeedRandom, v >= 5 ? 99 : 3);
        EXPECT_EQ(p->iPriority, v >= 6 ? 42 : 4);
        EXPECT_EQ(p->iScaleRandom, v >= 7 ? 43 : 5);
        EXPECT_EQ(p->fSoftness, v >= 8 ? 4.5f : 6.0f);
        EXPECT_EQ(p->GetParticleTexture(), nullptr);
        // Filling the fields from a file does not count as a change to the resource.
        EXPECT_FALSE(p->HasBeenModified());
        p->Release();
    }
}

TEST_F(ParticleSystemTest, VersionEightSavesTheBytesItWasLoadedFrom)
{
    // The test writes no file for this texture, so it must stay alive in memory for the second
    // pass to find it by name. Inside the loop the same identifier means the name string; after
    // the loop it is the texture again.
    GFXTexture* pTexture = MakeTexture("FX/Spark");
    ASSERT_NE(pTexture, nullptr);
    for (const char* pTexture : {"", "FX/Spark"})
    {
        SCOPED_TRACE(pTexture);
        ParticleSystemRecord r;
        // Sets bits 0 to 6, 8 and 9, so a flag dropped by Load or Save would show in the byte
        // comparison.
        r.iFlags = 0x37Fu;
        r.iEmitterType = 5;
        r.sTexture = pTexture;
        const std::string sBytes = ParticleSystemFileBytes(8, r);
        WriteResource("Particles/Trip.par", sBytes);
        GFXParticleSystem* p = LoadNamed<GFXParticleSystem>("Trip");
        ASSERT_NE(p, nullptr) << oLog.Problems();
        EXPECT_EQ(p->GetParticleTexture() != nullptr, *pTexture != 0);
        // The file is emptied between Load and Save. Otherwise the old bytes would still be there
        // and the comparison would pass even if Save wrote nothing.
        WriteResource("Particles/Trip.par", "");
        ASSERT_TRUE(p->Save());
        EXPECT_EQ(ReadResource("Particles/Trip.par"), sBytes);
        p->Release();
    }
    // The system's references are its own: the texture survives them.
    EXPECT_EQ(pTexture->GetRefCount(), 1);
    pTexture->Release();
}

TEST_F(ParticleSystemTest, TexturesAreReferencedByTheirSavedName)
{
    GFXTexture* pImported = MakeTexture("@@ImPOrT@@Glow");
    GFXParticleSystem* p = nullptr;
    ASSERT_TRUE(GFXParticleSystem::Create(&p));
    p->SetName(String("Glow"));
    p->SetParticleTexture(pImported);
    // Setting the same texture again must not add a reference: one belongs to the test and one to
    // the system, which makes 2.
    p->SetParticleTexture(pImported);
    EXPECT_EQ(pImported->GetRefCount(), 2);
    WriteResource("Particles/Glow.par", "");
    ASSERT_TRUE(p->Save());
    const std::string sSaved = ReadResource("Particles/Glow.par");
    // The name is stored as a four-byte length, lowest byte first, and then its letters, without
    // the import prefix. The explicit size 8 is needed because the literal contains zero bytes, at
    // which the string would otherwise end.
    EXPECT_NE(sSaved.find(std::string("\x04\x00\x00\x00Glow", 8)), std::string::npos);
    EXPECT_EQ(sSaved.find("@@ImPOrT@@"), std::string::npos);

    // Listed once, only for the texture and all-types filters, and under the
    // modified-only flag only while the texture says it changed.
    Array<ResourceRef> a;
    EXPECT_TRUE(p->SearchReferencedResources(Resource::kTypeAll, a, false, false));
    // False here does not mean that nothing matched: the texture is already in the list from the
    // call before, and a search reports only what it adds.
    EXPECT_FALSE(p->SearchReferencedResources(Resource::kTypeTexture, a, false, false));
    ASSERT_EQ(a.GetCount(), 1u);
    EXPECT_EQ(a[0].eType, Resource::kTypeTexture);
    EXPECT_STREQ(a[0].sName.GetBuffer(), "@@ImPOrT@@Glow");
    // A fresh list, so that a false result below comes from the filter or the modified-only flag
    // and not from an entry already present.
    Array<ResourceRef> b;
    EXPECT_FALSE(p->SearchReferencedResources(Resource::kTypeMesh, b, false, false));
    EXPECT_FALSE(p->SearchReferencedResources(Resource::kTypeTexture, b, true, false));
    pImported->AddFlags(Resource::kFlagModified);
    EXPECT_TRUE(p->SearchReferencedResources(Resource::kTypeTexture, b, true, false));

    // A name that cannot be had leaves the system without texture; loading
    // still succeeds.
    ParticleSystemRecord r;
    r.sTexture = "Missing";
    WriteResource("Particles/Glow.par", ParticleSystemFileBytes(8, r));
    // Loading into a system that already has a texture replaces it. The old one is let go even
    // though the new name leads to nothing, which brings its count back to 1.
    ASSERT_TRUE(p->Load());
    EXPECT_EQ(p->GetParticleTexture(), nullptr);
    EXPECT_EQ(pImported->GetRefCount(), 1);
    p->Release();
    pImported->Release();
}

TEST_F(ParticleSystemTest, SettersQuantiseTheirArguments)
{
    GFXParticleSystem* p = nullptr;
    ASSERT_TRUE(GFXParticleSystem::Create(&p));
    struct ShareCase
    {
        void (GFXParticleSystem::*pSet)(float);
        // The field the setter must write. Setter and field are paired by hand, so a new row has
        // to name both correctly.
        uint8 GFXParticleSystem::*pField;
    };
    const ShareCase aShares[] = {
        {&GFXParticleSystem::SetParticleInitialyAlive, &GFXParticleSystem::iInitiallyAlive},
        {&GFXParticleSystem::SetParticleGenerationRate, &GFXParticleSystem::iGenerationRate},
        {&GFXParticleSystem::SetParticleInitialSpeed, &GFXParticleSystem::iInitialSpeed},
        {&GFXParticleSystem::SetParticleInitialSpeedRandom, &GFXParticleSystem::iInitialSpeedRandom},
        {&GFXParticleSystem::SetParticleLifeTime, &GFXParticleSystem::iLifeTime},
        {&GFXParticleSystem::SetParticleLifeTimeRandom, &GFXParticleSystem::iLifeTimeRandom},
        {&GFXParticleSystem::SetParticleGravityRandom, &GFXParticleSystem::iGravityRandom},
        {&GFXParticleSystem::SetParticleRotationSpeed, &GFXParticleSystem::iRotationSpeed},
        {&GFXParticleSystem::SetParticleRotationSpeedRandom, &GFXParticleSystem::iRotationSpeedRandom},
        {&GFXParticleSystem::SetParticleTime1, &GFXParticleSystem::iTime1},
        {&GFXParticleSystem::SetParticleTime2, &GFXParticleSystem::iTime2},
        {&GFXParticleSystem::SetParticleScaleRandom, &GFXParticleSystem::iScaleRandom},
    };
    // Values are clamped to 0..1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and so
    // 127, 0.1 gives 25.5 and so 25. The 0 between the two values of 255 makes sure that a setter
    // which does nothing is noticed.
    const std::pair<float, uint8> aShareValues[] = {{0.5f, 127}, {2.0f, 255}, {-1.0f, 0}, {1.0f, 255}, {0.1f, 25}};
    for (const ShareCase& c : aShares)
    {
        for (const auto& v : aShareValues)
        {
            (p->*c.pSet)(v.first);
            EXPECT_EQ(p->*c.pField, v.second) << v.first;
        }
    }
    // Signed shares are clamped to -1..1 and multiplied by 127, so 0.5 becomes 63 and the lowest
    // value is -127, never -128.
    const std::pair<float, int8> aSigned[] = {{-1.0f, -127}, {-3.0f, -127}, {0.5f, 63}, {2.0f, 127}};
    for (const auto& v : aSigned)
    {
        p->SetParticleGravity(v.first);
        p->SetParticleFriction(v.first);
        EXPECT_EQ(p->iGravity, v.second) << v.first;
        EXPECT_EQ(p->iFriction, v.second) << v.first;
    }
    // The scale is held between 1 and 32 and the softness between 0 and 32; each is tried once
    // below and once above its range.
    p->SetParticleScale(0.5f);
    EXPECT_EQ(p->fScale, 1.0f);
    p->SetParticleScale(40.0f);
    EXPECT_EQ(p->fScale, 32.0f);
    p->SetParticleSoftness(-1.0f);
    EXPECT_EQ(p->fSoftness, 0.0f);
    p->SetParticleSoftness(40.0f);
    EXPECT_EQ(p->fSoftness, 32.0f);
    p->SetSystemUseSynchronousUpdate(true);
    p->SetSystemUseAutoStart(false);
    // A new system starts with only the auto-start bit, 0x4. Clearing it and setting the
    // synchronous bit leaves 0x100 alone.
    EXPECT_EQ(p->iSystemFlags, 0x100u);
    p->Release();
}

TEST_F(ParticleSystemTest, DamagedFilesFailAndChangeNothing)
{
    ParticleSystemRecord r;
    // No such texture exists, but a missing texture does not make Load fail, so each failure below
    // comes from the damage to the bytes.
    r.sTexture = "Spark";
    const std::string sGood = ParticleSystemFileBytes(8, r);
    // In turn: the last byte missing, a cut after 20 bytes, a full-length file whose tag is wrong,
    // and a cut inside the tag. The first is the hardest, because nearly all fields can be read
    // before the end is missed.
    const std::string aBad[] = {
        sGood.substr(0, sGood.size() - 1),
        sGood.substr(0, 20),
        std::string("\x03\x00\x00\x00NcQ\x08", 8) + sGood.substr(8),
        sGood.substr(0, 6),
    };
    for (const std::string& s : aBad)
    {
        WriteResource("Particles/Bad.par", s);
        GFXParticleSystem* p = nullptr;
        ASSERT_TRUE(GFXParticleSystem::Create(&p));
        p->SetName(String("Bad"));
        EXPECT_FALSE(p->Load()) << s.size();
        // These are the values of a newly created system; the intact file would have given a
        // maximum count of 40. A Load that stored fields while reading would leave some of the
        // file's values behind.
        EXPECT_EQ(p->iMaxCount, 128);
        EXPECT_EQ(p->iSystemFlags, 0x4u);
        EXPECT_EQ(p->aColors[0], GFXColor::FromBytes(255, 255, 34, 255));
        p->Release();
    }
}

} // namespace
