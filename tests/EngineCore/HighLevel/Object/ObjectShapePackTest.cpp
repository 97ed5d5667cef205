// The shipped pack's pieces as shapes, and a camera object looking at one:
// QelMain.zpk made by the content tool and mounted as the program mounts it;
// the camera's matrices draw the piece's box in the offscreen context, and
// its outline is where the geometry puts it.
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "support/OffscreenGL.h"
#include "support/ShippedPack.h"

#include <GLES/gl.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

class ObjectShapePackTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        ASSERT_TRUE(QelTest::BuildShippedPack(oTree.Path())) << oTree.Read("contenttool.log");
        ASSERT_TRUE(QelTest::MountShippedPack(oTree.Path()));
    }
    void TearDown() override
    {
        for (Object* p : aOwned) p->Release();
        for (ObjectModel* p : aModels) p->Release();
        Kernel::GetInstance()->Shutdown();
        QelTest::OffscreenGLTest::TearDown();
    }

    ObjectModel* Model(const char* pName)
    {
        ObjectModel* p = Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel(String(pName));
        if (p) aModels.push_back(p);
        return p;
    }
    Object* FromModel(ObjectModel* pModel, uint32 iType = 0)
    {
        Object* p = pModel ? Kernel::GetInstance()->GetObjectFactory()->CreateObject(pModel, 0)
                           : Kernel::GetInstance()->GetObjectFactory()->CreateObject(iType, 0);
        if (p) aOwned.push_back(p);
        return p;
    }
    static const ObjectShapeAttributes* Shape(const Object* p)
    {
        return static_cast<const ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    }

    QelTest::TempTree oTree;
    std::vector<Object*> aOwned;
    std::vector<ObjectModel*> aModels;
};

TEST_F(ObjectShapePackTest, ThePiecesAreShapesInTheirColours)
{
    struct Piece
    {
        const char* pName;
        const char* pMesh;
        const char* pMaterial;
        // The collectibles and the mine also carry a sensor.
        bool bSensor = false;
    };
    std::vector<Piece> aPieces = {
        {"diamondBLUE", "Diamond", "PaintBlue", true},
        {"diamondRED", "Diamond", "PaintRed", true},
        {"diamondGREEN", "Diamond", "PaintGreen", true},
        {"diamondYELLOW", "Diamond", "PaintYellow", true},
        {"RedStar", "Star", "PaintStar", true},
        {"hoploop", "HoopRing", "PaintHoop"},
        {"BlitzCollectTime", "Crystal", "PaintTime", true},
        {"BlitzCollectCoin", "Coin", "PaintCoin", true},
        {"BlitzCollectX", "Cube", "PaintX", true},
    };
    // The barriers and walls carry their own meshes, named after them, and
    // their sensors; the walls wear their stage's material, five each.
    std::vector<std::string> aNames, aMaterials;
    for (int i = 0; i < 6; i++)
    {
        aNames.push_back("barrier" + std::to_string(i));
        aMaterials.push_back("PaintBarrier" + std::to_string(i));
    }
    for (int i = 1; i <= 20; i++)
    {
        aNames.push_back("tron_obs" + std::to_string(i));
        aMaterials.push_back("Stage" + std::to_string((i - 1) / 5 + 1));
    }
    for (size_t i = 0; i < aNames.size(); i++)
        aPieces.push_back({aNames[i].c_str(), aNames[i].c_str(), aMaterials[i].c_str(), true});

    for (const Piece& o : aPieces)
    {
        ObjectModel* pModel = Model(o.pName);
        ASSERT_NE(nullptr, pModel) << o.pName;
        Object* p = FromModel(pModel);
        ASSERT_NE(nullptr, p) << o.pName;
        EXPECT_EQ((uint32)Object::kTypeShape | (o.bSensor ? (uint32)Object::kTypeSensor : 0u), p->GetType())
            << o.pName;
        const GFXMeshInstance* pInstance = Shape(p)->GetMeshInstance();
        ASSERT_NE(nullptr, pInstance) << o.pName;
        ASSERT_NE(nullptr, pInstance->GetMesh()) << o.pName;
        EXPECT_EQ(String(o.pMesh), pInstance->GetMesh()->GetName()) << o.pName;
        ASSERT_NE(nullptr, pInstance->GetMaterial(0)) << o.pName;
        EXPECT_EQ(String(o.pMaterial), pInstance->GetMaterial(0)->GetName()) << o.pName;
        // The object's box is the mesh's, with the sensors' around it.
        Box b = pInstance->GetMesh()->GetBoundingBox();
        const ObjectSensorAttributes* pSensors =
            static_cast<const ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
        for (uint32 i = 0; pSensors && i < pSensors->GetSensorCount(); i++) b.Extend(pSensors->GetSensorLocalBoxAt(i));
        p->Update(true);
        for (int i = 0; i < 3; i++)
        {
            EXPECT_NEAR(b.oMin[i], p->GetBoundingBox().oMin[i], 1e-5f) << o.pName;
            EXPECT_NEAR(b.oMax[i], p->GetBoundingBox().oMax[i], 1e-5f) << o.pName;
        }
    }

    // The glass: a group of four panes, side by side.
    Object* pGlass = FromModel(Model("glass"));
    ASSERT_NE(nullptr, pGlass);
    ASSERT_EQ((uint32)Object::kTypeGroup, pGlass->GetType());
    const ObjectGroupAttributes* pPanes = pGlass->GetGroupAttributes();
    ASSERT_EQ(4u, pPanes->GetSubObjectCount());
    for (uint32 i = 0; i < 4; i++)
    {
        const Object* pPane = pPanes->GetSubObjectAt(i);
        ASSERT_NE(nullptr, Shape(pPane));
        ASSERT_NE(nullptr, Shape(pPane)->GetMeshInstance());
        EXPECT_EQ(String("Pane"), Shape(pPane)->GetMeshInstance()->GetMesh()->GetName());
        EXPECT_EQ(pGlass, pPane->GetParent());
    }
    pGlass->Update(true);
    EXPECT_NEAR(-0.51f, pGlass->GetBoundingBox().oMin.x, 1e-5f);
    EXPECT_NEAR(0.51f, pGlass->GetBoundingBox().oMax.y, 1e-5f);
}

TEST_F(ObjectShapePackTest, ACameraObjectDrawsABarriersOutline)
{
    // The barrier as the generator places it, scaled (9.5, 9.5, 1), turned
    // a quarter about Y (its width runs along Z) and moved so that its box
    // stands centred on the X axis: its front face lies at x = h, h its
    // half depth.
    Object* pBarrier = FromModel(Model("barrier2"));
    ASSERT_NE(nullptr, pBarrier);
    const Box oLocal = Shape(pBarrier)->GetMeshInstance()->GetMesh()->GetBoundingBox();
    const Vector3 vHalf = (oLocal.oMax - oLocal.oMin) * 0.5f, vCentre = (oLocal.oMax + oLocal.oMin) * 0.5f;
    ASSERT_NEAR(0.0f, vCentre.z, 1e-5f);
    Quaternion qQuarter;
    qQuarter.SetAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    pBarrier->GetTransform().SetRotation(qQuarter, Transform::kSpaceParent);
    pBarrier->GetTransform().oScale = Vector3(9.5f, 9.5f, 1.0f);
    pBarrier->Update(true);
    Vector3 vShift(vCentre.x * 9.5f, vCentre.y * 9.5f, 0.0f);
    pBarrier->GetTransform().LocalToParent(vShift, false, true, false, false);
    pBarrier->GetTransform().SetTranslation(-vShift, Transform::kSpaceParent);
    pBarrier->Update(true);

    // The camera at x = 12, turned to look along -X at the barrier.
    const float fCamera = 12.0f;
    Object* pCamera = FromModel(nullptr, Object::kTypeCamera);
    ASSERT_NE(nullptr, pCamera);
    pCamera->GetTransform().SetTranslation(Vector3(fCamera, 0, 0), Transform::kSpaceParent);
    for (float fAngle : {1.5707964f, -1.5707964f})
    {
        Quaternion q;
        q.SetAxisAngle(Vector3(0, 1, 0), fAngle);
        pCamera->GetTransform().SetRotation(q, Transform::kSpaceParent);
        pCamera->Update(true);
        const Vector3 oAhead = pCamera->GetTransform().GetGlobalMatrix().TransformVector33(Vector3(0, 0, -1));
        if (oAhead.x < -0.999f) break;
    }
    ASSERT_LT(pCamera->GetTransform().GetGlobalMatrix().TransformVector33(Vector3(0, 0, -1)).x, -0.999f);
    ObjectCameraAttributes& c = *static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));

    // Seen from d = 12 - h through a field of view whose tangent is t, a
    // half extent e covers e / d / t of the half screen (32 pixels).
    const float t = std::tan(c.fFieldOfView);
    const float d = fCamera - vHalf.z;
    const float fHalfWide = 9.5f * vHalf.x / d / t * 32.0f;
    const float fHalfHigh = 9.5f * vHalf.y / d / t * 32.0f;

    struct Case
    {
        float fRotation;
        float fHalfX, fHalfY;
    };
    for (const Case& o : {Case{0.0f, fHalfWide, fHalfHigh}, Case{90.0f, fHalfHigh, fHalfWide}})
    {
        c.ComputeMatrices(1.0f, o.fRotation);
        // The box's twelve triangles in its own space, drawn through the
        // camera's projection and view and the barrier's placement.
        const Vector3 a = oLocal.oMin, b = oLocal.oMax;
        const Vector3 k[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                              {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
        const int aFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
        std::vector<float> aVertices;
        for (const auto& f : aFaces)
            for (int i : {0, 1, 2, 0, 2, 3})
                for (int j = 0; j < 3; j++) aVertices.push_back(k[f[i]][j]);
        const Matrix44 oModelView = c.GetViewMatrix() * pBarrier->GetTransform().GetGlobalMatrix();
        glViewport(0, 0, 64, 64);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(c.GetProjectionMatrix().GetElements());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(oModelView.GetElements());
        glColor4f(1, 1, 1, 1);
        QelTest::OffscreenGL::TakeArraysFromDevice();
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, aVertices.data());
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(aVertices.size() / 3));
        glDisableClientState(GL_VERTEX_ARRAY);
        ASSERT_EQ((GLenum)GL_NO_ERROR, glGetError());

        // Every pixel whose centre lies more than a pixel inside the outline
        // is lit, every one more than a pixel outside is dark.
        std::vector<unsigned char> aPixels(64 * 64 * 4);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, aPixels.data());
        int iLit = 0, iWrong = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
            {
                const float dx = std::fabs(x + 0.5f - 32.0f) - o.fHalfX;
                const float dy = std::fabs(y + 0.5f - 32.0f) - o.fHalfY;
                const bool bLit = aPixels[(y * 64 + x) * 4] > 127;
                iLit += bLit;
                if ((dx < -1.0f && dy < -1.0f && !bLit) || ((dx > 1.0f || dy > 1.0f) && bLit)) iWrong++;
            }
        EXPECT_EQ(0, iWrong) << "rotation " << o.fRotation;
        EXPECT_GT(iLit, 100) << "rotation " << o.fRotation;
    }
}

} // namespace
