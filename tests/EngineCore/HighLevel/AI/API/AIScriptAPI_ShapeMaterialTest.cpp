// The shape package on materials and their overrides, called through the
// slots (the exported-only additional colours directly): materials set,
// cleared and compared, override records made lazily up to the subset,
// colour switches by alpha, scalar overrides and their getters, and subset
// numbers past the mesh refused without allocating.
#include "EngineCore/HighLevel/AI/API/ShapeBindingTestSupport.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;
using E = QelTest::Expected;
using MI = GFXMeshInstance;

namespace
{

// The getters hand a colour byte back as the byte times 1/255, so expected values are built with
// the same product. An input of 0.5 is kept as the byte 127 and comes back as 127 * k255, about
// 0.498, not as 0.5.
const float k255 = 1.0f / 255.0f;

class ShapeMaterialBindingTest : public ShapeBindingTest
{
protected:
    // The reference counts in these tests include one beyond those of the instance: a material
    // shown by four subsets counts 5, and 1 again once the subsets let go of it.
    GFXMaterial* NewMaterial(const char* pName)
    {
        return Keep(static_cast<GFXMaterial*>(NewNamed(Resource::kTypeMaterial, pName)));
    }
    // A shape showing a mesh of four subsets.
    Object* NewFourSubsets() { return NewShape(Keep(NewMesh("Four", {3, 3, 3, 3}))); }
    // The tests dereference the result directly, so an override must have made a record for subset
    // i before it is asked for here.
    static const MI::OverriddenParams* Record(const Object* o, uint32 i)
    {
        return Instance(o)->GetOverriddenParams(i);
    }
};

} // namespace

// Setting by mesh, setting by subset, a failed lookup and an empty name run in sequence on one
// instance, so each block depends on the materials the previous one left. Reordering them changes
// the expected names and counts.
TEST_F(ShapeMaterialBindingTest, MaterialsAreSetOnEverySubsetClearedAndComparedByExactName)
{
    GFXMaterial* pRed = NewMaterial("Red");
    GFXMaterial* pBlue = NewMaterial("Blue");
    Object* o = NewFourSubsets();
    GameSupport::GameLog oLog;
    Run([&] {
        const ScriptValue h = H(o);
        Call0(Slot::shape_setMeshMaterial, {h, T("Red")});
        for (uint32 i = 0; i < 4; i++) EXPECT_EQ(pRed, Instance(o)->GetMaterial(i)) << i;
        // One reference is the test's own and four belong to the subsets. A lookup that kept its
        // reference would make this 6.
        EXPECT_EQ(5, pRed->GetRefCount()) << "one reference per subset, the lookup's given back";

        // Subset numbers count from 0, so 2 is the third subset. Subset 1 is read back as well, to
        // show that a neighbour keeps Red.
        Call0(Slot::shape_setMeshSubsetMaterial, {h, N(2), T("Blue")});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialName, {h, N(2)}, 1), {E::S("Blue")});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialName, {h, N(1)}, 1), {E::S("Red")});
        ExpectResults(Call(Slot::shape_compareMeshSubsetMaterial, {h, N(2), T("Blue")}, 1), {E::B(true)});
        // The comparison is case-sensitive: "blue" does not match "Blue".
        ExpectResults(Call(Slot::shape_compareMeshSubsetMaterial, {h, N(2), T("blue")}, 1), {E::B(false)});
        ExpectResults(Call(Slot::shape_compareMeshSubsetMaterial, {h, N(1), T("Blue")}, 1), {E::B(false)});

        // A name that loads nothing changes nothing (the factory says why).
        Call0(Slot::shape_setMeshMaterial, {h, T("Nowhere")});
        // Subset 2 is the telling one here. A failed lookup treated like an empty name would have
        // cleared it, and a partly applied one would have replaced Blue.
        EXPECT_EQ(pBlue, Instance(o)->GetMaterial(2));
        // One message for a mesh of four subsets: the failed load is reported once for the call,
        // not once per subset.
        EXPECT_EQ(1, oLog.CountContaining("Cannot load Resource"));

        // An empty name is a request to clear and not a failed lookup, so the subset ends up with
        // no material.
        Call0(Slot::shape_setMeshSubsetMaterial, {h, N(1), T("")});
        EXPECT_EQ(nullptr, Instance(o)->GetMaterial(1));
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialName, {h, N(1)}, 1), {E::S("")});
        // The name getter answers "" for a subset without material, yet comparing with "" is
        // false. A script therefore cannot use the comparison to find out whether a subset is
        // bare.
        ExpectResults(Call(Slot::shape_compareMeshSubsetMaterial, {h, N(1), T("")}, 1), {E::B(false)});
        Call0(Slot::shape_setMeshMaterial, {h, T("")});
        for (uint32 i = 0; i < 4; i++) EXPECT_EQ(nullptr, Instance(o)->GetMaterial(i)) << i;
    });
    // Red lost its references in three ways: subset 2 was given Blue, subset 1 was cleared alone,
    // and subsets 0 and 3 were cleared with the whole mesh. A count above 1 means one of those
    // paths kept a reference.
    EXPECT_EQ(1, pRed->GetRefCount());
    EXPECT_EQ(1, pBlue->GetRefCount());
}

// Records are stored as an array reaching up to the highest subset overridden so far, which is why
// one override of the last subset creates records for the three before it too.
TEST_F(ShapeMaterialBindingTest, TheFirstOverrideMakesRecordsUpToItsSubsetAndAlphaZeroTurnsItOff)
{
    Object* o = NewFourSubsets();
    Run([&] {
        const ScriptValue h = H(o);
        // Components are clamped to [0, 1] before they are packed.
        Call0(Slot::shape_overrideMeshSubsetMaterialDiffuse, {h, N(3), N(2), N(0.5f), N(-1), N(1)});
        // The assertion leaves the lambda when no record was made, before Record() is dereferenced
        // below.
        ASSERT_TRUE(Instance(o)->GetFlags() & MI::kFlagOverrides);
        // Overriding subset 3 needs indices 0 to 3, hence four records.
        EXPECT_EQ(4u, Instance(o)->GetOverrideCount());
        // Compared for equality and not by bit, so a stray second override flag would fail too.
        EXPECT_EQ(MI::kOverrideDiffuse, Record(o, 3)->iFlags);
        // The inputs 2, 0.5, -1 and 1 clamp to 1, 0.5, 0 and 1. Half of 255 is 127.5, and the
        // fraction is dropped, giving 127.
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialDiffuseOverride, {h, N(3)}, 4),
                      {E::N(1), E::N(127 * k255), E::N(0), E::N(1)});
        for (uint32 i = 0; i < 3; i++)
        {
            // Records made just to reach subset 3 must be inert: no flag is set and the colour
            // reads as zero in all four components.
            EXPECT_EQ(0, Record(o, i)->iFlags) << i;
            ExpectResults(Call(Slot::shape_getMeshSubsetMaterialDiffuseOverride, {h, N((float)i)}, 4),
                          {E::N(0), E::N(0), E::N(0), E::N(0)});
        }

        struct Colour
        {
            // iMesh is the setter for the whole mesh and iGet the getter for one subset, so one
            // mesh call is checked through four subset reads.
            uint32 iMesh, iGet;
            uint16 iFlag;
        };
        const Colour kColours[] = {
            {Slot::shape_overrideMeshMaterialEmissive, Slot::shape_getMeshSubsetMaterialEmissiveOverride,
             MI::kOverrideEmissive},
            {Slot::shape_overrideMeshMaterialAmbient, Slot::shape_getMeshSubsetMaterialAmbientOverride,
             MI::kOverrideAmbient},
            {Slot::shape_overrideMeshMaterialDiffuse, Slot::shape_getMeshSubsetMaterialDiffuseOverride,
             MI::kOverrideDiffuse},
            {Slot::shape_overrideMeshMaterialSpecular, Slot::shape_getMeshSubsetMaterialSpecularOverride,
             MI::kOverrideSpecular},
        };
        for (const Colour& c : kColours)
        {
            // The override is switched on first, so that the alpha 0 call below has a flag to
            // clear.
            Call0(c.iMesh, {h, N(1), N(0), N(0.5f), N(1)});
            for (uint32 i = 0; i < 4; i++) EXPECT_TRUE(Record(o, i)->iFlags & c.iFlag) << i;
            // Alpha 0: the colour is kept, the override is off.
            Call0(c.iMesh, {h, N(0.2f), N(0.4f), N(0.6f), N(0)});
            for (uint32 i = 0; i < 4; i++)
            {
                EXPECT_FALSE(Record(o, i)->iFlags & c.iFlag) << i;
                // 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153, so truncation loses nothing
                // here. The colour outlives the switch-off, and the returned alpha of 0 is what
                // tells a script that the override is off.
                ExpectResults(Call(c.iGet, {h, N((float)i)}, 4),
                              {E::N(51 * k255), E::N(102 * k255), E::N(153 * k255), E::N(0)});
            }
        }
    });
}

// Each setter takes a value and a factor, clamps both to [0, 1] and stores them. For opacity and
// its threshold the factor also decides whether the override flag is set.
TEST_F(ShapeMaterialBindingTest, ScalarOverridesClampTheirValuesAndSwitchByFactor)
{
    Object* o = NewFourSubsets();
    Object* pNoShape = New(0);
    Object* pNoRecords = NewFourSubsets();
    struct Case
    {
        uint32 iSet, iGet;
        float fValue, fFactor;
        // What the getter must answer after clamping and, for shininess, after packing into a
        // byte.
        float fStoredValue, fStoredFactor;
        // Zero means that the case has no flag to look at, and the loop then skips that check.
        uint16 iFlag;
        bool bOn;
    };
    // The order matters, because the cases all write to subset 2 of one object. Opacity goes from
    // off to on, and the threshold from on to off, which shows that a later call can clear the
    // flag. The factor 1e-7 is stored as given but still counts as off, so the switch is not a
    // plain test against zero. Shininess 0.5 comes back as 127/255.
    const Case kCases[] = {
        {Slot::shape_overrideMeshSubsetMaterialOpacity, Slot::shape_getMeshSubsetMaterialOpacityOverride, 0.25f,
         0.0f, 0.25f, 0.0f, MI::kOverrideOpacity, false},
        {Slot::shape_overrideMeshSubsetMaterialOpacity, Slot::shape_getMeshSubsetMaterialOpacityOverride, 3.0f,
         2.0f, 1.0f, 1.0f, MI::kOverrideOpacity, true},
        {Slot::shape_overrideMeshSubsetMaterialOpacityThreshold,
         Slot::shape_getMeshSubsetMaterialOpacityThresholdOverride, 0.5f, 0.5f, 0.5f, 0.5f, MI::kOverrideAlphaRef,
         true},
        {Slot::shape_overrideMeshSubsetMaterialOpacityThreshold,
         Slot::shape_getMeshSubsetMaterialOpacityThresholdOverride, -1.0f, 1e-7f, 0.0f, 1e-7f, MI::kOverrideAlphaRef,
         false},
        {Slot::shape_overrideMeshSubsetMaterialEffectIntensity,
         Slot::shape_getMeshSubsetMaterialEffectIntensityOverride, 2.0f, -3.0f, 1.0f, 0.0f, 0, false},
        {Slot::shape_overrideMeshSubsetMaterialShininess, Slot::shape_getMeshSubsetMaterialShininessOverride, 0.5f,
         2.0f, 127 * k255, 1.0f, 0, false},
    };
    Run([&] {
        const ScriptValue h = H(o);
        for (const Case& c : kCases)
        {
            // Both the slot and the value are traced, since two slots occur twice in the table.
            SCOPED_TRACE(c.iSet);
            SCOPED_TRACE(c.fValue);
            Call0(c.iSet, {h, N(2), N(c.fValue), N(c.fFactor)});
            ExpectResults(Call(c.iGet, {h, N(2)}, 2), {E::N(c.fStoredValue), E::N(c.fStoredFactor)});
            if (c.iFlag)
            {
                EXPECT_EQ(c.bOn, (Record(o, 2)->iFlags & c.iFlag) != 0);
            }
        }
        // Without a record the getters answer their neutral pairs; the
        // shininess getter tells a missing instance from a missing record.
        const ScriptValue x = H(pNoRecords);
        // The neutral opacity is 1 while the neutral threshold below is 0. In both pairs the
        // factor of 0 marks the override as absent.
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialOpacityOverride, {x, N(0)}, 2), {E::N(1), E::N(0)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialOpacityThresholdOverride, {x, N(0)}, 2),
                      {E::N(0), E::N(0)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialEffectIntensityOverride, {x, N(0)}, 2),
                      {E::N(1), E::N(0)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialShininessOverride, {x, N(0)}, 2), {E::N(0), E::N(0)});
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialShininessOverride, {H(pNoShape), N(0)}, 2),
                      {E::N(1), E::N(0)});
        // Past the records made so far.
        ExpectResults(Call(Slot::shape_getMeshSubsetMaterialShininessOverride, {h, N(3)}, 2), {E::N(0), E::N(0)});
    });
}

TEST_F(ShapeMaterialBindingTest, SubsetNumbersPastTheMeshAreRefusedWithoutAllocating)
{
    // The material has to exist, so that a refusal below comes from the subset number and not from
    // a name that cannot be found.
    NewMaterial("Red");
    Object* o = NewFourSubsets();
    // The running call's handle table grows on its first handle.
    Run([&] { H(o); });
    // Taken after the first Run, so that the growth of the handle table is already in the baseline
    // and any later difference comes from the bindings.
    const int iBlocks = Memory::GetAllocCount();
    Run([&] {
        const ScriptValue h = H(o);
        // 4 is the first number past subsets 0 to 3. 65535 is the largest 16-bit number, where
        // adding one for a count would wrap to 0 in 16 bits. 4e9 fits an unsigned 32-bit integer
        // but not a signed one.
        for (float f : {4.0f, 65535.0f, 4e9f})
        {
            SCOPED_TRACE(f);
            Call0(Slot::shape_setMeshSubsetMaterial, {h, N(f), T("Red")});
            Call0(Slot::shape_overrideMeshSubsetMaterialEmissive, {h, N(f), N(1), N(1), N(1), N(1)});
            Call0(Slot::shape_overrideMeshSubsetMaterialOpacity, {h, N(f), N(1), N(1)});
            Call0(Slot::shape_overrideMeshSubsetMaterialShininess, {h, N(f), N(1), N(1)});
            Call0(Slot::shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset, {h, N(f), N(1), N(1)});
            // This function is called directly, so the argument array and its count of 5 are
            // supplied by hand: the object, the subset and three colour components.
            QelX::AIVariable aIn[5] = {h, N(f), N(1), N(1), N(1)};
            QelX_AIScriptAPI_shape_setMeshSubsetAdditionalDiffuse(5, aIn, nullptr);
        }
        EXPECT_EQ(0u, Instance(o)->GetOverrideCount());
        // The material array is made lazily too, so a refused setter must leave it at zero entries
        // and not merely without a material.
        EXPECT_EQ(0u, Instance(o)->GetMaterialCount());
        EXPECT_FALSE(Instance(o)->GetFlags() & MI::kFlagOverrides);
    });
    EXPECT_EQ(iBlocks, Memory::GetAllocCount());
}

// The sum of the material's colour and the added one is written to the override record. The
// material itself is only the starting value.
TEST_F(ShapeMaterialBindingTest, AdditionalColoursAddToTheMaterialsOwnSaturatingWithOpaqueAlpha)
{
    GFXMaterial* pMaterial = NewMaterial("Tinted");
    pMaterial->cDiffuse = GFXColor::FromBytes(200, 10, 10, 128);
    pMaterial->cAmbient = GFXColor::FromBytes(1, 2, 3, 4);
    Object* o = NewFourSubsets();
    // Subsets 0 and 1 get the material while 2 and 3 stay bare, so one mesh call covers both
    // starting colours.
    Instance(o)->SetMaterial(0, pMaterial);
    Instance(o)->SetMaterial(1, pMaterial);
    Run([&] {
        QelX::AIVariable aMesh[4] = {H(o), N(0.5f), N(0), N(0)};
        QelX_AIScriptAPI_shape_setMeshAdditionalDiffuse(4, aMesh, nullptr);
        // 0.5 becomes the byte 127, and 200 + 127 = 327 saturates at 255 where a wrapping byte
        // would give 71. Alpha is 255, not the material's 128.
        EXPECT_EQ(GFXColor::FromBytes(255, 10, 10, 255), Record(o, 0)->cDiffuse);
        EXPECT_EQ(GFXColor::FromBytes(255, 10, 10, 255), Record(o, 1)->cDiffuse);
        // No material: black and opaque under the added colour.
        EXPECT_EQ(GFXColor::FromBytes(127, 0, 0, 255), Record(o, 2)->cDiffuse);
        EXPECT_TRUE(Record(o, 3)->iFlags & MI::kOverrideDiffuse);

        QelX::AIVariable aSubset[5] = {H(o), N(1), N(2), N(-1), N(0.2f)};
        QelX_AIScriptAPI_shape_setMeshSubsetAdditionalAmbient(5, aSubset, nullptr);
        // The inputs 2, -1 and 0.2 become 255, 0 and 51. Added to the material's 1, 2 and 3 they
        // give 255 after saturation, 2 and 54.
        EXPECT_EQ(GFXColor::FromBytes(255, 2, 54, 255), Record(o, 1)->cAmbient);
        // Subset 0 has a record from the diffuse call, but its ambient colour is still untouched:
        // the subset call wrote to subset 1 and the mesh call to diffuse.
        EXPECT_EQ(GFXColor(0u), Record(o, 0)->cAmbient);
        QelX_AIScriptAPI_shape_setMeshSubsetAdditionalEmissive(5, aSubset, nullptr);
        EXPECT_EQ(GFXColor::FromBytes(255, 0, 51, 255), Record(o, 1)->cEmissive);
    });
}

TEST_F(ShapeMaterialBindingTest, ANameThatFindsAResourceOfAnotherTypeChangesNothing)
{
    // The factory's search walks every type's unnamed resources: a runtime
    // mesh answers to "Temporary resource" whatever the type asked for.
    Object* o = NewFourSubsets();
    Run([&] {
        const ScriptValue h = H(o);
        // The copy argument is true, so the runtime mesh keeps the four subsets and the subset
        // numbers used below stay in range.
        ExpectResults(Call(Slot::shape_createRuntimeMesh, {h, B(true)}, 1), {E::B(true)});
        Call0(Slot::shape_setMeshMaterial, {h, T("Temporary resource")});
        Call0(Slot::shape_setMeshSubsetMaterial, {h, N(0), T("Temporary resource")});
        Call0(Slot::shape_overrideMeshMaterialEffectMap0, {h, T("Temporary resource")});
        for (uint32 i = 0; i < 4; i++) EXPECT_EQ(nullptr, Instance(o)->GetMaterial(i)) << i;
        // The effect map goes through the same lookup but asks for a texture. Finding a mesh
        // instead must not leave override records behind.
        EXPECT_EQ(0u, Instance(o)->GetOverrideCount());
    });
}

TEST_F(ShapeMaterialBindingTest, NamesThatLeaveTheResourceFoldersAreRefusedWithAWarning)
{
    // Resources the factory has under those very names: only the check keeps
    // the bindings from taking them (or from reading a file outside).
    GFXMaterial* pUp = NewMaterial("../Red");
    Keep(static_cast<GFXTexture*>(NewNamed(Resource::kTypeTexture, "/Stripes")));
    Object* o = NewFourSubsets();
    GameSupport::GameLog oLog;
    Run([&] {
        const ScriptValue h = H(o);
        Call0(Slot::shape_setMeshMaterial, {h, T("../Red")});
        Call0(Slot::shape_setMeshSubsetMaterial, {h, N(1), T("../Red")});
        Call0(Slot::shape_overrideMeshMaterialEffectMap0, {h, T("/Stripes")});
        Call0(Slot::shape_overrideMeshSubsetMaterialNormalMap, {h, N(2), T("/Stripes")});
        for (uint32 i = 0; i < 4; i++) EXPECT_EQ(nullptr, Instance(o)->GetMaterial(i)) << i;
        EXPECT_EQ(0u, Instance(o)->GetOverrideCount());
    });
    // Two setters were given each name, and each call warns once. The whole-mesh calls do not
    // repeat the warning for their four subsets.
    EXPECT_EQ(2, oLog.CountContaining("Refused resource name '../Red': it leaves its folder"));
    EXPECT_EQ(2, oLog.CountContaining("Refused resource name '/Stripes': it leaves its folder"));
    // The refused calls took no reference on the material, although it is there under exactly that
    // name.
    EXPECT_EQ(1, pUp->GetRefCount());
}
