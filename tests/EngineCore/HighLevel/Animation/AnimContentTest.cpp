// The game's clips and banks, loaded in player mode from the pack the build
// ships: the tube's path meets the points of its content description and
// points its X axis along the way, an object playing it stands on those
// points, the beat clips ride the same path, every clip bakes what moves,
// and the models' objects play their banks.
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/LogCapture.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// One key of the described path. DescribedPoint expects the keys in rising frame order with no
// frame given twice, since it divides by the distance between neighbours.
struct Point
{
    uint32 iFrame;
    float a[3];
};

// The translation keys of the "path" channel of "TubePath" as the content
// description gives them.
std::vector<Point> DescribedPath()
{
    std::vector<Point> aPoints;
    XMLObject oDescription;
    const std::string sPath = std::string(QEL_TEST_DATA_DIR) + "/../../content/QelMain.xml";
    // A function that returns a value can't use gtest's ASSERT macros, so a failed read is only
    // recorded here. The empty list that follows is what stops the test, through the callers'
    // ASSERT_FALSE on it.
    EXPECT_TRUE(oDescription.CreateFromFile(sPath.c_str()));
    const XMLNode* pPack = oDescription.RootElement();
    if (!pPack) return aPoints;
    const Array<XMLNode*> aClips = pPack->GetChilds("AnimClip");
    for (uint32 i = 0; i < aClips.GetCount(); i++)
    {
        if (std::string(aClips[i]->Attribute("name")) != "TubePath") continue;
        const XMLNode* pKeys = aClips[i]->GetChild("Channel")->GetChild("Translation");
        std::istringstream oAll(pKeys->Attribute("keys"));
        std::string sKey;
        // Keys are separated by semicolons: "0: 0 0 0; 5: 1 1 1" gives "0: 0 0 0" and " 5: 1 1 1".
        // The blank in front of the second does no harm, as the extraction below skips white
        // space.
        while (std::getline(oAll, sKey, ';'))
        {
            std::istringstream oKey(sKey);
            Point p;
            char c;
            // The char takes the colon after the frame number: "5: 1 1 1" reads as frame 5, ':'
            // and the point (1, 1, 1).
            oKey >> p.iFrame >> c >> p.a[0] >> p.a[1] >> p.a[2];
            aPoints.push_back(p);
        }
    }
    return aPoints;
}

// The described line at a frame: on a key, its point; between, the straight
// line between the two.
Vector3 DescribedPoint(const std::vector<Point>& aPoints, uint32 iFrame)
{
    // Written as i + 1 < size so that an empty list or a single key gives no pass; size() - 1
    // would wrap round for an empty one.
    for (size_t i = 0; i + 1 < aPoints.size(); i++)
    {
        const Point& a = aPoints[i];
        const Point& b = aPoints[i + 1];
        // Both ends count as inside, so a frame on an inner key is answered by the earlier of its
        // two segments, with u = 1. The later one would give the same point with u = 0.
        if (iFrame < a.iFrame || iFrame > b.iFrame) continue;
        // The share of the segment already covered: between keys at frames 10 and 20, frame 14
        // gives u = 0.4. The casts keep this from being an integer division, which would give 0 up
        // to the segment's end.
        const float u = (float)(iFrame - a.iFrame) / (float)(b.iFrame - a.iFrame);
        return Vector3(a.a[0] + (b.a[0] - a.a[0]) * u, a.a[1] + (b.a[1] - a.a[1]) * u,
                       a.a[2] + (b.a[2] - a.a[2]) * u);
    }
    ADD_FAILURE() << "frame " << iFrame << " lies outside the description";
    return Vector3();
}

// Fixture for the tests that read the shipped pack. ClipOfBank hands out counted references, so
// each test has to release the clips it gets.
class AnimContentTest : public QelTest::SuitePackTest
{
protected:
    // Clip 0 of the bank of that name, with a reference the caller drops.
    AnimClip* ClipOfBank(const char* pName)
    {
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        AnimBank* pBank =
            static_cast<AnimBank*>(pFactory->GetResource(Resource::kTypeAnimBank, String(pName)));
        // The failure is recorded here and the null return lets the caller's ASSERT end the test,
        // since this function can't do so itself.
        EXPECT_NE(nullptr, pBank) << pName;
        if (!pBank) return nullptr;
        AnimClip* pClip = pBank->GetClip(0);
        // The clip's own reference is taken before the bank is released. The bank may be the only
        // other holder of the clip, and the pointer returned must outlive it.
        if (pClip) pClip->AddRef();
        EXPECT_EQ(1u, pBank->GetClipCount());
        pBank->Release();
        return pClip;
    }

    // As a fixture member it is in place before the test body runs, so errors logged while the
    // banks load are caught as well.
    QelTest::LogCapture oLog;
};

// Evaluates the translation of one channel at a key frame, on the baked track or on the one it was
// baked from. The vector starts far away from any real position, so a failed evaluation also shows
// up in the caller's comparisons.
Vector3 TranslationAt(const AnimClip& o, const char* pChannel, bool bBaked, float t)
{
    const AnimChannel* p = o.GetChannel(AnimClip::ComputeChannelID(String(pChannel)));
    Vector3 v(-1e9f, -1e9f, -1e9f);
    // The && keeps a missing channel from being dereferenced: it becomes a recorded failure and
    // the far-away vector is returned.
    EXPECT_TRUE(p && p->GetTrack(AnimTrack::kTypeTranslation, bBaked)->GetCurve().Evaluate(t, v));
    return v;
}

} // namespace

// Compares the clip in the pack with the XML it was built from, so the expected points follow the
// content when the path is edited. The name and the range of 0 to 400 are fixed here and have to
// be changed along with it.
TEST_F(AnimContentTest, TubePathMeetsItsDescribedPointsAlongItsWay)
{
    const std::vector<Point> aPoints = DescribedPath();
    ASSERT_FALSE(aPoints.empty());
    AnimClip* pPath = ClipOfBank("TubePath");
    ASSERT_NE(nullptr, pPath);
    EXPECT_STREQ("TubePath", pPath->GetName().GetBuffer());
    EXPECT_EQ(0u, pPath->GetFirstKeyFrame());
    EXPECT_EQ(400u, pPath->GetLastKeyFrame());
    const AnimChannel* pChannel = pPath->GetChannel(AnimClip::ComputeChannelID(String("path")));
    ASSERT_NE(nullptr, pChannel);
    // The mask is compared as a whole, so a track baked needlessly fails this just as a missing
    // one does.
    EXPECT_EQ(0x06u, pChannel->GetBakedMask());

    for (uint32 f : {2u, 45u, 200u, 400u})
    {
        const Vector3 e = DescribedPoint(aPoints, f);
        // Both versions of the track have to meet the same points, because a controller picks one
        // or the other by its playback speed.
        for (bool bBaked : {false, true})
        {
            SCOPED_TRACE(std::to_string(f) + (bBaked ? " baked" : ""));
            const Vector3 v = TranslationAt(*pPath, "path", bBaked, (float)f);
            EXPECT_NEAR(e.x, v.x, 1e-5f);
            EXPECT_NEAR(e.y, v.y, 1e-5f);
            EXPECT_NEAR(e.z, v.z, 1e-5f);
        }

        // The path's X axis points where the line goes next.
        if (f == 400) continue;
        Quaternion q;
        ASSERT_TRUE(pChannel->GetTrack(AnimTrack::kTypeRotation, true)->GetCurve().Evaluate((float)f, q));
        Matrix44 m;
        m.CreateRotation(q);
        const Vector3 oAxis = m.GetColumn(0);
        // The direction is measured from five frames before to five after. At frame 2 the window
        // is 0 to 7, because 2 - 5 would wrap in unsigned arithmetic. At 400 it would end at 405,
        // past the last key, which is why that frame was left out above.
        Vector3 d = DescribedPoint(aPoints, f + 5) - DescribedPoint(aPoints, f >= 5 ? f - 5 : 0);
        d = d / d.GetLength();
        // Both vectors have length 1, so the product is the cosine of the angle between them. A
        // tolerance of 0.002 allows about 3.6 degrees, and an axis pointing backwards would give
        // -1.
        EXPECT_NEAR(1.0f, oAxis.Dot(d), 2e-3f) << f;
    }
    pPath->Release();
}

// Takes the same points through the whole chain of bank, controller and object transform, where
// the test above evaluates the curves directly.
TEST_F(AnimContentTest, AnObjectPlayingTubePathStandsOnItsPoints)
{
    // The path helpers of the stages play the bank on channel "path"; the
    // pose shows the cursor the frame started with.
    const std::vector<Point> aPoints = DescribedPath();
    ASSERT_FALSE(aPoints.empty());
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    AnimBank* pBank = static_cast<AnimBank*>(pFactory->GetResource(Resource::kTypeAnimBank, String("TubePath")));
    ASSERT_NE(nullptr, pBank);
    Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0);
    ASSERT_TRUE(p->CreateAnimController());
    AnimController& o = *p->GetAnimController();
    o.SetAnimBank(pBank);
    // The controller holds a reference of its own after SetAnimBank, so the one from GetResource
    // can go at once.
    pBank->Release();
    o.SetObjectChannel(String("path"));
    o.ChangePlaybackKeyFrameBegin(0, 2);
    for (const uint32 f : {45u, 200u})
    {
        SCOPED_TRACE(f);
        // Slow and fast playback: interpolated and baked tracks.
        for (const float fSpeed : {0.5f, 60.0f})
        {
            // Set anew for each speed, because the frame run for the previous speed has moved the
            // cursor on. At speed 60 a frame of 1/60 s takes it from 45 to 46, but the pose still
            // belongs to 45.
            o.ChangePlaybackCursor(0, (float)f);
            o.ChangePlaybackSpeed(0, fSpeed);
            // Without a camera the level of detail has no distance to go by, so this frame is
            // posed even though it isn't forced.
            o.RunOneFrame(1.0f / 60.0f, nullptr, false);
            p->Update(false);
            const Vector3 e = DescribedPoint(aPoints, f);
            const Vector3 v = p->GetTransform().GetTranslation(Transform::kSpaceGlobal);
            EXPECT_NEAR(e.x, v.x, 1e-5f) << fSpeed;
            EXPECT_NEAR(e.y, v.y, 1e-5f) << fSpeed;
            EXPECT_NEAR(e.z, v.z, 1e-5f) << fSpeed;
        }
    }
    p->Release();
}

TEST_F(AnimContentTest, ShippedClipsLoadAndBakeWhatMoves)
{
    const struct
    {
        const char* pName;
        std::vector<std::string> aChannels;
        uint32 iFirst, iLast;
        uint16 iBakedMask;
    } aCases[] = {
        {"scene_1_3_6_animation", {"beat"}, 2, 400, 0x0E},
        {"scene_2_4_5_7_animation", {"beat"}, 2, 400, 0x0E},
        {"glass",
         {"glass1", "glass2", "glass3", "glass4", "glass5", "glass6", "glass7", "glass8"},
         0,
         240,
         0x06},
    };
    // The path is the reference for both beat clips, so it is loaded once and kept until the loop
    // is done.
    AnimClip* pPath = ClipOfBank("TubePath");
    ASSERT_NE(nullptr, pPath);
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        AnimClip* p = ClipOfBank(c.pName);
        ASSERT_NE(nullptr, p);
        // The count is checked along with the names below: with every listed channel found and the
        // numbers equal, the clip has no channel beyond those listed.
        EXPECT_EQ(c.aChannels.size(), p->GetChannelCount());
        EXPECT_EQ(c.iFirst, p->GetFirstKeyFrame());
        EXPECT_EQ(c.iLast, p->GetLastKeyFrame());
        for (const std::string& s : c.aChannels)
        {
            const AnimChannel* pChannel = p->GetChannel(AnimClip::ComputeChannelID(String(s.c_str())));
            ASSERT_NE(nullptr, pChannel) << s;
            EXPECT_STREQ(s.c_str(), pChannel->GetName().GetBuffer());
            EXPECT_EQ(c.iBakedMask, pChannel->GetBakedMask()) << s;
        }
        // The beat objects ride the tube's centre line.
        if (c.aChannels[0] == "beat")
        {
            // Starts at 2, where the beat clips begin, although the path itself starts at 0. Frame
            // numbers mean the same in both clips, so one t serves for both.
            for (float t : {2.0f, 45.0f, 123.0f, 400.0f})
            {
                const Vector3 a = TranslationAt(*p, "beat", true, t),
                              b = TranslationAt(*pPath, "path", true, t);
                EXPECT_NEAR(b.x, a.x, 1e-4f) << t;
                EXPECT_NEAR(b.y, a.y, 1e-4f) << t;
                EXPECT_NEAR(b.z, a.z, 1e-4f) << t;
            }
        }
        p->Release();
    }
    pPath->Release();
    // Catches a load that went through but logged an error on the way, which none of the checks
    // above would notice.
    EXPECT_TRUE(oLog.Texts('E').empty());
}

// Runs the content tool on its own, without the pack fixture, and checks that a rejected
// description neither replaces the old pack nor leaves other files behind.
TEST(AnimContentTool, BadAnimationDescriptionsLeaveThePackAsItWas)
{
    // A valid channel, so that an entry built from it can fail only for the fault added around it.
    // Given twice in one clip, it is itself the fault: two channels of the same name.
    const std::string sGood = "<Channel name=\"c\"><Translation keys=\"0: 0 0 0; 5: 1 1 1\"/></Channel>";
    // Each entry has one fault, in this order: two keys on one frame, a missing coordinate, a
    // negative frame, a value that isn't a number, a channel without tracks, a repeated channel, a
    // path into an unknown clip, a range that runs backwards, an unknown clip in a bank, a
    // repeated entry ID, and a name that leaves its folder.
    const std::string aClips[] = {
        "<AnimClip name=\"A\"><Channel name=\"c\"><Translation keys=\"5: 0 0 0; 5: 1 1 "
        "1\"/></Channel></AnimClip>",
        "<AnimClip name=\"A\"><Channel name=\"c\"><Translation keys=\"0: 0 0\"/></Channel></AnimClip>",
        "<AnimClip name=\"A\"><Channel name=\"c\"><Rotation keys=\"-1: 0 0 0\"/></Channel></AnimClip>",
        "<AnimClip name=\"A\"><Channel name=\"c\"><Scale keys=\"0: 1 1 nan\"/></Channel></AnimClip>",
        "<AnimClip name=\"A\"><Channel name=\"c\"/></AnimClip>",
        "<AnimClip name=\"A\">" + sGood + sGood + "</AnimClip>",
        "<AnimClip name=\"A\"><Channel name=\"d\" path=\"B/c\" from=\"0\" to=\"5\"/></AnimClip>",
        "<AnimClip name=\"A\">" + sGood +
            "</AnimClip><AnimClip name=\"B\"><Channel name=\"d\" path=\"A/c\" "
            "from=\"5\" to=\"2\"/></AnimClip>",
        "<AnimClip name=\"A\">" + sGood +
            "</AnimClip><AnimBank name=\"K\"><Entry id=\"0\" clip=\"Z\"/></AnimBank>",
        "<AnimClip name=\"A\">" + sGood +
            "</AnimClip><AnimBank name=\"K\"><Entry id=\"1\" clip=\"A\"/>"
            "<Entry id=\"1\" clip=\"A\"/></AnimBank>",
        "<AnimClip name=\"../A\">" + sGood + "</AnimClip>",
        // Models whose controller names no bank of the pack or bad flags.
        "<Model name=\"M\" animbank=\"Z\" channel=\"c\"/>",
        "<AnimClip name=\"A\">" + sGood +
            "</AnimClip><AnimBank name=\"K\"><Entry id=\"0\" clip=\"A\"/></AnimBank>"
            "<Model name=\"M\" animbank=\"K\" animflags=\"9\"/>",
        "<AnimClip name=\"A\">" + sGood +
            "</AnimClip><AnimBank name=\"K\"><Entry id=\"0\" clip=\"A\"/></AnimBank>"
            "<Model name=\"M\" animbank=\"K\" animflags=\"2.5\"/>",
    };
    for (const std::string& sClips : aClips)
    {
        // A new tree for each case, so the listing at the end shows what this one run left.
        QelTest::TempTree oScratch;
        oScratch.Write("content.xml", "<Pack><Game name=\"Main\"/>" + sClips + "</Pack>");
        oScratch.Write("QelMain.zpk", "the previous pack");
        // Exactly 1 is expected, so a tool that crashes or ends with some other code fails too.
        EXPECT_EQ(1, QelTest::RunContentTool(oScratch.Path("content.xml"), oScratch.Path("QelMain.zpk"),
                                             oScratch.Path("log")))
            << sClips;
        EXPECT_EQ("the previous pack", oScratch.Read("QelMain.zpk")) << sClips;
        // Three names and no more: a half-written or temporary pack left next to the old one would
        // appear here.
        EXPECT_EQ("QelMain.zpk content.xml log", oScratch.List()) << sClips;
    }
}

// Models with one object and models made of a group go through the same loop. The expected
// positions are those at each clip's first key frame, which is 2 for the beat clips and 0 for the
// glass.
TEST_F(AnimContentTest, ModelsPlayTheirBanks)
{
    // The beat objects on their stage's bank; each pane of the glass on the
    // bank "glass" with its own channel, standing in its place at the
    // clip's first key frame.
    ObjectModelFactory* pModels = Kernel::GetInstance()->GetObjectModelFactory();
    struct Played
    {
        const char* pBank;
        const char* pChannel;
        Vector3 oAtFirstFrame;
    };
    const struct
    {
        const char* pModel;
        std::vector<Played> aObjects; // the default object, or its sub-objects
    } aCases[] = {
        {"scene_1_3_6_animation", {{"scene_1_3_6_animation", "beat", Vector3(2, 0.1236f, 0.2502f)}}},
        {"scene_2_4_5_7_animation", {{"scene_2_4_5_7_animation", "beat", Vector3(2, 0.1236f, 0.2502f)}}},
        {"glass",
         {{"glass", "glass1", Vector3(-0.26f, 0.26f, 0)},
          {"glass", "glass2", Vector3(0.26f, 0.26f, 0)},
          {"glass", "glass3", Vector3(-0.26f, -0.26f, 0)},
          {"glass", "glass4", Vector3(0.26f, -0.26f, 0)}}},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pModel);
        ObjectModel* pModel = pModels->GetObjectModel(String(c.pModel));
        ASSERT_NE(nullptr, pModel);
        Object* pDefault = pModel->GetDefaultObject();
        const ObjectGroupAttributes* pGroup = pDefault->GetGroupAttributes();
        for (uint32 i = 0; i < c.aObjects.size(); i++)
        {
            // Without group attributes the model's only object is its default one, and the case
            // then lists a single entry.
            Object* p = pGroup ? pGroup->GetSubObjectAt(i) : pDefault;
            AnimController* pController = p->GetAnimController();
            ASSERT_NE(nullptr, pController) << i;
            EXPECT_TRUE(p->HasFlags(Object::kFlagHasAnimController));
            ASSERT_NE(nullptr, pController->GetAnimBank());
            EXPECT_STREQ(c.aObjects[i].pBank, pController->GetAnimBank()->GetName().GetBuffer());
            EXPECT_STREQ(c.aObjects[i].pChannel, pController->GetObjectChannelName().GetBuffer());
            // Equality rather than a bit test: the shipped models must have no other flag set.
            EXPECT_EQ((uint32)AnimController::kFlagPlaybackEnabled, pController->GetFlags());
            // A forced frame of no time: the pose is taken at the cursor the bank set, and the
            // cursor doesn't move.
            pController->RunOneFrame(0.0f, nullptr, true);
            // Read relative to the parent, so the place of the group itself doesn't enter into a
            // pane's position.
            const Vector3 v = p->GetTransform().GetTranslation(Transform::kSpaceParent);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(c.aObjects[i].oAtFirstFrame[k], v[k], 1e-4f) << i << ", " << k;
        }
        pModel->Release();
    }
}
