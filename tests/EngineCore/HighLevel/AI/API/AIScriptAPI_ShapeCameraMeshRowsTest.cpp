// Every row of the shape, camera and mesh packages, walked from the native
// API table: handles that do not resolve (nil, a number, 0, past the table,
// from an earlier call, of another kind) and objects without the part give
// the row's failure results, the row's count of them, and nothing past it.
#include "EngineCore/HighLevel/AI/API/ShapeBindingTestSupport.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{

// Walks the shape, camera and mesh rows of the native API table and compares what each answers
// with a hand-written table of failure results. ParseFailure turns that table's text into expected
// values, and Expect makes one call and does all the checks. The first test varies the handle
// while the objects stay valid; the second passes valid handles to objects that lack the part a
// row needs. Both call Expect from inside Run. A new row with results needs an entry in kFailures,
// while a row without results needs none.
typedef int (*Binding)(int, const QelX::AIVariable*, QelX::AIVariable*);

struct Row
{
    std::string sPackage;
    std::string sFunction;
    // Has a meaning just where bSlotted is true; exported rows carry a 0 here that must not be
    // called as slot 0.
    uint32 iSlot;
    bool bSlotted;
    Binding pBinding;
    int iMost;
    int iResults;
};

// Two macros fill the array: slotted rows keep their slot number, exported rows have none and are
// reached through their pointer. Rows of every package listed this way are collected, and Walked
// picks out the three wanted ones.
const Row kRows[] = {
#define QEL_API_FUNCTION(package, function, slot, id, least, most, results, body)                            \
    {#package, #function, slot, true, &QelX_AIScriptAPI_##package##_##function, (int)(most), (int)(results)},
#define QEL_API_EXPORTED(package, function, least, most, results, body)                                      \
    {#package, #function, 0, false, &QelX_AIScriptAPI_##package##_##function, (int)(most), (int)(results)},
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
};

// The failure results of every row that has results, as text: numbers,
// '' for the empty string, false, nil.
const std::map<std::string, const char*> kFailures = {
    {"camera.getFieldOfView", "0"},
    {"camera.getMinViewDistance", "0"},
    {"camera.getMaxViewDistance", "0"},
    {"camera.projectPoint", "0 0 0"},
    {"camera.unprojectPoint", "0 0 0"},
    {"camera.isPointInFrustum", "false"},
    {"camera.isSphereInFrustum", "false"},
    {"camera.getAspectRatioScale", "1"},
    {"camera.getMotionBlurFactor", "0"},
    {"camera.getVelocityBlurFactor", "0"},
    {"camera.getDepthBlurFactor", "0"},
    {"camera.getDepthBlurFocusRangeMin", "0"},
    {"camera.getDepthBlurFocusRangeMax", "0"},
    {"camera.getDistortionFactor", "0"},
    {"camera.getDistortionAmplitude", "0"},
    {"camera.getDistortionFrequency", "0"},
    {"camera.getDistortionTiling", "0"},
    {"camera.getDistortionMapFactor", "0"},
    {"camera.getDistortionMapAmplitude", "0"},
    {"camera.getDistortionMapUVOffset", "0 0"},
    {"camera.getDistortionMapUVScale", "0 0"},
    {"camera.getDistortionMapAddressingMode", "0 0"},
    {"camera.createDistortionMesh", "nil"},
    {"camera.getDistortionMesh", "nil"},
    {"mesh.getSubsetCount", "0"},
    {"mesh.getSubsetVertexCount", "0"},
    {"mesh.getSubsetIndexCount", "0"},
    {"mesh.getSubsetLODCount", "0"},
    {"mesh.addSubset", "false"},
    {"mesh.createSubsetVertexBuffer", "false"},
    {"mesh.createSubsetIndexBuffer", "false"},
    {"mesh.lockSubsetVertexBuffer", "false"},
    {"mesh.lockSubsetIndexBuffer", "false"},
    {"mesh.getSubsetVertexPosition", "nil nil nil"},
    {"mesh.getSubsetVertexNormal", "nil nil nil"},
    {"mesh.getSubsetVertexTexCoord", "nil nil"},
    {"mesh.getSubsetIndexValue", "nil"},
    {"mesh.getResourceHandle", "nil"},
    {"mesh.isSubsetVertexBufferDynamic", "false"},
    {"mesh.isSubsetIndexBufferDynamic", "false"},
    {"shape.getMeshOpacity", "0"},
    {"shape.getMeshSubsetCount", "0"},
    {"shape.getMeshSubsetMaterialName", "''"},
    {"shape.compareMeshSubsetMaterial", "false"},
    {"shape.getMeshSubsetMaterialEmissiveOverride", "0 0 0 0"},
    {"shape.getMeshSubsetMaterialAmbientOverride", "0 0 0 0"},
    {"shape.getMeshSubsetMaterialDiffuseOverride", "0 0 0 0"},
    {"shape.getMeshSubsetMaterialSpecularOverride", "0 0 0 0"},
    {"shape.getMeshSubsetMaterialOpacityOverride", "1 0"},
    {"shape.getMeshSubsetMaterialOpacityThresholdOverride", "0 0"},
    {"shape.getMeshSubsetMaterialEffectIntensityOverride", "1 0"},
    {"shape.getMeshSubsetMaterialShininessOverride", "1 0"},
    {"shape.getMeshSubsetMaterialEffectMap0", "'' 0"},
    {"shape.getMeshSubsetMaterialEffectMap1", "'' 0"},
    {"shape.getMeshSubsetMaterialNormalMap", "'' 0"},
    {"shape.getMeshSubsetMaterialSpecularMap", "'' 0"},
    {"shape.getMeshSubsetMaterialEffectMap0Override", "'' 0"},
    {"shape.getMeshSubsetMaterialEffectMap1Override", "''"},
    {"shape.getMeshSubsetMaterialNormalMapOverride", "''"},
    {"shape.getMeshSubsetMaterialSpecularMapOverride", "''"},
    {"shape.getMeshSubsetMaterialEffectMap0AdditionalUVOffset", "0 0"},
    {"shape.getMeshSubsetMaterialEffectMap1AdditionalUVOffset", "0 0"},
    {"shape.getMeshSubsetMaterialEffectMap0AdditionalUVScale", "1 1"},
    {"shape.getMeshSubsetMaterialEffectMap1AdditionalUVScale", "1 1"},
    {"shape.getMeshSubsetMaterialEffectMap0AdditionalUVRotation", "0 0 0"},
    {"shape.getMeshSubsetMaterialEffectMap1AdditionalUVRotation", "0 0 0"},
    {"shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress", "-1"},
    {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress", "-1"},
    {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", "-1"},
    {"shape.getMesh", "nil"},
    {"shape.getMeshName", "''"},
    {"shape.getMeshTriangleCount", "0"},
    {"shape.getMeshVertexCount", "0"},
    {"shape.getSkeletonName", "''"},
    {"shape.getSkeletonJointCount", "0"},
    {"shape.getSkeletonJointNameAt", "''"},
    {"shape.createRuntimeMesh", "false"},
    {"shape.getSkeletonJointTranslation", "nil nil nil"},
    {"shape.getSkeletonJointRotation", "nil nil nil"},
    {"shape.getSkeletonJointXAxis", "nil nil nil"},
    {"shape.getSkeletonJointYAxis", "nil nil nil"},
    {"shape.getSkeletonJointZAxis", "nil nil nil"},
    {"shape.getSkeletonJointParentJointName", "''"},
    {"shape.addCurve", "false"},
    {"shape.getCurveCount", "0"},
    {"shape.getCurvePointCount", "0"},
    {"shape.getCurvePoint", "0 0 0"},
    {"shape.getCurveStartColor", "0 0 0"},
    {"shape.getCurveEndColor", "0 0 0"},
    {"shape.evaluateCurve", "0 0 0 0 0 0 0"},
    {"shape.getCurveLength", "0"},
    {"shape.getMeshOption", "false"},
    {"shape.getMeshLightMaskBit", "false"},
    {"shape.getMeshProjectorMaskBit", "false"},
};

// Splits the text at white space and makes one expected value per word, so "'' 0" gives an empty
// string and the number 0, and "nil nil nil" gives three nils. A null or empty text gives an empty
// list, which stands for a row with no results.
std::vector<Expected> ParseFailure(const char* p)
{
    std::vector<Expected> a;
    std::istringstream oIn(p ? p : "");
    std::string s;
    // The words are tried first and the rest goes to std::stof, which throws on text that is not a
    // number, so a misspelt entry in the table ends the test with an exception instead of passing.
    while (oIn >> s)
    {
        if (s == "''")
            a.push_back(Expected::S(""));
        else if (s == "false")
            a.push_back(Expected::B(false));
        else if (s == "nil")
            a.push_back(Expected::Nil());
        else
            a.push_back(Expected::N(std::stof(s)));
    }
    return a;
}

// Shared by both tests, so they agree on which rows belong to the walk.
bool Walked(const Row& r)
{
    return r.sPackage == "shape" || r.sPackage == "camera" || r.sPackage == "mesh";
}

// Adds the single check both tests repeat. It needs the row's table entry to have as many words as
// the row has results.
class ShapeCameraMeshRowsTest : public ShapeBindingTest
{
protected:
    // Calls the row with the first input given and number 0 for the rest,
    // and checks its results against the row's failure results.
    void Expect(const Row& r, const ScriptValue& oFirst, const char* pWhat)
    {
        // Names the row and the input in each failure below, as the checks run in a loop over the
        // whole table.
        SCOPED_TRACE(r.sPackage + "." + r.sFunction + " with " + pWhat);
        // The row must take at least one input, because the first element is replaced without a
        // look at iMost. The zeros after it are valid numbers, so the first input alone decides
        // the failure.
        std::vector<ScriptValue> aIn((size_t)r.iMost, N(0));
        aIn[0] = oFirst;
        // Two elements more than the row's results, filled with the marker, show a write past the
        // end.
        std::vector<ScriptValue> aOut((size_t)r.iResults + 2);
        for (ScriptValue& v : aOut) v.SetNumberValue(kUnwrittenResult);
        // Slotted rows are called by number, which also checks that the slot leads to a binding
        // with this row's results; exported rows can be called by pointer alone.
        const int n = r.bSlotted ? QelX::CallNativeAPISlot(r.iSlot, r.iMost, aIn.data(), aOut.data())
                                 : r.pBinding(r.iMost, aIn.data(), aOut.data());
        // Stops here on a wrong count, since n bounds the loops below. The assertion leaves just
        // this function, so the caller goes on with its next input.
        ASSERT_EQ(r.iResults, n);
        for (size_t i = (size_t)n; i < aOut.size(); i++)
            EXPECT_EQ(kUnwrittenResult, aOut[i].fNumber) << "written past the results";
        // A row missing from the table is looked up as empty text. That matches a row with 0
        // results, while one with 3 results fails the size check below as 0 against 3.
        const auto it = kFailures.find(r.sPackage + "." + r.sFunction);
        const std::vector<Expected> aExpected = ParseFailure(it == kFailures.end() ? "" : it->second);
        ASSERT_EQ(aExpected.size(), (size_t)n) << "the table of failures lacks the row";
        for (size_t i = 0; i < aExpected.size(); i++) EXPECT_TRUE(Matches(aExpected[i], aOut[i])) << "result " << i;
    }
};

} // namespace

TEST_F(ShapeCameraMeshRowsTest, UnresolvedHandlesGiveEveryRowItsFailureResults)
{
    // Counted so that a filter that lets too few rows through fails at the end instead of passing
    // with nothing tested.
    size_t iRows = 0;
    ScriptValue oStale;
    Object* pCamera = New(Object::kTypeCamera);
    // A live mesh, needed as the wrong kind of handle for the shape and camera rows.
    GFXMesh* pMesh = Instance(NewShape(Keep(NewMesh("Any", {3}))))->GetMesh();
    // Taken in a Run of its own, which has ended before the next one starts; that makes the handle
    // stale there although the camera still exists.
    Run([&] { oStale = H(pCamera); });
    Run([&] {
        const ScriptValue aBad[] = {ScriptNil(), N(1), ScriptHandle(0), ScriptHandle(0xFFFFFFFFu), ScriptHandle(
                                                                                                     0x7FFF0000u),
                                    oStale};
        // Matched to aBad by index, so both lists must keep the same order and length.
        const char* aWhat[] = {"nil", "a number", "handle 0", "the failure handle", "a handle past the table",
                               "a handle of an earlier call"};
        for (const Row& r : kRows)
        {
            if (!Walked(r)) continue;
            iRows++;
            // Six bad handles here and one of another kind below make seven calls per row.
            for (size_t i = 0; i < sizeof(aBad) / sizeof(aBad[0]); i++) Expect(r, aBad[i], aWhat[i]);
            // A handle of another kind: a camera object for the mesh rows,
            // a mesh for the object rows.
            if (r.sPackage == "mesh")
                Expect(r, H(pCamera), "an object handle");
            else
                Expect(r, H(AIStack::kHandleMesh, pMesh), "a mesh handle");
        }
    });
    // 113 shape, 46 camera and 30 mesh bindings.
    EXPECT_EQ(189u, iRows);
}

TEST_F(ShapeCameraMeshRowsTest, ObjectsWithoutThePartGiveTheFailureResults)
{
    // Three ways to lack the part: no parts at all, a shape part with nothing in it, and a part of
    // another kind.
    Object* pBare = New(0);
    Object* pShapeWithoutInstance = New(Object::kTypeShape);
    Object* pCameraOnly = New(Object::kTypeCamera);
    Run([&] {
        // Mesh rows are left out because their first input is a mesh handle, not an object. The
        // two named functions would succeed here: addCurve answers true on an object without a
        // shape part, where the table says false.
        for (const Row& r : kRows)
        {
            // The two that make the shape part when it is missing.
            if (!Walked(r) || r.sPackage == "mesh" || r.sFunction == "createRuntimeMesh" || r.sFunction == "addCurve")
                continue;
            Expect(r, H(pBare), "an object without parts");
            // Camera rows are done after the bare object. Shape rows are tried on two more, and
            // the last one matters most: its shape part is found, so the row has to notice that
            // the instance or curve behind it is missing.
            if (r.sPackage == "shape")
            {
                Expect(r, H(pCameraOnly), "a camera");
                Expect(r, H(pShapeWithoutInstance), "a shape without instance or curves");
            }
        }
    });
}
