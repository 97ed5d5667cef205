// What the player sees of each stage of the shipped pack: pictures drawn by
// the main renderer in the offscreen context at 640 x 360 from the stage's
// own camera, once the camera rig is built as the level loading builds it
// and the camera's path stands at key frames 2, 100 and 300. The tube fills
// the picture; its fog darkens it the further away it is (the picture over
// the same one drawn without fog falls from the edges toward the far end
// of the tube, ring by ring); and a wall, a barrier and a diamond placed at
// the object path 45 key frames ahead each show in the colour they have
// close up.
#include "RidePackSupport.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "support/ShippedGameOnGL.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Ride::Stage;

namespace
{

const int kWidth = 640;
const int kHeight = 360;
const int kPixels = kWidth * kHeight;
const float kKeyFrames[] = {2.0f, 100.0f, 300.0f};

struct Colour
{
    float r = 0, g = 0, b = 0;
    float Luminance() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
};

// Distance between the chromaticities (the shares of red, green and blue)
// of two colours: what fog, which darkens, changes least.
float ChromaDistance(const Colour& a, const Colour& b)
{
    const float sa = a.r + a.g + a.b + 1e-3f, sb = b.r + b.g + b.b + 1e-3f;
    const float dr = a.r / sa - b.r / sb, dg = a.g / sa - b.g / sb, db = a.b / sa - b.b / sb;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// RGBA rows from the bottom.
struct Picture
{
    std::vector<uint8_t> a = std::vector<uint8_t>((size_t)kPixels * 4);
    Colour At(int i) const { return Colour{(float)a[i * 4], (float)a[i * 4 + 1], (float)a[i * 4 + 2]}; }
};

// The pixels where a piece changed the picture, and their mean colour with
// and without it.
struct Change
{
    int n = 0;
    Colour oWith, oWithout;
};
Change Changed(const Picture& oWith, const Picture& oWithout)
{
    Change o;
    for (int i = 0; i < kPixels; i++)
    {
        int d = 0;
        for (int c = 0; c < 3; c++) d = std::max(d, std::abs((int)oWith.a[i * 4 + c] - (int)oWithout.a[i * 4 + c]));
        if (d <= 24) continue;
        const Colour a = oWith.At(i), b = oWithout.At(i);
        o.oWith.r += a.r, o.oWith.g += a.g, o.oWith.b += a.b;
        o.oWithout.r += b.r, o.oWithout.g += b.g, o.oWithout.b += b.b;
        o.n++;
    }
    for (Colour* p : {&o.oWith, &o.oWithout})
        if (o.n) p->r /= (float)o.n, p->g /= (float)o.n, p->b /= (float)o.n;
    return o;
}

class RideStagePicturePackTest : public QelTest::ShippedGameOnGLTest
{
protected:
    RideStagePicturePackTest() : ShippedGameOnGLTest(kWidth, kHeight) {}

    Picture Draw(Scene* p)
    {
        Picture o;
        EXPECT_TRUE(pRenderer->Draw(p, true));
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, o.a.data());
        return o;
    }

    // Where a world point lands on the picture, in pixels from its lower
    // left.
    static Vector2 OnScreen(const Object& oCamera, const Vector3& v)
    {
        const ObjectCameraAttributes& c =
            *static_cast<const ObjectCameraAttributes*>(oCamera.GetAttributes(Object::kTypeCamera));
        Vector3 q;
        c.ProjectPoint(q, v);
        return Vector2((q.x + 1.0f) * 0.5f * kWidth, (q.y + 1.0f) * 0.5f * kHeight);
    }
};

TEST_F(RideStagePicturePackTest, TheTubeFillsThePictureAndItsFogDeepensWithDistance)
{
    // The stages, and the main menu, whose camera rides the same rig with a
    // longer view.
    std::vector<std::pair<std::string, float>> aScenes;
    for (int iStage = 1; iStage <= 7; iStage++) aScenes.push_back({"stage" + std::to_string(iStage), 350.0f});
    aScenes.push_back({"menu", 1000.0f});
    for (const auto& oScene : aScenes)
    {
        const std::string& sStage = oScene.first;
        Stage o(*pGame, sStage, oScene.second);
        ASSERT_TRUE(o.IsReady()) << sStage;
        Scene* pScene = o.GetScene();
        const float fFog = pScene->GetFogDensity();
        ASSERT_GT(fFog, 0.0f) << sStage;
        for (const float f : kKeyFrames)
        {
            SCOPED_TRACE(sStage + " at key frame " + std::to_string((int)f));
            o.MoveTo(f);
            const Picture oFogged = Draw(pScene);
            // The tube's pixels: those that change when it is hidden (the
            // background or the menu's sky shows there then).
            o.GetTube()->RemoveFlags(Object::kFlagVisible);
            const Picture oNoTube = Draw(pScene);
            o.GetTube()->AddFlags(Object::kFlagVisible);
            int iTube = 0;
            for (int i = 0; i < kPixels; i++)
            {
                int d = 0;
                for (int c = 0; c < 3; c++)
                    d = std::max(d, std::abs((int)oFogged.a[i * 4 + c] - (int)oNoTube.a[i * 4 + c]));
                iTube += d > 2;
            }
            EXPECT_GE(iTube, kPixels * 85 / 100) << "pixels of the tube, not the background";

            pScene->SetFogDensity(0.0f);
            const Picture oClear = Draw(pScene);
            pScene->SetFogDensity(fFog);
            // Rings round the far end of the tube (where the path 90 key
            // frames ahead lands): each pixel keeps a share f of its clear
            // light and takes 1 - f of the fog's colour; the mean share
            // falls from each ring to the next one in.
            o.MoveTo(f + 90.0f - QelTest::Ride::kObjectPathLead);
            const Vector2 c =
                OnScreen(*o.GetCamera(), o.GetObjHelp()->GetTransform().GetTranslation(Transform::kSpaceGlobal));
            o.MoveTo(f);
            const GFXColor cFog = pScene->GetFogColor();
            const float fFogLight =
                Colour{(float)cFog.GetRed(), (float)cFog.GetGreen(), (float)cFog.GetBlue()}.Luminance();
            const float aBounds[] = {20.0f, 40.0f, 80.0f, 160.0f, 1e9f};
            float aShare[5] = {0, 0, 0, 0, 0}, aCount[5] = {0, 0, 0, 0, 0}, aLight[5] = {0, 0, 0, 0, 0};
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++)
                {
                    const float fClear = oClear.At(y * kWidth + x).Luminance();
                    // Far enough from the fog's light for the share to show.
                    if (std::fabs(fClear - fFogLight) < 30.0f) continue;
                    const float d = std::hypot(x + 0.5f - c.x, y + 0.5f - c.y);
                    const int k = (int)(std::find_if(std::begin(aBounds), std::end(aBounds),
                                                     [d](float b) { return d < b; }) -
                                        std::begin(aBounds));
                    aShare[k] += (oFogged.At(y * kWidth + x).Luminance() - fFogLight) / (fClear - fFogLight);
                    aLight[k] += fClear;
                    aCount[k]++;
                }
            for (int k = 0; k < 5; k++)
            {
                ASSERT_GT(aCount[k], 30.0f) << "pixels in ring " << k;
                aShare[k] /= aCount[k];
                aLight[k] /= aCount[k];
            }
            for (int k = 0; k + 1 < 5; k++)
                EXPECT_LT(aShare[k] + 0.01f, aShare[k + 1]) << "ring " << k << " lies further away than ring " << k + 1;
            EXPECT_LT(aShare[0], 0.9f) << "the far end is fogged";
            // The fog is darker than the wall it covers: the picture darkens
            // with distance.
            EXPECT_LT(fFogLight, aLight[4]);
            EXPECT_GT(aShare[4], 0.95f) << "the near wall is clear";
        }
    }
}

TEST_F(RideStagePicturePackTest, AWallABarrierAndADiamondAheadShowInTheirColours)
{
    const struct
    {
        const char* pModel;
        Vector3 vScale;
        bool bOnWall;
        // Changed pixels at least, 45 key frames ahead.
        int iPixels;
    } aPieces[] = {
        {"tron_obs1", Vector3(9.5f, 9.5f, 10.0f), false, 150},
        {"barrier0", Vector3(9.5f, 9.5f, 1.0f), false, 40},
        {"diamondBLUE", Vector3(1, 1, 1), true, 8},
    };
    for (int iStage = 1; iStage <= 7; iStage++)
    {
        const std::string sStage = "stage" + std::to_string(iStage);
        Stage o(*pGame, sStage);
        ASSERT_TRUE(o.IsReady()) << sStage;
        Scene* pScene = o.GetScene();
        for (const float f : kKeyFrames)
            for (const auto& e : aPieces)
            {
                SCOPED_TRACE(sStage + " at key frame " + std::to_string((int)f) + ", " + e.pModel);
                // Its colour close up: placed 8 key frames before the camera.
                o.MoveTo(f + 8.0f - QelTest::Ride::kObjectPathLead);
                o.MoveCamera(f);
                const Picture oBare = Draw(pScene);
                Object* p = o.Place(e.pModel, e.vScale, 0.0f, e.bOnWall);
                ASSERT_NE(nullptr, p);
                const Change oNear = Changed(Draw(pScene), oBare);
                pScene->RemoveObject(p, true);
                ASSERT_GT(oNear.n, 200);

                // Placed by the generators' rule, 45 key frames ahead.
                o.MoveTo(f);
                const Picture oAhead = Draw(pScene);
                p = o.Place(e.pModel, e.vScale, 0.0f, e.bOnWall);
                const Change oFar = Changed(Draw(pScene), oAhead);
                pScene->RemoveObject(p, true);
                EXPECT_GE(oFar.n, e.iPixels) << "pixels it changes";
                // Where it stands, the picture takes its colour.
                EXPECT_LT(ChromaDistance(oFar.oWith, oNear.oWith) * 2.0f,
                          ChromaDistance(oFar.oWithout, oNear.oWith));
            }
    }
}

} // namespace
