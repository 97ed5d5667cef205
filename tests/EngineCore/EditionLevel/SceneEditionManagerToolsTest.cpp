// The scene editor's tools, played as a host plays them: the kernel in the
// editor's mode, a manager linked to its scene, mouse rays fed in, and the
// answers read back. The tool scale, the handle under the mouse, the axis
// constraints, the four drags (the gravity drop onto shapes and terrain),
// the pick under the mouse with each kind's handle, the display filters and
// the settings the overlay reads.
#include "EngineCore/EditionLevel/SceneEditionToolsTestSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Torvane::EngineCore;
using QelTest::EditionSupport::MouseRay;
using QelTest::EditionSupport::Segment;

namespace
{

typedef SceneEditionManager M;

void ExpectNear(const Vector3& vExpected, const Vector3& v, float fTolerance, const std::string& sWhat = "")
{
    for (int i = 0; i < 3; i++) EXPECT_NEAR(vExpected[i], v[i], fTolerance) << sWhat << " component " << i;
}

class SceneEditionToolsTest : public QelTest::EditionSupport::SceneEditionTest
{
protected:
    // A ray through the point along the unit direction, starting 16 units
    // before it.
    static Ray3 Through(const Vector3& vPoint, const Vector3& vDirection)
    {
        return Segment(vPoint - vDirection * 16.0f, vPoint + vDirection * 16.0f);
    }
    // An orthographic projector looking down -Z, whose frustum is a box:
    // the middle of its edge at the top right, which runs along Z.
    Object* AddBoxProjector(const Vector3& vAt, Vector3& vEdge)
    {
        Object* p = Add(Object::kTypeProjector, vAt);
        ObjectProjectorAttributes* j = static_cast<ObjectProjectorAttributes*>(p->GetAttributes(Object::kTypeProjector));
        j->SetOrthographic(true);
        j->SetOrthoSize(4.0f);
        j->SetClipMin(1.0f);
        j->SetClipMax(5.0f);
        p->Update(true);
        p->UpdateBoundingVolumes();
        const Box& b = p->GetBoundingBox();
        EXPECT_GT(b.oMax.x - b.oMin.x, 1.0f);
        vEdge = Vector3(b.oMax.x, b.oMax.y, (b.oMin.z + b.oMax.z) / 2);
        return p;
    }
    // The object made the only selected one.
    void SelectOnly(Object* p)
    {
        pManager->ClearObjectSelection(true);
        pManager->SelectObject(p, true);
    }
    // The tool mode and option set, the mouse on the ray, the tool scale and
    // axis computed as the host does between drags.
    uint8 AxisUnder(const Ray3& oRay, M::ToolMode eMode, M::ToolOption eOption = M::kToolOptionNone)
    {
        pManager->SetToolMode(eMode);
        pManager->SetToolOption(eOption);
        pManager->SetMouseRay(oRay);
        pManager->ComputeToolAxisOnMouseRay();
        return pManager->GetToolSelectedAxis();
    }
};

//------------------------------------------------------------------------------
// Tool scale and the handle under the mouse
//------------------------------------------------------------------------------
TEST_F(SceneEditionToolsTest, TheToolScaleIsAnEighthOfTheEyeDistanceTimesOneAndAHalfViewScales)
{
    Object* p = Add(0, Vector3(0, 0, -16));
    SelectOnly(p);
    Object* pCamera = AddLookingCamera(Vector3(5, 5, 5), Vector3(0, 0, 0), 1.0f);
    const Ray3 oRay = Segment(Vector3(0, 0, 0), Vector3(0, 0, -100));

    struct Case
    {
        M::ToolMode eMode;
        bool bCamera;
        float fViewScale;
        float fExpected;
    } aCases[] = {
        {M::kToolModeTranslation, false, 1.0f, 2.0f}, {M::kToolModeTranslation, true, 1.0f, 3.0f},
        {M::kToolModeNone, true, 1.0f, 1.5f},         {M::kToolModeNone, false, 1.0f, 1.0f},
        {M::kToolModeScale, true, 2.0f, 6.0f},
    };
    for (const Case& c : aCases)
    {
        Look(pCamera, Vector3(5, 5, 5), Vector3(0, 0, 0), c.fViewScale);
        pScene->SetActiveCamera(c.bCamera ? pCamera : nullptr);
        pManager->SetToolMode(c.eMode);
        pManager->SetMouseRay(oRay);
        pManager->ComputeToolScale();
        EXPECT_NEAR(c.fExpected, pManager->GetToolScale(), 1e-4f) << c.eMode << " " << c.bCamera;
    }

    // Without a selected object a selected road point would be the
    // reference; with neither the scale stays 1 (then times the camera's).
    pManager->ClearObjectSelection(true);
    pScene->SetActiveCamera(nullptr);
    pManager->SetToolMode(M::kToolModeTranslation);
    pManager->ComputeToolScale();
    EXPECT_EQ(1.0f, pManager->GetToolScale());
}

TEST_F(SceneEditionToolsTest, TheHandleUnderTheMouseIsTheFirstHitThatTheConstraintsAllow)
{
    // At 16 units the tool scale is 2: handles of length 2 and radius 0.2,
    // the uniform-scale ball of radius 0.35, all inside the ball of radius 2.
    Object* p = Add(0, Vector3(0, 0, 0));
    SelectOnly(p);
    const Ray3 X = Through(Vector3(1, 0, 0), Vector3(0, 0, -1));
    const Ray3 Y = Through(Vector3(0, 1, 0), Vector3(0, 0, -1));
    const Ray3 Z = Through(Vector3(0, 0, 1), Vector3(-1, 0, 0));
    const Ray3 Centre = Through(Vector3(0, 0.25f, 0), Vector3(0, 0, -1));
    const Ray3 Beside = Through(Vector3(0, 2.5f, 0), Vector3(0, 0, -1));
    const Ray3 Behind = Segment(Vector3(1, 0, 16), Vector3(1, 0, 8));
    const uint16 kAll = ObjectEditionData::kAllToolConstraints, kUniform = kAll | 0x200;

    struct Case
    {
        const char* pWhat;
        Ray3 oRay;
        M::ToolMode eMode;
        M::ToolOption eOption;
        uint16 iMask;
        uint8 iExpected;
    } aCases[] = {
        {"X", X, M::kToolModeTranslation, M::kToolOptionNone, kAll, 1},
        {"Y", Y, M::kToolModeTranslation, M::kToolOptionNone, kAll, 2},
        {"Z", Z, M::kToolModeTranslation, M::kToolOptionNone, kAll, 3},
        {"centre moving", Centre, M::kToolModeTranslation, M::kToolOptionNone, kAll, 2},
        {"gravity Y", Y, M::kToolModeTranslation, M::kToolOptionGravity, kAll, 0},
        {"gravity X", X, M::kToolModeTranslation, M::kToolOptionGravity, kAll, 1},
        {"X forbidden", X, M::kToolModeTranslation, M::kToolOptionNone, kAll & ~0x1, 0},
        {"rotation Z", Z, M::kToolModeRotation, M::kToolOptionNone, kAll, 3},
        {"rotation Z forbidden", Z, M::kToolModeRotation, M::kToolOptionNone, kAll & ~0x20, 0},
        {"scale X", X, M::kToolModeScale, M::kToolOptionNone, kAll, 1},
        {"scale X uniform", X, M::kToolModeScale, M::kToolOptionNone, kUniform, 4},
        {"scale centre", Centre, M::kToolModeScale, M::kToolOptionNone, kAll, 4},
        {"scale uniform, Y forbidden", X, M::kToolModeScale, M::kToolOptionNone, kUniform & ~0x80, 0},
        {"no tool", X, M::kToolModeNone, M::kToolOptionNone, kAll, 0},
        {"beside the ball", Beside, M::kToolModeTranslation, M::kToolOptionNone, kAll, 0},
        {"segment ends before", Behind, M::kToolModeTranslation, M::kToolOptionNone, kAll, 0},
    };
    for (const Case& c : aCases)
    {
        SetMask(p, c.iMask);
        SelectOnly(p);
        EXPECT_EQ(c.iExpected, AxisUnder(c.oRay, c.eMode, c.eOption)) << c.pWhat;
    }

    // The object turned a quarter round Y: the rotation and scale handles
    // follow its axes, the translation ones the world's unless asked.
    SetMask(p, kAll);
    Quaternion q;
    q.SetAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    p->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
    p->Update(true);
    const Vector3 vOwnX = p->GetTransform().GetXAxis(Transform::kSpaceGlobal);
    ASSERT_NEAR(0.0f, vOwnX.x, 1e-5f);
    const Ray3 OwnX = Through(vOwnX, Vector3(0, -1, 0));
    EXPECT_EQ(1, AxisUnder(OwnX, M::kToolModeRotation));
    EXPECT_EQ(3, AxisUnder(OwnX, M::kToolModeTranslation)) << "the world's Z handle lies there";
    pManager->SetTranslationToolAxisMode(M::kTranslationAxesObject);
    EXPECT_EQ(1, AxisUnder(OwnX, M::kToolModeTranslation));
    EXPECT_EQ(3, AxisUnder(OwnX, M::kToolModeTranslation, M::kToolOptionGravity)) << "gravity keeps the world's";
}

TEST_F(SceneEditionToolsTest, WithoutASelectedObjectTheLastSelectedRoadPointCarriesTheMovingHandles)
{
    AddFlatTerrain(0.0f);
    Terrain* t = pScene->GetTerrain();
    uint32 iLayer = 0, iCurve = 0;
    ASSERT_TRUE(t->AddRoadLayer(iLayer));
    ASSERT_TRUE(t->AddRoadLayerCurveAt(iLayer, iCurve));
    ASSERT_TRUE(t->AddRoadLayerCurvePointAt(iLayer, iCurve, Vector3(4, 0, 4)));
    pManager->SetTerrainRoadPointSelected(M::EncodeTerrainRoadPoint(iLayer, iCurve, 0), true);
    const Vector3 P = pManager->GetLastSelectedTerrainRoadPointPosition();
    ASSERT_NEAR(4.0f, P.x, 1e-4f);

    const Ray3 X = Through(P + Vector3(1, 0, 0), Vector3(0, 0, -1));
    EXPECT_EQ(1, AxisUnder(X, M::kToolModeTranslation));
    EXPECT_EQ(0, AxisUnder(X, M::kToolModeScale)) << "only the moving tool acts on road points";
    AxisUnder(X, M::kToolModeTranslation);
    const Ray3 oTo = Segment(X.oOrigin, X.oEnd + Vector3(0.5f, 0, 0));
    const float m = 0.5f * (X.oOrigin - P).GetLength() / X.GetLength();
    ExpectNear(Vector3(m, 0, 0), pManager->ComputeTranslationVector(X, oTo), 1e-4f);

    // A code naming no point of the terrain carries no handles, also none at
    // the origin.
    pManager->SetTerrainRoadPointSelected(M::EncodeTerrainRoadPoint(iLayer, iCurve, 0), false);
    pManager->SetTerrainRoadPointSelected(M::EncodeTerrainRoadPoint(iLayer, iCurve, 5), true);
    EXPECT_EQ(0, AxisUnder(Through(Vector3(1, 0, 0), Vector3(0, 0, -1)), M::kToolModeTranslation));
}

TEST_F(SceneEditionToolsTest, NoAxisIsEnabledForAllThreeAtOnceNorAnyWhileTheToolIsDisabled)
{
    Object* p = Add(0, Vector3(0, 0, 0));
    SelectOnly(p);
    for (M::ToolMode e : {M::kToolModeNone, M::kToolModeTranslation, M::kToolModeRotation, M::kToolModeScale})
    {
        pManager->SetToolMode(e);
        for (uint8 a = 0; a <= 5; a++)
            EXPECT_EQ(e != M::kToolModeNone && a >= 1 && a <= 3, pManager->IsAxisEnabled(a)) << e << " " << (int)a;
        pManager->SetToolDisabled(true);
        for (uint8 a = 1; a <= 3; a++) EXPECT_FALSE(pManager->IsAxisEnabled(a)) << e << " " << (int)a;
        pManager->SetToolDisabled(false);
    }
    pManager->SetToolMode((M::ToolMode)7);
    EXPECT_FALSE(pManager->IsAxisEnabled(1));
}

//------------------------------------------------------------------------------
// Constraints
//------------------------------------------------------------------------------
// The nine constraints as the three tools read them, "TTTRRRSSS" with a dash
// for each forbidden axis.
std::string Allowed(SceneEditionManager* m)
{
    std::string s;
    const char aTools[3] = {'T', 'R', 'S'};
    for (uint32 t = 0; t < 3; t++)
    {
        m->SetToolMode((M::ToolMode)(t + 1));
        for (uint8 a = 1; a <= 3; a++) s += m->IsAxisEnabled(a) ? aTools[t] : '-';
    }
    m->SetToolMode(M::kToolModeNone);
    return s;
}

TEST_F(SceneEditionToolsTest, TheSelectionDecidesWhichOfTheNineAxesTheToolsMayUse)
{
    EXPECT_EQ("TTTRRRSSS", Allowed(pManager)) << "an empty selection forbids nothing";

    // Two objects: one forbids moving along X, the other along Z.
    pManager->SetGroupMode((M::GroupMode)1);
    Object* a = Add(0, Vector3(0, 0, 0));
    Object* b = Add(0, Vector3(3, 0, 0));
    SetMask(a, ObjectEditionData::kAllToolConstraints & ~0x1);
    SetMask(b, ObjectEditionData::kAllToolConstraints & ~0x4);
    pManager->SelectObject(a, true);
    EXPECT_EQ("-TTRRRSSS", Allowed(pManager));
    pManager->SelectObject(b, true);
    EXPECT_EQ("-T-RRRSSS", Allowed(pManager));
    pManager->SelectObject(a, false);
    EXPECT_EQ("TT-RRRSSS", Allowed(pManager)) << "recomputed when the selection shrinks";

    // The main object, selected: scaling only, whatever its mask says.
    pManager->ClearObjectSelection(true);
    Object* pMain = Add(0, Vector3(0, 5, 0));
    SetMask(pMain, 0);
    pManager->SetMainObject(pMain);
    pManager->SelectObject(pMain, true);
    EXPECT_EQ("------SSS", Allowed(pManager));
    pManager->SelectObject(b, true);
    EXPECT_EQ("------SSS", Allowed(pManager)) << "as long as it is selected";
    pManager->SelectObject(pMain, false);
    EXPECT_EQ("TT-RRRSSS", Allowed(pManager));
    pManager->SetMainObject(nullptr);

    // A group selected with its descendants: all nine, though a member
    // forbids some.
    pManager->ClearObjectSelection(true);
    pManager->SetGroupMode(M::kGroupModeWhole);
    Object* pGroup = Add(Object::kTypeGroup, Vector3(0, 0, 5));
    Object* pChild = Objects().CreateObject(0u, 0u);
    SetMask(pChild, 0);
    ASSERT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(pChild, true, (uint32)-1));
    pChild->Release();
    pManager->SelectObject(pGroup, true);
    ASSERT_TRUE(pManager->IsSelectionMatchingPattern(M::kSelectionPatternSingleGroup));
    EXPECT_EQ("TTTRRRSSS", Allowed(pManager));
    // With an outside object too, every member's mask counts.
    pManager->SetGroupMode((M::GroupMode)1);
    pManager->SelectObject(a, true);
    EXPECT_EQ("---------", Allowed(pManager));

    // Narrowing by one object leaves what it allows.
    pManager->ResetToolConstraints(true);
    pManager->UpdateToolConstraints(b);
    pManager->SetToolDisabled(false);
    pManager->SetToolMode(M::kToolModeTranslation);
    EXPECT_FALSE(pManager->IsAxisEnabled(1)) << "the mode change recomputed them";
}

TEST_F(SceneEditionToolsTest, DuringADragOnlyTheSelectedAxisAnswers)
{
    Object* p = Add(0, Vector3(0, 0, 0));
    SelectOnly(p);
    ASSERT_EQ(2, AxisUnder(Through(Vector3(0, 1, 0), Vector3(0, 0, -1)), M::kToolModeTranslation));
    pManager->StartToolUsage();
    EXPECT_TRUE(pManager->IsToolInUse());
    EXPECT_FALSE(pManager->IsAxisEnabled(1));
    EXPECT_TRUE(pManager->IsAxisEnabled(2));
    EXPECT_FALSE(pManager->IsAxisEnabled(3));
    pManager->StopToolUsage();
    EXPECT_TRUE(pManager->IsAxisEnabled(1) && pManager->IsAxisEnabled(3));

    // The uniform-scale handle drags all three.
    ASSERT_EQ(4, AxisUnder(Through(Vector3(0, 0.25f, 0), Vector3(0, 0, -1)), M::kToolModeScale));
    pManager->StartToolUsage();
    for (uint8 a = 1; a <= 3; a++) EXPECT_TRUE(pManager->IsAxisEnabled(a)) << (int)a;
    pManager->StopToolUsage();
}

//------------------------------------------------------------------------------
// Drags
//------------------------------------------------------------------------------
TEST_F(SceneEditionToolsTest, DragsCarryTheRayEndsMovementToTheObject)
{
    Object* p = Add(0, Vector3(0, 0, 0));
    SelectOnly(p);
    // Along X: the eye 10 units from the object, rays 20 long, so the ray
    // end's movement halves at the object.
    const Ray3 oFrom = Segment(Vector3(1, 0, 10), Vector3(1, 0, -10));
    ASSERT_EQ(1, AxisUnder(oFrom, M::kToolModeTranslation));
    const float k = (oFrom.oOrigin - Vector3(0, 0, 0)).GetLength() / 20.0f;
    struct Case
    {
        Vector3 vEndMove;
        Vector3 vExpected;
    } aCases[] = {
        {Vector3(2, 0, 0), Vector3(2 * k, 0, 0)},
        {Vector3(-2, 0, 0), Vector3(-2 * k, 0, 0)},
        // Across the axis the length still counts, with the sign of its X.
        {Vector3(-1, 3, 0), Vector3(-std::sqrt(10.0f) * k, 0, 0)},
        {Vector3(0, 0, 0), Vector3(0, 0, 0)},
    };
    for (const Case& c : aCases)
    {
        const Ray3 oTo = Segment(oFrom.oOrigin, oFrom.oEnd + c.vEndMove);
        ExpectNear(c.vExpected, pManager->ComputeTranslationVector(oFrom, oTo), 1e-4f);
    }

    // The scale drag: 5 units along each ray, 2 apart, against the axis.
    const Ray3 oScaleFrom = Segment(Vector3(0.5f, 0, 10), Vector3(0.5f, 0, 0));
    const Ray3 oScaleTo = Segment(Vector3(-1.5f, 0, 10), Vector3(-1.5f, 0, 0));
    const Ray3 oUniformFrom = Segment(Vector3(0, 0.15f, 10), Vector3(0, 0.15f, 0));
    const Ray3 oUniformTo = Segment(Vector3(-2, 0.15f, 10), Vector3(-2, 0.15f, 0));
    ASSERT_EQ(1, AxisUnder(oScaleFrom, M::kToolModeScale));
    ExpectNear(Vector3(-1, 1, 1), pManager->ComputeScaleVector(oScaleFrom, oScaleTo, Vector3(1, 0, 0)), 1e-5f);
    ExpectNear(Vector3(3, 1, 1), pManager->ComputeScaleVector(oScaleTo, oScaleFrom, Vector3(1, 0, 0)), 1e-5f);
    ASSERT_EQ(4, AxisUnder(oUniformFrom, M::kToolModeScale));
    ExpectNear(Vector3(0.1f, 0.1f, 0.1f), pManager->ComputeScaleVector(oUniformFrom, oUniformTo, Vector3(1, 0, 0)),
               1e-5f);
    ExpectNear(Vector3(3, 3, 3), pManager->ComputeScaleVector(oUniformTo, oUniformFrom, Vector3(1, 0, 0)), 1e-5f);

    // The rotation drag: the span in radians about the local axis, its sign
    // from the side the ray end moves to.
    const Ray3 oTurnFrom = Segment(Vector3(0, 1, 16), Vector3(0, 1, -16));
    ASSERT_EQ(2, AxisUnder(oTurnFrom, M::kToolModeRotation));
    const Ray3 oTurnTo = Segment(oTurnFrom.oOrigin + Vector3(0.5f, 0, 0), oTurnFrom.oEnd + Vector3(0.5f, 0, 0));
    const Quaternion q = pManager->ComputeRotationQuaternion(oTurnFrom, oTurnTo, Vector3(0, 0, 0));
    Quaternion e;
    e.SetAxisAngle(Vector3(0, 1, 0), -0.5f);
    EXPECT_NEAR(e.x, q.x, 1e-5f);
    EXPECT_NEAR(e.y, q.y, 1e-5f);
    EXPECT_NEAR(e.z, q.z, 1e-5f);
    EXPECT_NEAR(e.w, q.w, 1e-5f);
    const Quaternion r = pManager->ComputeRotationQuaternion(oTurnTo, oTurnFrom, Vector3(0, 0, 0));
    EXPECT_NEAR(-e.y, r.y, 1e-5f) << "back the other way";
}

TEST_F(SceneEditionToolsTest, DragsWithoutAReferenceOrAxisOrWithAPointRayAreNeutral)
{
    const Ray3 a = Segment(Vector3(1, 0, 10), Vector3(1, 0, -10));
    const Ray3 b = Segment(Vector3(1, 0, 10), Vector3(3, 1, -10));
    const Ray3 oPoint = Segment(Vector3(1, 0, 10), Vector3(1, 0, 10));
    auto ExpectNeutral = [&](const Ray3& oFrom, const Ray3& oTo, const char* pWhat) {
        ExpectNear(Vector3(0, 0, 0), pManager->ComputeTranslationVector(oFrom, oTo), 0.0f, pWhat);
        ExpectNear(Vector3(1, 1, 1), pManager->ComputeScaleVector(oFrom, oTo, Vector3(1, 0, 0)), 0.0f, pWhat);
        const Quaternion q = pManager->ComputeRotationQuaternion(oFrom, oTo, Vector3(0, 0, 0));
        EXPECT_TRUE(q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1) << pWhat;
        ExpectNear(Vector3(0, 0, 0), pManager->ComputeGravityVector(oFrom, oTo), 0.0f, pWhat);
    };
    ExpectNeutral(a, b, "nothing selected");

    Object* p = Add(Object::kTypeShape, Vector3(0, 0, 0));
    SelectOnly(p);
    pManager->SetToolMode(M::kToolModeTranslation);
    pManager->SetMouseRay(Segment(Vector3(50, 50, 50), Vector3(60, 60, 60)));
    pManager->ComputeToolAxisOnMouseRay();
    ASSERT_EQ(0, pManager->GetToolSelectedAxis());
    ExpectNeutral(a, b, "no axis");

    // A ray whose origin and end coincide has no length to divide by.
    for (M::ToolMode e : {M::kToolModeTranslation, M::kToolModeRotation, M::kToolModeScale})
    {
        ASSERT_EQ(1, AxisUnder(a, e));
        ExpectNeutral(oPoint, b, "point ray first");
        ExpectNeutral(a, oPoint, "point ray second");
        AxisUnder(oPoint, e);
        EXPECT_EQ(0, pManager->GetToolSelectedAxis()) << "no handle lies under a point";
        const Transform& t = p->GetTransform();
        EXPECT_FALSE(std::isnan(t.GetTranslation(Transform::kSpaceGlobal).x));
    }
}

//------------------------------------------------------------------------------
// The gravity drop
//------------------------------------------------------------------------------
TEST_F(SceneEditionToolsTest, TheGravityDropFallsFrom250To50BelowTheGroundOutsideEverySector)
{
    // A unit box above a flat terrain: its bottom lands on the ground, if
    // the drop ray reaches the ground.
    struct Case
    {
        float fGround;
        bool bLands;
    } aCases[] = {{0.0f, true}, {2.5f, true}, {249.5f, true}, {-49.5f, true}, {250.5f, false}, {-50.5f, false}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.fGround);
        pScene->DestroyTerrain();
        AddFlatTerrain(c.fGround);
        Object* p = AddBox(Vector3(1, 1, 1), Vector3(5, 10, 5));
        SelectOnly(p);
        const Ray3 oRay = Through(Vector3(6, 10, 5), Vector3(0, 0, -1));
        ASSERT_EQ(1, AxisUnder(oRay, M::kToolModeTranslation, M::kToolOptionGravity));
        const Vector3 v = pManager->ComputeGravityVector(oRay, oRay);
        EXPECT_EQ(0.0f, v.x);
        EXPECT_EQ(0.0f, v.z);
        if (c.bLands)
        {
            p->GetTransform().Translate(v, Transform::kSpaceGlobal);
            p->Update(true);
            EXPECT_NEAR(c.fGround, p->GetBoundingBox().oMin.y, 1e-3f);
        }
        else
        {
            EXPECT_EQ(0.0f, v.y);
        }
        pScene->RemoveObject(p, true);
    }
}

TEST_F(SceneEditionToolsTest, TheGravityDropFollowsTheDragAndLandsOnOtherShapesOnly)
{
    // The dragged box, a selected box and its own child right below it, and
    // a floor under the place the drag leads to.
    pManager->SetGroupMode((M::GroupMode)1);
    Object* p = AddBox(Vector3(1, 2, 1), Vector3(0, 10, 0));
    Object* pSelected = AddBox(Vector3(4, 1, 4), Vector3(0, 5, 0));
    Object* pChild = AddBox(Vector3(4, 1, 4), Vector3(0, 7, 0));
    ASSERT_TRUE(p->CreateAttributes(Object::kTypeGroup));
    ASSERT_TRUE(p->GetGroupAttributes()->AddSubObject(pChild, true, (uint32)-1));
    AddBox(Vector3(2, 1, 2), Vector3(3, 0.5f, 0));
    pManager->SelectObject(pSelected, true);
    pManager->SelectObject(p, true);

    // The drag moves the ray end 2 along X at a distance ratio of 1.5.
    const Ray3 oFrom = Segment(Vector3(0.5f, 10, 15), Vector3(0.5f, 10, -5));
    ASSERT_EQ(1, AxisUnder(oFrom, M::kToolModeTranslation, M::kToolOptionGravity));
    const float k = (oFrom.oOrigin - Vector3(0, 10, 0)).GetLength() / 20.0f;
    const Ray3 oTo = Segment(oFrom.oOrigin, oFrom.oEnd + Vector3(2.0f / k * 1.5f, 0, 1));
    const Vector3 v = pManager->ComputeGravityVector(oFrom, oTo);
    EXPECT_NEAR(3.0f, v.x, 1e-4f);
    EXPECT_EQ(0.0f, v.z) << "axis X moves along X only";
    // The floor's top is at 1; the box's half height 1: its centre at 2.
    EXPECT_NEAR(2.0f - 10.0f, v.y, 1e-4f);

    // Straight down instead, the selected box and the child are no ground:
    // nothing is hit and the height stays.
    EXPECT_EQ(0.0f, pManager->ComputeGravityVector(oFrom, oFrom).y);
    // Axis Z and all three move along Z too.
    EXPECT_EQ(0.0f, pManager->ComputeGravityVector(oFrom, oTo).z);
}

TEST_F(SceneEditionToolsTest, InsideASectorTheDropRunsFromTheSectorsTopThroughItsHeight)
{
    // A floor, the dragged box above it and a roof above both; the sectors
    // are cut to an area whose top lies under the roof.
    AddBox(Vector3(20, 1, 20), Vector3(0, 0.5f, 0));
    AddBox(Vector3(20, 1, 20), Vector3(0, 20.5f, 0));
    Object* p = AddBox(Vector3(1, 1, 1), Vector3(0, 5, 0));
    SceneSectorManager* pSectors = pScene->GetSectorManager();
    pSectors->SetMaxArea(Box(Vector3(-50, -5, -50), Vector3(50, 10, 50)));
    pSectors->SetMaxDepth(0);
    ASSERT_TRUE(pSectors->Sectorize());
    const uint32 iSector = pSectors->FindSector(Vector3(0, 5, 0));
    ASSERT_NE(SceneSectorManager::kNoSector, iSector);
    ASSERT_EQ(10.0f, pSectors->GetSectorAt(iSector)->oBox.oMax.y);

    SelectOnly(p);
    const Ray3 oRay = Through(Vector3(0.5f, 5, 0), Vector3(0, 0, -1));
    ASSERT_EQ(1, AxisUnder(oRay, M::kToolModeTranslation, M::kToolOptionGravity));
    EXPECT_NEAR(1.5f - 5.0f, pManager->ComputeGravityVector(oRay, oRay).y, 1e-4f) << "onto the floor, not the roof";

    // Outside every sector the drop comes from 250 and meets the roof.
    p->GetTransform().SetTranslation(Vector3(0, 15, 0), Transform::kSpaceGlobal);
    p->Update(true);
    ASSERT_EQ(SceneSectorManager::kNoSector, pSectors->FindSector(Vector3(0, 15, 0)));
    const Ray3 oHigh = Through(Vector3(0.5f, 15, 0), Vector3(0, 0, -1));
    ASSERT_EQ(1, AxisUnder(oHigh, M::kToolModeTranslation, M::kToolOptionGravity));
    EXPECT_NEAR(21.5f - 15.0f, pManager->ComputeGravityVector(oHigh, oHigh).y, 1e-4f);
}

//------------------------------------------------------------------------------
// The pick under the mouse
//------------------------------------------------------------------------------
TEST_F(SceneEditionToolsTest, HitsNearerThanTheEyeMarginAreNotPicked)
{
    // A square facing the eye; the hit's squared distance decides.
    GFXMesh* pMesh = NewMesh({{Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(0, 1, 0)}});
    Object* p = AddShape(pMesh, Vector3(0, 0, 0));
    struct Case
    {
        float fSquared;
        bool bPicked;
    } aCases[] = {{0.0024f, false}, {0.0025f, false}, {0.0026f, true}, {1.0f, true}};
    for (const Case& c : aCases)
    {
        // The face at z = 0, the eye at the square root of the distance,
        // moved by float steps until the hit is not beyond the figure.
        float z = std::sqrt(c.fSquared);
        Ray3 oRay;
        uint32 iSubset = 0;
        float d = 0.0f;
        for (int i = 0; i < 64; i++, z = std::nextafter(z, 0.0f))
        {
            oRay = Segment(Vector3(0, 0, z), Vector3(0, 0, z - 10));
            ASSERT_TRUE(Shape(p)->SearchNearestIntersectingMeshSubset(oRay, iSubset, &d, nullptr));
            if (d <= c.fSquared) break;
        }
        ASSERT_LE(d, c.fSquared);
        ASSERT_GT(d, c.fSquared * (1.0f - 1e-6f));
        pManager->SetMouseRay(oRay);
        pManager->ComputePickedObject();
        EXPECT_EQ(c.bPicked ? p : nullptr, pManager->GetPickedObject()) << c.fSquared;
    }
}

TEST_F(SceneEditionToolsTest, EachKindIsPickedWithinItsHandleAndMissedJustOutside)
{
    // The active camera 20 units away gives the eye-sized handles their
    // radius: 0.3 for an object without attributes (view scale 1), 0.5 for
    // a sound source.
    AddLookingCamera(Vector3(0, 20, 0), Vector3(0, 0, 0), 1.0f);
    struct Kind
    {
        const char* pWhat;
        Object* pObject;
        // The handle: a ray along the direction through this point hits it
        // within the distance along the offset, and misses beyond it.
        Vector3 vAt;
        Vector3 vDirection;
        Vector3 vOffset;
        float fRadius;
        // Struck square on, a sphere is met one radius before its centre,
        // a cylinder across the ray one radius before its axis.
        bool bMetOneRadiusBefore;
    };
    std::vector<Kind> aKinds;
    const Vector3 vDown(0, -1, 0), vAcross(1, 0, 0);

    Object* pPoint = Add(Object::kTypeLight, Vector3(0, 0, 0));
    static_cast<ObjectLightAttributes*>(pPoint->GetAttributes(Object::kTypeLight))->SetType(GFXLight::kTypePoint);
    aKinds.push_back({"point light", pPoint, Vector3(0, 0, 0), vDown, vAcross, 0.2f, true});

    // Its beam along -Z: the cylinder from the light to one unit ahead.
    Object* pSun = Add(Object::kTypeLight, Vector3(10, 0, 0));
    static_cast<ObjectLightAttributes*>(pSun->GetAttributes(Object::kTypeLight))
        ->SetType(GFXLight::kTypeDirectional);
    aKinds.push_back({"directional light", pSun, Vector3(10, 0, -0.5f), vDown, vAcross, 0.2f, true});

    Object* pSensors = Add(Object::kTypeSensor, Vector3(20, 0, 0));
    ObjectSensorAttributes* s = static_cast<ObjectSensorAttributes*>(pSensors->GetAttributes(Object::kTypeSensor));
    uint32 i = 0;
    ASSERT_TRUE(s->CreateSensor(i));
    s->SetSensorShapeTypeAt(i, kObjectSensorShapeTypeSphere);
    s->SetSensorLocalSphereAt(i, Sphere(Vector3(0, 0, 2), 0.7f));
    pSensors->InvalidateBoundingVolumes(false);
    pSensors->Update(true);
    const Sphere oWorldSphere = s->GetSensorSphereAt(i);
    aKinds.push_back({"sensor sphere", pSensors, oWorldSphere.oCenter, vDown, vAcross, oWorldSphere.fRadius, true});

    // A long box turned a quarter round Y: struck near its far end, which
    // only the turned box reaches.
    Object* pBoxSensor = Add(Object::kTypeSensor, Vector3(30, 0, 0));
    Quaternion q;
    q.SetAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    pBoxSensor->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
    s = static_cast<ObjectSensorAttributes*>(pBoxSensor->GetAttributes(Object::kTypeSensor));
    ASSERT_TRUE(s->CreateSensor(i));
    s->SetSensorShapeTypeAt(i, kObjectSensorShapeTypeBox);
    s->SetSensorLocalBoxAt(i, Box(Vector3(0, -0.5f, -0.25f), Vector3(3, 0.5f, 0.25f)));
    pBoxSensor->InvalidateBoundingVolumes(false);
    pBoxSensor->Update(true);
    Vector3 aCorners[8];
    s->GetSensorBoxCornersAt(i, aCorners);
    Box oWorld(aCorners[0], aCorners[0]);
    for (const Vector3& v : aCorners)
        for (int k = 0; k < 3; k++)
        {
            oWorld.oMin[k] = std::fmin(oWorld.oMin[k], v[k]);
            oWorld.oMax[k] = std::fmax(oWorld.oMax[k], v[k]);
        }
    ASSERT_NEAR(0.5f, oWorld.oMax.x - oWorld.oMin.x, 1e-4f);
    ASSERT_NEAR(3.0f, oWorld.oMax.z - oWorld.oMin.z, 1e-4f);
    const Vector3 vFarEnd(oWorld.oMin.x, 0, (std::fabs(oWorld.oMax.z) > std::fabs(oWorld.oMin.z) ? oWorld.oMax.z
                                                                                                   : oWorld.oMin.z) *
                                                0.9f);
    aKinds.push_back({"sensor box", pBoxSensor, vFarEnd + Vector3(0.25f, 0, 0), vDown, vAcross, 0.25f, false});

    // A cylinder along the object's Z, as long as its Z scale, as wide as
    // its X scale (struck within the object's unit box, which the scene's
    // search goes by).
    Object* pTube = Add(Object::kTypeSensor, Vector3(40, 0, 0));
    pTube->GetTransform().oScale = Vector3(0.4f, 1.0f, 3.0f);
    s = static_cast<ObjectSensorAttributes*>(pTube->GetAttributes(Object::kTypeSensor));
    ASSERT_TRUE(s->CreateSensor(i));
    s->SetSensorShapeTypeAt(i, (ObjectSensorShapeType)3);
    pTube->InvalidateBoundingVolumes(false);
    pTube->Update(true);
    aKinds.push_back({"sensor cylinder", pTube, Vector3(40, 0, 0.4f), vDown, vAcross, 0.4f, true});

    aKinds.push_back(
        {"group", Add(Object::kTypeGroup, Vector3(50, 0, 0)), Vector3(50, 0, 0), vDown, vAcross, 0.1f, true});
    // Their radius grows with the eye distance: 0.015 of it times the view
    // scale, and 0.025 of it.
    const Vector3 vHelper(0, 0, 10), vSfx(0, 0, 20);
    aKinds.push_back({"helper", Add(0, vHelper), vHelper, vAcross, Vector3(0, 0, 1),
                      vHelper.DistTo(Vector3(0, 20, 0)) * 0.015f, true});
    aKinds.push_back({"sfx", Add(Object::kTypeSfx, vSfx), vSfx, vAcross, Vector3(0, 0, 1),
                      vSfx.DistTo(Vector3(0, 20, 0)) * 0.025f, true});
    aKinds.push_back(
        {"camera", Add(Object::kTypeCamera, Vector3(0, 0, 30)), Vector3(0, 0, 30), vDown, vAcross, 0.5f, true});

    // An orthographic projector: its frustum is a box, whose top right edge
    // along Z is struck from the side.
    Vector3 vEdge;
    Object* pProjector = AddBoxProjector(Vector3(0, 0, 40), vEdge);
    aKinds.push_back({"projector edge", pProjector, vEdge, vDown, vAcross, 0.1f, true});
    aKinds.push_back({"projector face", pProjector, vEdge - Vector3(1, 0, 0), vDown, vAcross, 0.0f, false});

    for (const Kind& k : aKinds)
        for (float f : {0.0f, 0.98f, 1.02f})
        {
            const Vector3 vAt = k.vAt + k.vOffset * (k.fRadius * f);
            pManager->SetMouseRay(Segment(vAt - k.vDirection * 8.0f, vAt + k.vDirection * 8.0f));
            pManager->ComputePickedObject();
            const bool bHit = k.fRadius > 0 && f < 1.0f;
            EXPECT_EQ(bHit ? k.pObject : nullptr, pManager->GetPickedObject()) << k.pWhat << " at " << f;
            if (bHit && f == 0.0f && k.bMetOneRadiusBefore)
            {
                EXPECT_NEAR(8.0f - k.fRadius,
                            (pManager->GetPickedPoint() - pManager->GetMouseRay().oOrigin).GetLength(), 1e-3f)
                    << k.pWhat;
            }
        }

    // The camera's active one is never picked, though it lies on the ray.
    pManager->SetMouseRay(Segment(Vector3(0, 20, 0), Vector3(0.1f, 30, 0)));
    pManager->ComputePickedObject();
    EXPECT_EQ(nullptr, pManager->GetPickedObject());

    // Without an active camera the eye-sized handles have no size: the
    // helper and the sound source are passed over.
    pScene->SetActiveCamera(nullptr);
    for (const Kind& k : aKinds)
    {
        if (std::string(k.pWhat) != "helper" && std::string(k.pWhat) != "sfx") continue;
        pManager->SetMouseRay(Segment(k.vAt - k.vDirection * 8.0f, k.vAt + k.vDirection * 8.0f));
        pManager->ComputePickedObject();
        EXPECT_EQ(nullptr, pManager->GetPickedObject()) << k.pWhat;
    }
}

TEST_F(SceneEditionToolsTest, TheSelectionFilterChoosesWhichKindsArePicked)
{
    AddLookingCamera(Vector3(0, 20, 0), Vector3(0, 0, 0), 1.0f);
    struct Kind
    {
        const char* pWhat;
        Object* pObject;
        // The selection filters that pick it.
        std::vector<uint32> aFilters;
    };
    Object* pLight = Add(Object::kTypeLight, Vector3(0, 0, 0));
    static_cast<ObjectLightAttributes*>(pLight->GetAttributes(Object::kTypeLight))->SetType(GFXLight::kTypePoint);
    Object* pSensor = Add(Object::kTypeSensor, Vector3(5, 0, 0));
    ObjectSensorAttributes* s = static_cast<ObjectSensorAttributes*>(pSensor->GetAttributes(Object::kTypeSensor));
    uint32 i = 0;
    ASSERT_TRUE(s->CreateSensor(i));
    s->SetSensorLocalSphereAt(i, Sphere(Vector3(0, 0, 0), 0.5f));
    pSensor->InvalidateBoundingVolumes(false);
    pSensor->Update(true);
    Vector3 vEdge;
    Object* pProjector = AddBoxProjector(Vector3(-100, 0, 0), vEdge);
    const Kind aKinds[] = {
        {"shape", AddBox(Vector3(1, 1, 1), Vector3(10, 0, 0)), {0, 5, 10, 12, 13, 14}},
        {"light", pLight, {0, 3}},
        {"sensor", pSensor, {0, 6}},
        {"group", Add(Object::kTypeGroup, Vector3(15, 0, 0)), {0, 2}},
        {"helper", Add(0, Vector3(20, 0, 0)), {0}},
        {"sfx", Add(Object::kTypeSfx, Vector3(25, 0, 0)), {0, 4}},
        {"camera", Add(Object::kTypeCamera, Vector3(30, 0, 0)), {0, 1}},
    };
    for (uint32 f = 0; f <= 16; f++)
    {
        pManager->SetSelectionFilter((M::SelectionFilter)f);
        for (const Kind& k : aKinds)
        {
            const Vector3 v = k.pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
            pManager->SetMouseRay(Segment(v + Vector3(0, 5, 0), v - Vector3(0, 5, 0)));
            pManager->ComputePickedObject();
            const bool bPicked = std::find(k.aFilters.begin(), k.aFilters.end(), f) != k.aFilters.end();
            EXPECT_EQ(bPicked ? k.pObject : nullptr, pManager->GetPickedObject()) << k.pWhat << " filter " << f;
        }
        // The projector's edges count for the filter 0 and those above 14.
        pManager->SetMouseRay(Segment(vEdge + Vector3(0, 5, 0), vEdge - Vector3(0, 5, 0)));
        pManager->ComputePickedObject();
        EXPECT_EQ(f == 0 || f > 14 ? pProjector : nullptr, pManager->GetPickedObject()) << "projector filter " << f;
    }
}

TEST_F(SceneEditionToolsTest, TheNearestHitWinsAndANearerTerrainDropsTheObjectForItsChunk)
{
    AddFlatTerrain(0.0f);
    Object* pAbove = AddBox(Vector3(1, 1, 1), Vector3(5, 3, 5));
    Object* pHigher = AddBox(Vector3(1, 1, 1), Vector3(5, 6, 5));
    AddBox(Vector3(1, 1, 1), Vector3(27, -3, 20));
    struct Case
    {
        Vector3 vAt;
        Object* pExpected;
        uint32 iChunk;
        float fHitY;
    } aCases[] = {
        {Vector3(5, 0, 5), pHigher, M::kNone, 6.5f},
        {Vector3(27, 0, 20), nullptr, 3, 0.0f},
        {Vector3(5, 0, 27), nullptr, 2, 0.0f},
    };
    for (const Case& c : aCases)
    {
        pManager->SetMouseRay(Segment(c.vAt + Vector3(0, 10, 0), c.vAt - Vector3(0, 10, 0)));
        pManager->ComputePickedObject();
        EXPECT_EQ(c.pExpected, pManager->GetPickedObject()) << c.vAt.x;
        EXPECT_EQ(c.iChunk, pManager->GetPickedTerrainChunk()) << c.vAt.x;
        EXPECT_NEAR(c.fHitY, pManager->GetPickedPoint().y, 1e-3f) << c.vAt.x;
    }
    // Once the higher box is hidden the lower one is the nearest.
    pHigher->RemoveFlags(Object::kFlagVisible);
    pManager->SetMouseRay(Segment(Vector3(5, 10, 5), Vector3(5, -10, 5)));
    pManager->ComputePickedObject();
    EXPECT_EQ(pAbove, pManager->GetPickedObject());
    EXPECT_EQ(M::kNone, pManager->GetPickedTerrainChunk());
}

TEST_F(SceneEditionToolsTest, WithNothingUnderTheMouseThePointLiesOnTheGridOrTwentyUnitsAhead)
{
    // The host's ray through the middle of the view of a camera looking at
    // a ground point; the grid is 20 cells of 1 each way by default.
    const Vector3 vEye(0, 10, 10);
    Object* pCamera = AddLookingCamera(vEye, Vector3(3, 0, -2));
    struct Case
    {
        Vector3 vTarget;
        uint32 iCells;
        bool bOnGround;
    } aCases[] = {
        {Vector3(3, 0, -2), 20, true},
        {Vector3(-19.5f, 0, 19.5f), 20, true},
        {Vector3(3, 0, -2), 2, false},
        {Vector3(20.5f, 0, 0), 20, false},
        // Looking up: the ground is never met.
        {Vector3(3, 20, -2), 20, false},
    };
    for (const Case& c : aCases)
    {
        Look(pCamera, vEye, c.vTarget);
        pManager->SetGridCellCount(c.iCells);
        const Ray3 oRay = MouseRay(pCamera, 0.0f, 0.0f);
        pManager->SetMouseRay(oRay);
        pManager->ComputePickedObject();
        EXPECT_EQ(nullptr, pManager->GetPickedObject());
        const Vector3 vExpected = c.bOnGround ? c.vTarget : vEye + (c.vTarget - vEye).GetNormalized() * 20.0f;
        ExpectNear(vExpected, pManager->GetPickedPoint(), 2e-3f, std::to_string(c.vTarget.x));
        if (c.bOnGround)
        {
            EXPECT_EQ(0.0f, pManager->GetPickedPoint().y);
        }
    }
    pManager->SetGridCellCount(20);
    pManager->SetGridCellSize(0.1f);
    Look(pCamera, vEye, Vector3(3, 0, -2));
    pManager->SetMouseRay(MouseRay(pCamera, 0.0f, 0.0f));
    pManager->ComputePickedObject();
    ExpectNear(vEye + (Vector3(3, 0, -2) - vEye).GetNormalized() * 20.0f, pManager->GetPickedPoint(), 2e-3f,
               "a grid of 2 units");

    // Without a camera the point stays where it was; a point ray picks
    // nothing.
    const Vector3 vBefore = pManager->GetPickedPoint();
    pScene->SetActiveCamera(nullptr);
    pManager->SetMouseRay(Segment(Vector3(0, 5, 0), Vector3(0, -5, 0)));
    pManager->ComputePickedObject();
    ExpectNear(vBefore, pManager->GetPickedPoint(), 0.0f, "no camera");
    AddBox(Vector3(1, 1, 1), Vector3(0, 0, 0));
    AddFlatTerrain(-1.0f);
    pManager->SetMouseRay(Segment(Vector3(0, 0.4f, 0), Vector3(0, 0.4f, 0)));
    pManager->ComputePickedObject();
    EXPECT_EQ(nullptr, pManager->GetPickedObject());
    EXPECT_EQ(M::kNone, pManager->GetPickedTerrainChunk());
    ExpectNear(vBefore, pManager->GetPickedPoint(), 0.0f, "a point ray");
}

TEST_F(SceneEditionToolsTest, ThePickedFaceAndMaterialAreTheMeshsOwn)
{
    // Two subsets: a square at x < 0 and two squares at x > 0, two faces
    // each, at z = -5 facing the eye.
    auto Square = [](float x0, float x1, float y0, float y1) {
        return std::vector<Vector3>{Vector3(x0, y0, 0), Vector3(x1, y0, 0), Vector3(x1, y1, 0),
                                    Vector3(x0, y0, 0), Vector3(x1, y1, 0), Vector3(x0, y1, 0)};
    };
    std::vector<Vector3> aSecond = Square(1, 3, -1, 1);
    const std::vector<Vector3> aUpper = Square(1, 3, 2, 4);
    aSecond.insert(aSecond.end(), aUpper.begin(), aUpper.end());
    GFXMesh* pMesh = NewMesh({Square(-3, -1, -1, 1), aSecond});
    Object* p = AddShape(pMesh, Vector3(0, 0, -5));
    GFXMaterial* aMaterials[2] = {nullptr, nullptr};
    for (GFXMaterial*& m : aMaterials)
    {
        ASSERT_TRUE(GFXMaterial::Create(&m));
        aResources.push_back(m);
    }
    GFXMeshInstance* pInstance = Shape(p)->GetMeshInstance();
    for (uint32 i = 0; i < 2; i++) ASSERT_TRUE(pInstance->SetMaterial(i, aMaterials[i]));

    struct Case
    {
        Vector3 vAt;
        uint32 iSubset;
        uint32 iFace;
    } aCases[] = {
        {Vector3(-2.5f, -0.5f, 0), 0, 0},
        {Vector3(-2.5f, 0.5f, 0), 0, 1},
        {Vector3(2.5f, 2.5f, 0), 1, 2},
        {Vector3(1.5f, 3.5f, 0), 1, 3},
    };
    for (const Case& c : aCases)
    {
        pManager->SetMouseRay(Segment(c.vAt, c.vAt - Vector3(0, 0, 20)));
        pManager->ComputePickedObject();
        ASSERT_EQ(p, pManager->GetPickedObject());
        EXPECT_EQ(c.iSubset, pManager->GetPickedMeshSubset());
        EXPECT_EQ(c.iFace, pManager->GetPickedMeshFace());
        EXPECT_EQ(aMaterials[c.iSubset], pManager->GetPickedMaterial());
        ExpectNear(c.vAt - Vector3(0, 0, 5), pManager->GetPickedPoint(), 1e-4f);
    }

    // An instance without materials gives none; a pick that is no shape
    // resets the subset and keeps the face.
    pInstance->ClearMaterials();
    pManager->ComputePickedObject();
    EXPECT_EQ(1u, pManager->GetPickedMeshSubset());
    EXPECT_EQ(nullptr, pManager->GetPickedMaterial());
    Add(Object::kTypeGroup, Vector3(10, 0, 0));
    pManager->SetMouseRay(Segment(Vector3(10, 0, 5), Vector3(10, 0, -5)));
    pManager->ComputePickedObject();
    ASSERT_NE(nullptr, pManager->GetPickedObject());
    EXPECT_EQ(M::kNone, pManager->GetPickedMeshSubset());
    EXPECT_EQ(3u, pManager->GetPickedMeshFace());

    // The search the manager forwards to its scene lists what the ray's
    // bounding spheres cross.
    Array<Object*> aFound;
    EXPECT_TRUE(pManager->SearchCollidingObjectsInFrustum(Object::kTypeShape, Segment(Vector3(0, 0, 0),
                                                                                      Vector3(0, 0, -10)),
                                                          aFound));
    ASSERT_EQ(1u, aFound.GetCount());
    EXPECT_EQ(p, aFound[0]);
}

TEST_F(SceneEditionToolsTest, AShapeDrawnFromBothSidesIsPickedFromBehindToo)
{
    // A triangle facing +Z, seen from in front and from behind.
    GFXMesh* pMesh = NewMesh({{Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(0, 1, 0)}});
    Object* p = AddShape(pMesh, Vector3(0, 0, 0));
    GFXMaterial* pMaterial = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
    aResources.push_back(pMaterial);
    const Ray3 oFront = Segment(Vector3(0, 0, 5), Vector3(0, 0, -5));
    const Ray3 oBehind = Segment(Vector3(0, 0, -5), Vector3(0, 0, 5));
    struct Case
    {
        const char* pWhat;
        bool bMaterial;
        bool bDoubleSided;
        bool bFromBehind;
    } aCases[] = {
        {"no material", false, false, false},
        {"one side", true, false, false},
        {"both sides", true, true, true},
    };
    for (const Case& c : aCases)
    {
        pMaterial->SetDoubleSided(c.bDoubleSided);
        Shape(p)->GetMeshInstance()->ClearMaterials();
        if (c.bMaterial)
        {
            ASSERT_TRUE(Shape(p)->GetMeshInstance()->SetMaterial(0, pMaterial));
        }
        pManager->SetMouseRay(oFront);
        pManager->ComputePickedObject();
        EXPECT_EQ(p, pManager->GetPickedObject()) << c.pWhat;
        pManager->SetMouseRay(oBehind);
        pManager->ComputePickedObject();
        EXPECT_EQ(c.bFromBehind ? p : nullptr, pManager->GetPickedObject()) << c.pWhat;
        EXPECT_EQ(c.bFromBehind ? 0u : M::kNone, pManager->GetPickedMeshSubset()) << c.pWhat;
    }
}

TEST_F(SceneEditionToolsTest, FrozenLayersAreNeverPickedHiddenOnesAre)
{
    uint16 iFrozen = 0, iHidden = 0;
    ASSERT_TRUE(pManager->AddLayer(iFrozen));
    ASSERT_TRUE(pManager->AddLayer(iHidden));
    ASSERT_TRUE(pManager->SetLayerFreeze(iFrozen, true));
    ASSERT_TRUE(pManager->SetLayerHide(iHidden, true));
    Object* a = AddBox(Vector3(1, 1, 1), Vector3(0, 0, 0));
    Object* b = AddBox(Vector3(1, 1, 1), Vector3(5, 0, 0));
    Object* c = AddBox(Vector3(1, 1, 1), Vector3(10, 0, 0));
    Object* d = AddBox(Vector3(1, 1, 1), Vector3(15, 0, 0));
    ASSERT_TRUE(pManager->SetObjectLayer(a, iFrozen));
    ASSERT_TRUE(pManager->SetObjectLayer(b, iHidden));
    ASSERT_TRUE(pManager->SetObjectLayer(c, 0));
    d->DestroyEditionData();
    auto PickAt = [&](float x) {
        pManager->SetMouseRay(Segment(Vector3(x, 5, 0), Vector3(x, -5, 0)));
        pManager->ComputePickedObject();
        return pManager->GetPickedObject();
    };
    EXPECT_EQ(nullptr, PickAt(0));
    EXPECT_EQ(b, PickAt(5));
    EXPECT_EQ(c, PickAt(10));
    EXPECT_EQ(d, PickAt(15));

    // Freezing the default layer takes its members and the objects without
    // edition data, which belong to it.
    ASSERT_TRUE(pManager->SetLayerFreeze(iFrozen, false));
    ASSERT_TRUE(pManager->SetLayerFreeze(0, true));
    EXPECT_EQ(a, PickAt(0));
    EXPECT_EQ(nullptr, PickAt(10));
    EXPECT_EQ(nullptr, PickAt(15));
}

//------------------------------------------------------------------------------
// Display filters
//------------------------------------------------------------------------------
TEST_F(SceneEditionToolsTest, EachKindShowsByItsOwnDisplayBit)
{
    EXPECT_EQ(0x2627FFu, pManager->GetDisplayFilter());
    const uint32 aTypes[] = {0,
                             Object::kTypeCamera,
                             Object::kTypeGroup,
                             Object::kTypeLight,
                             Object::kTypeSfx,
                             Object::kTypeShape,
                             Object::kTypeSensor,
                             Object::kTypeOccluder,
                             Object::kTypeCollider,
                             Object::kTypeReflector,
                             Object::kTypeProjector};
    for (uint32 iType : aTypes)
    {
        Object* p = Add(iType, Vector3(0, 0, 0));
        const uint32 iBit = iType ? iType << 1 : 0x1;
        for (uint32 iFilter : {0x2627FFu, 0x2607FFu, iBit})
        {
            pManager->SetDisplayFilter(iFilter);
            EXPECT_TRUE(pManager->TestObjectVisibility(p)) << std::hex << iType << " " << iFilter;
        }
        pManager->SetDisplayFilter(0x2627FF & ~iBit);
        EXPECT_FALSE(pManager->TestObjectVisibility(p)) << std::hex << iType;
        pManager->SetDisplayFilter(0x2627FF);
    }

    // An object of two kinds shows while either bit is set.
    Object* pLitShape = Add(Object::kTypeShape | Object::kTypeLight, Vector3(0, 0, 0));
    pManager->SetDisplayFilter(0x8);
    EXPECT_TRUE(pManager->TestObjectVisibility(pLitShape));
    pManager->RemoveDisplayFilter(0x8);
    EXPECT_FALSE(pManager->TestObjectVisibility(pLitShape));
    pManager->AddDisplayFilter(0x20 | 0x40000);
    EXPECT_TRUE(pManager->TestObjectVisibility(pLitShape));
    EXPECT_TRUE(pManager->TestDisplayFilter(0x40000 | 0x1));
    EXPECT_FALSE(pManager->TestDisplayFilter(0x1 | 0x2));

    // An invisible object, or one under an invisible parent, never shows.
    pManager->SetDisplayFilter(0x2627FF);
    Object* pGroup = Add(Object::kTypeGroup, Vector3(0, 0, 0));
    Object* pChild = Objects().CreateObject(Object::kTypeShape, 0);
    pChild->AddFlags(Object::kFlagVisible);
    ASSERT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(pChild, true, (uint32)-1));
    pChild->Release();
    EXPECT_TRUE(pManager->TestObjectVisibility(pChild));
    pGroup->RemoveFlags(Object::kFlagVisible);
    EXPECT_FALSE(pManager->TestObjectVisibility(pChild));
    pGroup->AddFlags(Object::kFlagVisible);
    pChild->RemoveFlags(Object::kFlagVisible);
    EXPECT_FALSE(pManager->TestObjectVisibility(pChild));
}

TEST_F(SceneEditionToolsTest, TheFilterStringShowsObjectsWhoseNameHoldsOneOfItsWords)
{
    const char* aNames[] = {"Wall01", "BrickWall", "Floor", "", "wal"};
    std::vector<Object*> aObjects;
    for (const char* pName : aNames)
    {
        aObjects.push_back(Add(0, Vector3(0, 0, 0)));
        aObjects.back()->GetEditionData()->SetName(String(pName));
    }
    Object* pPlain = Add(0, Vector3(0, 0, 0));
    pPlain->DestroyEditionData();

    struct Case
    {
        const char* pFilter;
        const char* pShown; // one letter per named object, then the plain one
    } aCases[] = {
        {"", "111111"},     {"wall", "110001"},  {"WALL", "110001"},       {"   ", "000001"},
        {"floor", "001001"}, {" floor  wall ", "111001"}, {"wal", "110011"}, {"Wall01x", "000001"},
    };
    for (const Case& c : aCases)
    {
        pManager->SetDisplayFilterString(String(c.pFilter));
        EXPECT_STREQ(c.pFilter, pManager->GetDisplayFilterString().GetBuffer());
        std::string s;
        for (Object* p : aObjects) s += pManager->TestObjectDisplayFilterString(p) ? '1' : '0';
        s += pManager->TestObjectDisplayFilterString(pPlain) ? '1' : '0';
        EXPECT_EQ(c.pShown, s) << "'" << c.pFilter << "'";
        // The visibility test asks the same.
        EXPECT_EQ(c.pShown[1] == '1', pManager->TestObjectVisibility(aObjects[1])) << c.pFilter;
    }
}

//------------------------------------------------------------------------------
// Settings the overlay reads
//------------------------------------------------------------------------------
TEST_F(SceneEditionToolsTest, SettingsAreKeptAsGivenAndTheBrushSplatComesFromTheTerrain)
{
    pManager->SetPrelightingClipDistance(3.5f);
    pManager->SetPrelightingLightmapSurfaceOffset(0.25f);
    pManager->SetPrelightingSkylightColor(GFXColor(0x11223344));
    pManager->SetPrelightingUseAmbientOcclusion(true);
    pManager->SetPrelightingUseBackfaceRayCasting(false);
    pManager->SetPrelightingAmbientOcclusionQuality(777);
    pManager->SetPrelightingAmbientOcclusionSurfaceOffset(0.5f);
    pManager->SetPrelightingAmbientOcclusionAmount(0.75f);
    pManager->SetPrelightingAmbientOcclusionDistance(12.0f);
    pManager->SetPrelightingAmbientOcclusionUseDistanceAttenuation(true);
    pManager->SetPrelightingAmbientOcclusionUseAveragedNormals(false);
    pManager->SetPrelightingLightmapResolution(7);
    pManager->SetPrelightingLightmapCompression(0);
    pManager->SetPrelightingLightmapSubsampling(4);
    pManager->SetPrelightingLightmapUseQuantizer(false);
    pManager->SetPrelightingLightmapQuantizerDecimals(6);
    pManager->SetPrelightingLightmapUseBlur(true);
    pManager->SetTerrainPrelightingAmbientOcclusionAmount(0.125f);
    pManager->SetTerrainPrelightingAmbientOcclusionDistance(30.0f);
    EXPECT_EQ(3.5f, pManager->GetPrelightingClipDistance());
    EXPECT_EQ(0.25f, pManager->GetPrelightingLightmapSurfaceOffset());
    EXPECT_EQ(0x11223344u, pManager->GetPrelightingSkylightColor().iRGBA);
    EXPECT_TRUE(pManager->GetPrelightingUseAmbientOcclusion());
    EXPECT_FALSE(pManager->GetPrelightingUseBackfaceRayCasting());
    EXPECT_EQ(777, pManager->GetPrelightingAmbientOcclusionQuality());
    EXPECT_EQ(0.5f, pManager->GetPrelightingAmbientOcclusionSurfaceOffset());
    EXPECT_EQ(0.75f, pManager->GetPrelightingAmbientOcclusionAmount());
    EXPECT_EQ(12.0f, pManager->GetPrelightingAmbientOcclusionDistance());
    EXPECT_TRUE(pManager->GetPrelightingAmbientOcclusionUseDistanceAttenuation());
    EXPECT_FALSE(pManager->GetPrelightingAmbientOcclusionUseAveragedNormals());
    EXPECT_EQ(7, pManager->GetPrelightingLightmapResolution());
    EXPECT_EQ(0, pManager->GetPrelightingLightmapCompression());
    EXPECT_EQ(4, pManager->GetPrelightingLightmapSubsampling());
    EXPECT_FALSE(pManager->GetPrelightingLightmapUseQuantizer());
    EXPECT_EQ(6, pManager->GetPrelightingLightmapQuantizerDecimals());
    EXPECT_TRUE(pManager->GetPrelightingLightmapUseBlur());
    EXPECT_EQ(0.125f, pManager->GetTerrainPrelightingAmbientOcclusionAmount());
    EXPECT_EQ(30.0f, pManager->GetTerrainPrelightingAmbientOcclusionDistance());

    pManager->SetMeasureMode(M::kMeasureModeDistance);
    pManager->SetMeasureDistanceStart(Vector3(1, 2, 3));
    pManager->SetMeasureDistanceEnd(Vector3(4, 5, 6));
    pManager->SetPaintMode((M::PaintMode)3);
    pManager->SetPaintBrushSize(2.5f);
    pManager->SetInfoBoxText(String("12 objects"));
    EXPECT_EQ(M::kMeasureModeDistance, pManager->GetMeasureMode());
    ExpectNear(Vector3(4, 5, 6), pManager->GetMeasureDistanceEnd(), 0.0f);
    EXPECT_EQ(3u, (uint32)pManager->GetPaintMode());
    EXPECT_EQ(2.5f, pManager->GetPaintBrushSize());
    EXPECT_STREQ("12 objects", pManager->GetInfoBoxText().GetBuffer());

    // The brush circles grow by appending and empty on clearing.
    for (int k = 0; k < 3; k++) pManager->AddPaintBrushInnerCircleVertex(Vector3((float)k, 0, 0));
    pManager->AddPaintBrushOuterCircleVertex(Vector3(0, 0, 9));
    EXPECT_EQ(3u, pManager->GetPaintBrushInnerCircleVertexCount());
    EXPECT_EQ(2.0f, pManager->GetPaintBrushInnerCircleVertexAt(2).x);
    EXPECT_EQ(9.0f, pManager->GetPaintBrushOuterCircleVertexAt(0).z);
    pManager->ClearPaintBrushInnerCircleVertices();
    EXPECT_EQ(0u, pManager->GetPaintBrushInnerCircleVertexCount());
    EXPECT_EQ(1u, pManager->GetPaintBrushOuterCircleVertexCount());
    pManager->ClearPaintBrushOuterCircleVertices();
    EXPECT_EQ(0u, pManager->GetPaintBrushOuterCircleVertexCount());

    // The splat quad needs a terrain; the manager makes no buffer of it.
    EXPECT_FALSE(pManager->ComputePaintBrushSplatVB(Vector2(1, 2), Vector2(3, 4), 0.0f));
    AddFlatTerrain(0.0f);
    EXPECT_TRUE(pManager->ComputePaintBrushSplatVB(Vector2(1, 2), Vector2(3, 4), 0.0f));
    EXPECT_TRUE(pManager->ComputePaintBrushSplatVB(Vector2(1, 2), Vector2(3, 4), 0.0f));
    EXPECT_EQ(nullptr, pManager->GetPaintBrushSplatVB());
}

} // namespace
