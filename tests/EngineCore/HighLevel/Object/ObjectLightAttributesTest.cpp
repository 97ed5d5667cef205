// Light parts: the range through the scales of the object and its
// ancestors, the box, copies, the light section in every record form and
// what saving clears.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectPartTestSupport.h"

#include <string>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::GameSupport::GameLog;
using QelTest::Parts::ExpectBox;

namespace
{

// Each test makes an object of the light kind, gets its part through Light, and checks values set
// on it, loaded into it or saved from it. LightSection writes the bytes of a section in the layout
// of a given record version, and serves both as input for loading and as the expected result of
// saving. Range and box also depend on transforms, so those tests place and scale the objects as
// well. Saving can change the flags of the light itself, so a test must not expect them to be
// untouched afterwards.
class ObjectLightTest : public QelTest::Parts::PartTest
{
protected:
    static ObjectLightAttributes* Light(const Object* p)
    {
        return Part<ObjectLightAttributes>(p, Object::kTypeLight);
    }
};

// The section's contents in the form of the record version.
std::string LightSection(unsigned iVersion, unsigned iType, unsigned iMask, uint32_t iColor, uint32_t iFlags,
                         const std::string& sParameters = "")
{
    // From version 45 on, type and mask share the four bytes that the type alone had before, so
    // iMask has no effect for older versions. Either way the fixed fields take 12 bytes, and the
    // parameters, if given, add 8.
    std::string s = iVersion >= 45 ? U16(iType) + U16(iMask) : U32(iType);
    return s + U32(iColor) + U32(iFlags) + sParameters;
}

TEST_F(ObjectLightTest, ANewLightHoldsTheDefaults)
{
    const ObjectLightAttributes* o = Light(New(Object::kTypeLight));
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(0, o->GetType());
    EXPECT_EQ(1, o->GetClipMask());
    EXPECT_EQ(0u, o->GetFlags());
    EXPECT_EQ(0xFFFFFFFFu, o->GetColor().iRGBA);
    EXPECT_FLOAT_EQ(1.0f, o->GetBaseRange());
    EXPECT_FLOAT_EQ(1.0f, o->GetStaticParameter0());
    // This and the 1.0 above are also what the version test expects for records that bring no
    // parameters.
    EXPECT_FLOAT_EQ(0.3f, o->GetStaticParameter1());
}

TEST_F(ObjectLightTest, APointLightsRangeFollowsTheScalesOfItsObjectAndAncestors)
{
    // Scaled 2 inside a group scaled 3: range 6 and a box of edge 12 around
    // the light's global position. The group stands at (10, 0, 0) and the
    // light 1 along x inside it, which the group's scale makes 3.
    Object* pGroup = New(Object::kTypeGroup);
    pGroup->GetTransform().SetTranslation(Vector3(10, 0, 0), Transform::kSpaceGlobal);
    pGroup->GetTransform().oScale = Vector3(3, 3, 3);
    Object* p = New(Object::kTypeLight);
    ASSERT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(p, false, ObjectGroupAttributes::kAppend));
    p->GetTransform().SetTranslation(Vector3(1, 0, 0), Transform::kSpaceParent);
    p->GetTransform().oScale = Vector3(2, 2, 2);
    pGroup->Update(true);
    ObjectLightAttributes* o = Light(p);
    o->SetType(GFXLight::kTypePoint);
    // The base range of 1 times the light's 2 times the group's 3.
    EXPECT_FLOAT_EQ(6.0f, o->GetRange());
    Box oBox;
    ASSERT_TRUE(o->ComputeBoundingBox(oBox));
    // The light is at 10 + 3 * 1 = 13 in X, so the box reaches from 13 - 6 = 7 to 13 + 6 = 19; in
    // Y and Z it is centred on 0.
    ExpectBox(Vector3(7, -6, -6), Vector3(19, 6, 6), oBox, 1e-5f);

    // The range follows a change of scale without any notice; a scale that
    // is not uniform counts by its mean.
    p->GetTransform().oScale = Vector3(1, 2, 6);
    // The mean of 1, 2 and 6 is 3, and the group's 3 makes it 9. No Update comes in between, so
    // the range is worked out when asked for.
    EXPECT_FLOAT_EQ(9.0f, o->GetRange());
}

TEST_F(ObjectLightTest, OnlyPointLightsHaveABox)
{
    for (unsigned iType : {0u, 2u, 3u})
    {
        Object* p = New(Object::kTypeLight);
        p->GetTransform().SetTranslation(Vector3(5, 5, 5), Transform::kSpaceGlobal);
        Light(p)->SetType((GFXLight::LightType)iType);
        // Starts out filled, so that IsNull afterwards shows the call has emptied it and not
        // merely left it alone.
        Box oBox(Vector3(1, 2, 3), Vector3(4, 5, 6));
        EXPECT_FALSE(Light(p)->ComputeBoundingBox(oBox)) << iType;
        EXPECT_TRUE(oBox.IsNull()) << iType;
        // The object keeps the default box around its position.
        p->Update(true);
        ExpectBox(Vector3(4.5f, 4.5f, 4.5f), Vector3(5.5f, 5.5f, 5.5f), p->GetBoundingBox(), 1e-6f);
    }
}

TEST_F(ObjectLightTest, SavingClearsWhatTheKindOfLightCannotHave)
{
    struct Case
    {
        const char* pWhat;
        uint32 iFlags;
        uint32 iSavedFlags;
        std::string sParameters;
    };
    // 0x01 marks a dynamic light, 0x02 a shadow and 0x20 the static parameters. The first case
    // goes from 0x06 to 0x04, the third from 0x23 to 0x03. Only the second keeps 0x20, and so only
    // its section ends with the two parameters.
    const Case aCases[] = {
        {"a static light casts no shadow", 0x02 | 0x04, 0x04, ""},
        {"a static light keeps its parameters", 0x02 | 0x20, 0x20, F32(0.75f) + F32(0.5f)},
        {"a dynamic light has no static parameters", 0x01 | 0x02 | 0x20, 0x01 | 0x02, ""},
        {"a dynamic light keeps its other flags", 0x01 | 0x04 | 0x1D8, 0x01 | 0x04 | 0x1D8, ""},
    };
    for (const Case& c : aCases)
    {
        ObjectLightAttributes* o = Light(New(Object::kTypeLight));
        o->SetType(GFXLight::kTypeDirectional);
        o->SetClipMask(0x8001);
        o->SetColor(GFXColor(0x11223344u));
        o->SetFlags(c.iFlags);
        // Set in every case, so whether they are written depends on the flags alone.
        o->SetStaticParameters(0.75f, 0.5f);
        EXPECT_EQ(Section(LightSection(49, 2, 0x8001, 0x11223344u, c.iSavedFlags, c.sParameters)),
                  SavedSection(*o))
            << c.pWhat;
        EXPECT_EQ(c.iSavedFlags, o->GetFlags()) << c.pWhat << ": cleared in memory too";
    }
}

TEST_F(ObjectLightTest, EveryRecordVersionLoadsAsItsFormSays)
{
    struct Case
    {
        unsigned iVersion;
        std::string sContents;
        unsigned iType, iMask;
        uint32 iFlags;
        float fFirst, fSecond;
    };
    const std::string sParameters = F32(0.25f) + F32(0.125f);
    // Version 17 turns the flags 0x21 into 0x05: 0x20 is dropped and 0x04 added. Version 23 only
    // drops 0x20. From 44 on the flag stays and the parameters are read; without it, as in the
    // last case, the defaults remain.
    const Case aCases[] = {
        // Always active; no parameters even with their flag.
        {17, LightSection(17, 1, 0, 0x80402010u, 0x20 | 0x01), 1, 1, 0x04 | 0x01, 1.0f, 0.3f},
        // Active as stored; no parameters even with their flag.
        {23, LightSection(23, 2, 0, 0x80402010u, 0x20), 2, 1, 0, 1.0f, 0.3f},
        // The type in four bytes (its high bits dropped), the mask initial.
        {44, LightSection(44, 0xABCD0001u, 0, 0x80402010u, 0x20, sParameters), 1, 1, 0x20, 0.25f, 0.125f},
        {45, LightSection(45, 2, 0x0F0F, 0x80402010u, 0x24, sParameters), 2, 0x0F0F, 0x24, 0.25f, 0.125f},
        {49, LightSection(49, 1, 0x0002, 0x80402010u, 0x01), 1, 2, 0x01, 1.0f, 0.3f},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE("version " + std::to_string(c.iVersion));
        ObjectLightAttributes* o = Light(New(Object::kTypeLight));
        uint32_t iLeft = 0;
        ASSERT_TRUE(LoadSection(*o, c.sContents, (uint8)c.iVersion, &iLeft));
        // The four bytes left are those behind the section: fewer would mean reading past its end,
        // more that part of it was not read.
        EXPECT_EQ(4u, iLeft) << "the section is read to its end";
        EXPECT_EQ(c.iType, (unsigned)o->GetType());
        EXPECT_EQ(c.iMask, o->GetClipMask());
        EXPECT_EQ(0x80402010u, o->GetColor().iRGBA);
        EXPECT_EQ(c.iFlags, o->GetFlags());
        EXPECT_FLOAT_EQ(c.fFirst, o->GetStaticParameter0());
        EXPECT_FLOAT_EQ(c.fSecond, o->GetStaticParameter1());
    }
}

TEST_F(ObjectLightTest, SectionsTooShortFailAndChangeNothing)
{
    const std::string sWhole = LightSection(49, 1, 2, 0x01020304u, 0x20, F32(5) + F32(6));
    // The whole section has 20 bytes. The cuts leave nothing, part of the first four bytes, one
    // byte less than the 12 of the fixed fields, and 19, where only the second parameter is
    // incomplete.
    for (size_t n : {size_t(0), size_t(3), size_t(11), sWhole.size() - 1})
    {
        GameLog oLog;
        ObjectLightAttributes* o = Light(New(Object::kTypeLight));
        EXPECT_FALSE(LoadSection(*o, sWhole.substr(0, n), 49)) << n;
        EXPECT_EQ(1, oLog.Count("E3 The light section ends before its fields")) << n;
        EXPECT_EQ(0, o->GetType()) << n;
        EXPECT_EQ(1, o->GetClipMask()) << n;
        EXPECT_EQ(0u, o->GetFlags()) << n;
        // At 19 bytes the first parameter is there in full, yet it must not be taken over: the
        // length has to be checked before any field is set.
        EXPECT_FLOAT_EQ(1.0f, o->GetStaticParameter0()) << n;
    }
}

TEST_F(ObjectLightTest, CopiesTakeEverythingButTheBaseRange)
{
    Object* pSource = New(Object::kTypeLight);
    // A scale unlike the copy's, so that a range carried over from the source would show.
    pSource->GetTransform().oScale = Vector3(4, 4, 4);
    ObjectLightAttributes* oSource = Light(pSource);
    oSource->SetType(GFXLight::kTypePoint);
    oSource->SetClipMask(0x0040);
    oSource->SetColor(GFXColor(0x10203040u));
    oSource->SetFlags(0x125);
    oSource->SetStaticParameters(7.0f, 8.0f);

    // Has no light part to begin with; Copy has to give it one of its own, not the source's.
    Object* pCopy = New(0);
    pCopy->Copy(*pSource, false);
    const ObjectLightAttributes* o = Light(pCopy);
    ASSERT_NE(nullptr, o);
    EXPECT_NE(oSource, o);
    EXPECT_EQ(GFXLight::kTypePoint, o->GetType());
    EXPECT_EQ(0x0040, o->GetClipMask());
    EXPECT_EQ(0x10203040u, o->GetColor().iRGBA);
    EXPECT_EQ(0x125u, o->GetFlags());
    EXPECT_FLOAT_EQ(7.0f, o->GetStaticParameter0());
    EXPECT_FLOAT_EQ(8.0f, o->GetStaticParameter1());
    EXPECT_FLOAT_EQ(1.0f, o->GetBaseRange());
    // The range is the copy's own: the scale of its object.
    pCopy->GetTransform().oScale = Vector3(0.5f, 0.5f, 0.5f);
    // The base range of 1 times the copy's scale of 0.5. The source's scale of 4 plays no part.
    EXPECT_FLOAT_EQ(0.5f, o->GetRange());

    // A source without a light part changes nothing.
    EXPECT_TRUE(Light(pCopy)->Copy(New(0)));
    EXPECT_EQ(0x125u, o->GetFlags());
}

TEST_F(ObjectLightTest, RecordsCarryTheSection)
{
    RecordBytes r;
    r.iType = Object::kTypeLight;
    // The flags 0x24 are those of a static light with parameters and no shadow, so saving has
    // nothing to clear and the bytes can come back the same.
    r.aSections = {LightSection(49, 1, 3, 0xFF8000FFu, 0x24, F32(2) + F32(3))};
    Object* p = New(0);
    ASSERT_TRUE(oFiles.Load(*p, r.Bytes()));
    ASSERT_NE(nullptr, Light(p));
    EXPECT_EQ(0xFF8000FFu, Light(p)->GetColor().iRGBA);
    EXPECT_EQ(r.Bytes(), oFiles.Save(*p));
}

} // namespace
