// A skinned strip posed by its animation controller and drawn by the
// device's software skinning in the offscreen context: the joint's clip turns
// the strip's right half, and the pixels read back cover the turned shape.
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;
using VB = GFXVertexBuffer;

namespace
{

// A point in the space the strip is drawn in. Model and view are identity and so is the
// projection, so the target spans -1 to 1 both ways.
struct Point
{
    float x, y;
};

// Distance from p to the segment ab.
float SegmentDistance(Point p, Point a, Point b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    // u is the place of p's projection along ab, limited to the segment's ends. For a (0,0), b
    // (1,0) and p (2,1), u is 2, cut to 1, and the distance is hypot(1,1). The points a and b must
    // differ, or this divides by zero.
    const float u = std::max(0.0f, std::min(1.0f, ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy)));
    return std::hypot(p.x - (a.x + u * dx), p.y - (a.y + u * dy));
}

// Whether p lies inside the triangle, and its distance to the nearest edge.
bool InTriangle(Point p, const Point t[3], float& fEdge)
{
    // The side of p is noted for the three edges without assuming a winding, because consecutive
    // triangles of a strip alternate theirs. Mixed signs mean outside; a point on an edge gives
    // zero there and can still count as inside.
    bool bPositive = false, bNegative = false;
    fEdge = 1e9f;
    for (int i = 0; i < 3; i++)
    {
        const Point a = t[i], b = t[(i + 1) % 3];
        const float c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        bPositive |= c > 0.0f;
        bNegative |= c < 0.0f;
        fEdge = std::min(fEdge, SegmentDistance(p, a, b));
    }
    return !(bPositive && bNegative);
}

class AnimSkinnedDrawTest : public QelTest::OffscreenDeviceTest
{
protected:
    // Runs after a failed ASSERT too, so each step copes with what was not created. The object
    // goes before the resources it uses, and the device's skinning state is dropped while the base
    // fixture still has the device up.
    void TearDown() override
    {
        if (pObject) pObject->Release();
        for (Resource* p : aResources) p->Release();
        if (pDevice)
        {
            pDevice->aSkinningMatrices.RemoveAll(false);
            pDevice->DestroySkinningBuffer();
            pDevice->Reset();
        }
        QelTest::OffscreenDeviceTest::TearDown();
    }

    Object* pObject = nullptr;
    // One reference a resource, pushed right after its Create so that an early exit from the test
    // still releases it.
    std::vector<Resource*> aResources;
};

} // namespace

// Follows a pose from clip to pixels: skeleton and mesh, a clip in a bank, an object whose
// controller plays it, then the resulting joint matrices both drawn by the device and applied here
// by hand. The two results are compared pixel by pixel.
TEST_F(AnimSkinnedDrawTest, TheStripTurnedHalfWayByItsClipCoversTheAnalyticShape)
{
    // Joint "Base" holds the left half of a strip along X (-0.8 to 0, half
    // a unit high); joint "Bend", at the origin under it, holds the right
    // half (0 to 0.8). The clip turns Bend from no turn at key frame 0 to 90
    // degrees about Z at key frame 30.
    GFXSkeleton* pSkeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
    aResources.push_back(pSkeleton);
    ASSERT_TRUE(pSkeleton->AddEmptyJoint(String("Base")));
    ASSERT_TRUE(pSkeleton->AddEmptyJoint(String("Bend")));
    const uint32 iBendKey = GFXSkeleton::ComputeJointKey(String("Bend"));
    // The parent link has to be in place before ComputeAbsoluteValues, which works over the joint
    // hierarchy.
    pSkeleton->GetJoint(iBendKey)->iParentKey = GFXSkeleton::ComputeJointKey(String("Base"));
    pSkeleton->ComputeAbsoluteValues();
    uint32 iBase = 0, iBend = 0;
    // Joints are linked by key but vertices and pose address them by index, so both indices are
    // looked up.
    ASSERT_TRUE(pSkeleton->SearchJointIndex(GFXSkeleton::ComputeJointKey(String("Base")), iBase));
    ASSERT_TRUE(pSkeleton->SearchJointIndex(iBendKey, iBend));

    GFXMesh* pMesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&pMesh));
    aResources.push_back(pMesh);
    pMesh->SetSkeleton(pSkeleton);

    AnimClip* pClip = nullptr;
    ASSERT_TRUE(AnimClip::Create(&pClip));
    aResources.push_back(pClip);
    ASSERT_TRUE(pClip->AddChannel(String("Bend")));
    AnimChannel* pChannel = pClip->GetChannel(AnimClip::ComputeChannelID(String("Bend")));
    ASSERT_TRUE(pChannel->AddTrack(AnimTrack::kTypeRotation));
    AnimCurve& oTurn = pChannel->GetTrack(AnimTrack::kTypeRotation, false)->GetCurve();
    // The curve takes quaternion keys once its key type is set, so this precedes AddKey.
    oTurn.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    Quaternion qQuarter;
    qQuarter.SetAxisAngle(Vector3(0, 0, 1), 1.5707964f);
    ASSERT_TRUE(oTurn.AddKey(0u, Quaternion()));
    ASSERT_TRUE(oTurn.AddKey(30u, qQuarter));
    pClip->ComputeKeyFrameRange();
    AnimBank* pBank = nullptr;
    ASSERT_TRUE(AnimBank::Create(&pBank));
    aResources.push_back(pBank);
    ASSERT_TRUE(pBank->SetClip(0, pClip));

    pObject = pKernel->GetObjectFactory()->CreateObject(Object::kTypeShape, 0);
    ASSERT_NE(nullptr, pObject);
    auto* pShape = static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
    ASSERT_TRUE(pShape->CreateMeshInstance(pMesh));
    ASSERT_TRUE(pShape->GetMeshInstance()->SetupSkinningData());
    // The pose the controller writes to. It exists after SetupSkinningData, which in turn needs
    // the mesh instance.
    GFXSkinningData* pPose = pShape->GetMeshInstance()->GetSkinningData();
    ASSERT_TRUE(pObject->CreateAnimController());
    AnimController& o = *pObject->GetAnimController();
    o.SetAnimBank(pBank);
    o.ChangePlaybackMode(0, AnimController::kPlaybackModeOnceForward);

    // Half a second at speed 60 would end the turn; a quarter brings the
    // cursor to 15, which the next frame poses.
    o.RunOneFrame(0.25f, nullptr, true);
    // 0.25 s at speed 60 moves the cursor 15 frames, half of the 30 in the clip.
    ASSERT_EQ(15.0f, o.GetPlaybackCursor(0));
    o.RunOneFrame(0.25f, nullptr, true);
    const Vector3 oTip = pPose->GetJointAt(iBend).oSkinningMatrix.TransformVector44(Vector3(0.8f, 0.0f, 0.0f));
    const float fHalf = 0.8f * std::sqrt(0.5f);
    // A turn keeps the tip 0.8 from the origin, and at 45 degrees both coordinates are 0.8 *
    // sqrt(0.5), about 0.566. Their signs are left open here.
    EXPECT_NEAR(0.8f, std::hypot(oTip.x, oTip.y), 1e-4f);
    EXPECT_NEAR(fHalf, std::fabs(oTip.x), 1e-4f) << "the 45-degree point";
    EXPECT_NEAR(fHalf, std::fabs(oTip.y), 1e-4f) << "the 45-degree point";
    EXPECT_NEAR(0.0f, oTip.z, 1e-4f);

    // The strip, drawn with the pose's skinning matrices.
    struct Vertex
    {
        float x, y;
        uint32 iJoint;
    };
    // Top and bottom corners alternate, so vertices t to t + 2 form triangle t, four in all. The
    // middle pair belongs to Base and stays put, so the right half is skewed between a fixed edge
    // and a turned one.
    const Vertex aStrip[6] = {{-0.8f, 0.25f, iBase}, {-0.8f, -0.25f, iBase}, {0.0f, 0.25f, iBase},
                              {0.0f, -0.25f, iBase}, {0.8f, 0.25f, iBend},   {0.8f, -0.25f, iBend}};
    VB* pVB = nullptr;
    ASSERT_TRUE(VB::Create(VB::kFormatPNTWJ, VB::kUsageStatic, 0, 6, &pVB));
    ASSERT_TRUE(pVB->Lock(VB::kLockModeWrite));
    for (uint32 i = 0; i < 6; i++)
    {
        uint8* v = pVB->GetLockedData() + i * pVB->GetStride();
        const float p[3] = {aStrip[i].x, aStrip[i].y, 0.0f}, n[3] = {0, 0, 1};
        // The whole weight, 255, lies on the first joint, so a vertex follows one matrix and
        // Skinned below can work out its place with a single transform.
        const uint8 w[4] = {255, 0, 0, 0}, j[4] = {(uint8)aStrip[i].iJoint, 0, 0, 0};
        memcpy(v + pVB->GetComponentOffset(VB::kComponentPosition), p, 12);
        memcpy(v + pVB->GetComponentOffset(VB::kComponentNormal), n, 12);
        memcpy(v + pVB->GetComponentOffset(VB::kComponentWeights), w, 4);
        memcpy(v + pVB->GetComponentOffset(VB::kComponentJointIndices), j, 4);
    }
    pVB->Unlock();
    GFXMaterial* pMaterial = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
    aResources.push_back(pMaterial);
    // Colour comes from emission alone, so lighting cannot change it. Covered pixels read about
    // 200, and the test further down splits them from the background at 100.
    pMaterial->cEmissive = GFXColor::FromBytes(200, 200, 200, 255);
    pMaterial->cAmbient = pMaterial->cDiffuse = pMaterial->cSpecular = GFXColor(0x000000FFu);
    pMaterial->SetDoubleSided(true);

    Matrix44 mIdentity;
    ASSERT_TRUE(pDevice->BeginScene(true, true, false));
    pDevice->ResetMaterialOverrides();
    pDevice->SetVertexSource(pVB);
    // Drops the creator's reference while the draw is still to come, so the device has to hold its
    // own from SetVertexSource on.
    pVB->Release();
    pDevice->SetMaterial(pMaterial);
    pDevice->ePrimitiveType = 1;
    pDevice->mProjection.SetIdentity();
    pDevice->SetViewMatrix(&mIdentity, nullptr);
    pDevice->SetModelMatrix(&mIdentity, nullptr);
    // Added in joint order, because the index bytes in the vertices select a matrix by position.
    for (uint32 i = 0; i < pPose->GetJointCount(); i++)
        pDevice->aSkinningMatrices.Add(&pPose->GetJointAt(i).oSkinningMatrix);
    pDevice->Clear(true, true, false, true, GFXColor(0x000000FFu), true, true, true, true);
    ASSERT_TRUE(pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));

    // The analytic shape: the strip's triangles with the right end's two
    // corners turned like the tip. Pixels farther than one pixel from every
    // edge must show whether they are inside.
    auto Skinned = [&](const Vertex& v) {
        const Vector3 q = pPose->GetJointAt(v.iJoint).oSkinningMatrix.TransformVector44(Vector3(v.x, v.y, 0.0f));
        return Point{q.x, q.y};
    };
    Point aCorners[6];
    for (int i = 0; i < 6; i++) aCorners[i] = Skinned(aStrip[i]);
    // The 64 pixels span two units, so one is 0.03125 wide.
    const float fPixel = 2.0f / 64.0f;
    int iChecked = 0, iCovered = 0;
    for (int py = 0; py < 64; py++)
    {
        for (int px = 0; px < 64; px++)
        {
            // Pixel centres: column 0 lies at -0.984375 and column 63 at 0.984375, and row 0 is at
            // the bottom.
            const Point p{(px + 0.5f) * fPixel - 1.0f, (py + 0.5f) * fPixel - 1.0f};
            bool bInside = false;
            float fNearest = 1e9f;
            for (int t = 0; t < 4; t++)
            {
                const Point aTriangle[3] = {aCorners[t], aCorners[t + 1], aCorners[t + 2]};
                float fEdge = 0.0f;
                bInside |= InTriangle(p, aTriangle, fEdge);
                // Edges shared by two triangles count as well, so pixels along the strip's inner
                // diagonals are skipped along with those on its outline.
                fNearest = std::min(fNearest, fEdge);
            }
            if (fNearest <= fPixel) continue;
            unsigned char c[4];
            QelTest::OffscreenGL::ReadPixel(px, py, c);
            EXPECT_EQ(bInside, c[0] > 100) << "pixel " << px << ", " << py << ": " << (int)c[0];
            iChecked++;
            iCovered += bInside;
        }
    }
    // Keeps the loop from passing on an empty comparison. The unturned left half alone is 0.8 by
    // 0.5, about 410 pixels before those near edges are left out.
    EXPECT_GT(iCovered, 150) << "the strip covers a good part of the target";
    EXPECT_GT(iChecked - iCovered, 2000);
}
