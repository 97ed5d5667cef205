// Occlusion culling in the offscreen ES 1.1 context: on the real device
// (no queries) nothing is ever occluded; with the device's query entry points
// answered by the scripted stand-in, the state machine over frames, read
// from the pictures (an occluded object's box is gone) and from the
// submissions the device received; the box matrices, the query pool, the
// debug drawing and the device state around a submission; the reflectors
// the reflection manager draws.
#include "EngineCore/HighLevel/Rendering/OcclusionQueryStandIn.h"
#include "EngineCore/HighLevel/Rendering/RenderMapTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

using QelTest::ScriptedOcclusionQueries;

class OcclusionTest : public QelTest::RenderMapTest
{
protected:
    void SetUp() override
    {
        QelTest::RenderMapTest::SetUp();
        // Shows() and the tests against pixel 0 take black as "nothing drawn here", so the
        // background has to be black. The scene pointer is checked because the base set-up may
        // have ended without one.
        if (pScene) pScene->SetBackgroundColor(GFXColor(0x000000FFu));
    }
    void TearDown() override
    {
        pQueries.reset();
        QelTest::RenderMapTest::TearDown();
    }

    RendererOcclusionManager& Manager() { return *pRenderer->GetOcclusionManager(); }
    ScriptedOcclusionQueries& InstallQueries()
    {
        pQueries.reset(new ScriptedOcclusionQueries(pDevice));
        return *pQueries;
    }
    // A red quad in the top left corner, drawn as an occluder.
    Object* AddOccluder(Scene* s)
    {
        Object* p = AddShape(s, Vector3(-4.0f, 4.0f, -10.0f), NewQuad(1.0f), NewUnlit(0xFF0000));
        // OR keeps the other rendering options of the instance. Without an occluder in view the
        // gathered candidates are never submitted, which is why the frame tests add this quad.
        Instance(p).iRenderingOptions |= GFXMeshInstance::kRenderingOptionDrawOrder;
        return p;
    }
    // Lit pixels (not the black background) around (x, y).
    static bool Shows(int x, int y) { return Pixel(x, y) != 0; }

    // Stays null until InstallQueries(), so a test that never calls it sees the device's own
    // answer about queries.
    std::unique_ptr<ScriptedOcclusionQueries> pQueries;
};

//------------------------------------------------------------------------------
// The real device
//------------------------------------------------------------------------------
TEST_F(OcclusionTest, WithoutDeviceQueriesNothingIsEverOccluded)
{
    // An assertion, not an expectation: on a device with queries the zero counts below would say
    // nothing about the path meant here.
    ASSERT_FALSE(pDevice->bOcclusionQueries) << "the ES 1.1 device has no queries";
    AddOccluder(pScene);
    std::vector<Object*> aCandidates;
    GFXMesh* pBox = NewBox(Vector3(0.4f, 0.4f, 0.4f));
    // A grid of 10 columns and 5 rows, the row from the integer division. For i = 37: column 7,
    // row 3, so x = -3 + 0.6 * 7 = 1.2 and y = -2 + 0.8 * 3 = 0.4.
    for (int i = 0; i < 50; i++)
        aCandidates.push_back(
            AddShape(pScene, Vector3(-3.0f + 0.6f * (i % 10), -2.0f + 0.8f * (i / 10), -12.0f), pBox, NewUnlit(0x00FF00)));
    // An object disappears after two collections without a pixel, the first of them in the second
    // frame. Four frames therefore leave room for a wrongly kept count to show.
    for (int iFrame = 0; iFrame < 4; iFrame++)
    {
        SCOPED_TRACE(iFrame);
        Frame(pScene);
        // The 50 boxes and the occluder.
        EXPECT_EQ(51u, pRenderer->GetVisibleShapeObjectCount());
        for (Object* p : aCandidates) EXPECT_FALSE(Manager().IsOccluded(p));
        EXPECT_EQ(0u, Manager().GetQueryCount()) << "emptied by the submission";
        EXPECT_EQ(0u, Manager().GetQueryPoolSize());
        EXPECT_EQ(0u, Manager().GetPendingQueryCount());
        EXPECT_EQ(0u, Manager().GetOccludedObjectCount());
    }
}

//------------------------------------------------------------------------------
// The state machine over frames
//------------------------------------------------------------------------------
TEST_F(OcclusionTest, FramesOfScriptedAnswersDecideWhatIsDrawn)
{
    ScriptedOcclusionQueries& q = InstallQueries();
    q.bDrawBoxes = false;
    Object* pOccluder = AddOccluder(pScene);
    // Two boxes, named by their order in the pending table (by address).
    // The large one's bounding sphere has radius sqrt(3), the small one's
    // sqrt(3) / 2.
    Object* pLeft = AddShape(pScene, Vector3(-2.5f, 0, -10), NewBox(Vector3(2, 2, 2)), NewUnlit(0x00FF00));
    Object* pRight = AddShape(pScene, Vector3(2.5f, 0, -10), NewBox(Vector3(1, 1, 1)), NewUnlit(0x0000FF));
    // std::less gives a total order for pointers to unrelated objects, which the built-in < does
    // not promise. The order matters because a query that is not ready stops the walk, so the
    // table must know which object comes first.
    const bool bLeftFirst = std::less<Object*>()(pLeft, pRight);
    Object* pFirst = bLeftFirst ? pLeft : pRight;
    Object* pSecond = bLeftFirst ? pRight : pLeft;
    // The probes lie 18 columns either side of column 32, one on each box.
    auto Drawn = [&](Object* p) { return p == pLeft ? Shows(14, 32) : Shows(50, 32); };

    // kNone means "script no answer" and must differ from kNotReady, which is an answer handed to
    // the manager.
    const int64_t kNone = -2, kNotReady = ScriptedOcclusionQueries::kNotReady;
    const struct
    {
        // The rows are one continuous run: each starts from the counts and pending queries its
        // predecessor left, so none can be moved or removed alone. For example, the not-ready row
        // starts at counts 1 and 1; the first object's 0 takes it to 2 and out of the picture,
        // while the second keeps its 1 and is still drawn.
        const char* pName;
        // Answers to the pending queries of the first and second object.
        int64_t iFirst, iSecond;
        // Runs after the answers are scripted and before the frame, so a scene change meets
        // answers to queries from the frame before. Null means no change.
        std::function<void()> fBefore;
        bool bFirstDrawn, bSecondDrawn;
        uint32 iFirstCount, iSecondCount;
        bool bPending;
        // Queries the frame's collection checked, by object; the number of
        // submissions it made.
        std::vector<Object*> aChecked;
        size_t iSubmissions;
    } aFrames[] = {
        {"first frame: both queried", kNone, kNone, nullptr, true, true, 0, 0, false, {}, 1},
        {"no pixel in one collection: still drawn", 0, 7, nullptr, true, true, 1, 0, false, {pFirst, pSecond}, 1},
        {"no pixel twice: gone", 0, 7, nullptr, false, true, 2, 0, false, {pFirst, pSecond}, 1},
        {"a pixel again: back", 3, 7, nullptr, true, true, 0, 0, false, {pFirst, pSecond}, 1},
        {"one collection", 0, 0, nullptr, true, true, 1, 1, false, {pFirst, pSecond}, 1},
        {"second not ready: the walk stops and nothing is submitted", 0, kNotReady, nullptr, false, true, 2, 1,
         true, {pFirst, pSecond}, 0},
        {"the next collection resumes at the second", 0, 0, nullptr, false, false, 2, 2, false, {pSecond}, 1},
        {"the occluder hidden: candidates without an occluder empty the table", 0, 0,
         [&] { pOccluder->RemoveFlags(Object::kFlagVisible); }, false, false, 0, 0, false, {pFirst, pSecond}, 0},
        {"nothing pending, nothing occluded", kNone, kNone, nullptr, true, true, 0, 0, false, {}, 0},
        {"the occluder back", kNone, kNone, [&] { pOccluder->AddFlags(Object::kFlagVisible); }, true, true, 0, 0,
         false, {}, 1},
        {"no pixel in one collection each", 0, 0, nullptr, true, true, 1, 1, false, {pFirst, pSecond}, 1},
        {"the large box above half the maximum size: no query, its entry gone", 0, 0,
         [&] { pScene->SetPotentiallyOccludedObjectMaxSize(3.0f); }, false, false, pLeft == pFirst ? 0u : 2u,
         pLeft == pSecond ? 0u : 2u, false, {pFirst, pSecond}, 1},
    };
    // 0 stands for "not recorded yet"; the first frame fills it in.
    uint32 iCreated = 0;
    for (const auto& f : aFrames)
    {
        SCOPED_TRACE(f.pName);
        // Scripted only where the preceding frame left a pending query for the object; rows that
        // follow a frame without a submission use kNone.
        if (f.iFirst != kNone) q.Answer(Manager(), pFirst, f.iFirst);
        if (f.iSecond != kNone) q.Answer(Manager(), pSecond, f.iSecond);
        if (f.fBefore) f.fBefore();
        // The handles are read before the frame because its collection uses them up and its
        // submission may pair the objects with different ones. An object without a pending query
        // leaves 0 here, and such rows expect no checks.
        uint32 iFirstQuery = 0, iSecondQuery = 0;
        Manager().GetPendingQuery(pFirst, iFirstQuery);
        Manager().GetPendingQuery(pSecond, iSecondQuery);
        // Submissions pile up over the whole test, so they are compared by growth; the list of
        // checked queries is emptied instead, to hold this frame's alone.
        const size_t iSubmissions = q.aSubmissions.size();
        q.aChecked.clear();

        Frame(pScene);
        // A box is gone once its count reaches 2, already in the frame whose collection took it
        // there, so collecting comes before drawing.
        EXPECT_EQ(f.bFirstDrawn, Drawn(pFirst));
        EXPECT_EQ(f.bSecondDrawn, Drawn(pSecond));
        // Read after the submission, so it can be lower than the count that decided the picture.
        // In the last row both counts go from 1 to 2 and hide both boxes, then the large one gets
        // no new query and its entry is dropped, leaving 0.
        EXPECT_EQ(f.iFirstCount, Manager().GetOccludedCount(pFirst));
        EXPECT_EQ(f.iSecondCount, Manager().GetOccludedCount(pSecond));
        EXPECT_EQ(f.bPending, Manager().AreResultsPending());
        std::vector<uint32> aExpectedChecks;
        for (Object* p : f.aChecked) aExpectedChecks.push_back(p == pFirst ? iFirstQuery : iSecondQuery);
        EXPECT_EQ(aExpectedChecks, q.aChecked);
        // Stops the test on a mismatch, so that back() below is sure to be this frame's
        // submission.
        ASSERT_EQ(iSubmissions + f.iSubmissions, q.aSubmissions.size());
        if (f.bPending)
        {
            // The second's position is stored; the pass gathered nothing.
            EXPECT_EQ(1u, Manager().GetResumeIndex());
            // Both queries stay in the table, the one already read included; the stored index
            // keeps the next collection from counting the first object twice.
            EXPECT_EQ(0u, Manager().GetQueryCount());
            EXPECT_EQ(2u, Manager().GetPendingQueryCount());
        }
        else
            EXPECT_EQ(0u, Manager().GetResumeIndex());
        if (f.iSubmissions)
        {
            // One query per candidate the size lets through, from the pool.
            const bool bLargeSkipped = pScene->GetPotentiallyOccludedObjectMaxSize() < 3.1f;
            // The last row sets the maximum to 3.0, half of which is 1.5: the large box's radius,
            // about 1.73, is above it and the small one's, about 0.87, below. The earlier rows
            // query both boxes.
            EXPECT_EQ(bLargeSkipped ? 1u : 2u, q.aSubmissions.back().aQueries.size());
            EXPECT_EQ(!bLargeSkipped, Manager().HasPendingQuery(pLeft));
            EXPECT_TRUE(Manager().HasPendingQuery(pRight));
        }
        if (iCreated == 0) iCreated = (uint32)q.aCreated.size();
        EXPECT_EQ(2u, iCreated);
        // Two handles serve every later frame, since collected queries go back to the pool before
        // new ones are needed.
        EXPECT_EQ(iCreated, q.aCreated.size()) << "no creation after the first frame";
    }
}

// The matrices scale a box with edges of 1 round the origin, so the diagonal takes full edge
// lengths, not halves. The first box, 2 wide at x = -2, spans x from -3 to -1.
TEST_F(OcclusionTest, SubmittedBoxesHoldExtentsOnTheDiagonalAndTheCentreInTheLastRow)
{
    ScriptedOcclusionQueries& q = InstallQueries();
    q.bDrawBoxes = false;
    AddOccluder(pScene);
    const struct
    {
        Vector3 vAt, vSize;
    } aBoxes[] = {{{-2, 1, -10}, {2, 1, 0.5f}}, {{3, -1, -15}, {1, 3, 2}}, {{0, 0, -20}, {4, 4, 4}}};
    std::vector<Object*> aObjects;
    for (const auto& b : aBoxes) aObjects.push_back(AddShape(pScene, b.vAt, NewBox(b.vSize), NewUnlit(0x00FF00)));
    // The object listed twice gets one query.
    Manager().AddQuery(aObjects[1]);
    // The frame gathers all three objects itself, so the one added by hand before it arrives a
    // second time.
    Frame(pScene);

    ASSERT_EQ(1u, q.aSubmissions.size());
    const ScriptedOcclusionQueries::Submission& s = q.aSubmissions[0];
    ASSERT_EQ(3u, s.aQueries.size());
    ASSERT_EQ(3u, s.aMatrices.size());
    // A set drops repeats, so three entries mean three different handles.
    EXPECT_EQ(3u, std::set<uint32>(s.aQueries.begin(), s.aQueries.end()).size());
    for (size_t i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        uint32 iQuery = 0;
        ASSERT_TRUE(Manager().GetPendingQuery(aObjects[i], iQuery));
        // The submission order is not assumed: each object is matched to its matrix through its
        // query handle. A handle that is not found gives k = 3, and the next assertion stops
        // before the matrix is indexed.
        const size_t k = std::find(s.aQueries.begin(), s.aQueries.end(), iQuery) - s.aQueries.begin();
        ASSERT_LT(k, 3u);
        const Vector3& e = aBoxes[i].vSize;
        const Vector3& c = aBoxes[i].vAt;
        // The translation is in elements 12 to 14 and element 15 is 1. The objects are not
        // rotated, so the remaining elements are 0.
        const float aExpected[16] = {e.x, 0, 0, 0, 0, e.y, 0, 0, 0, 0, e.z, 0, c.x, c.y, c.z, 1};
        for (int j = 0; j < 16; j++) EXPECT_NEAR(aExpected[j], s.aMatrices[k][j], 1e-5f) << "element " << j;
    }
}

// Calls the manager directly instead of drawing a frame, so the listed order is exactly the order
// of the AddQuery calls. Each object's x is its index, which makes a submitted matrix tell which
// candidate it belongs to.
TEST_F(OcclusionTest, TheShuffleRunsOnlyWhenTheDeviceAsksForIt)
{
    ScriptedOcclusionQueries& q = InstallQueries();
    q.bDrawBoxes = false;
    std::vector<Object*> aObjects;
    for (int i = 0; i < 8; i++)
        aObjects.push_back(AddShape(pScene, Vector3((float)i, 0, -10), NewCube(), NewUnlit(0x00FF00)));
    RendererOcclusionManager& m = Manager();
    for (bool bRandom : {false, true})
    {
        SCOPED_TRACE(bRandom ? "random order" : "listed order");
        pDevice->bRandomOcclusionQueryOrder = bRandom;
        // A fixed seed makes each run repeat the last, so the inequality below cannot fail now and
        // then on a shuffle that happens to change nothing.
        Math::SetRandomSeed(1234);
        // The order a frame follows: earlier results are collected before new candidates are
        // gathered, and submitting comes last.
        m.CollectResults();
        // A null object is enough to record that an occluder was seen; without one the submission
        // would send nothing.
        m.AddOccluder(nullptr);
        for (Object* p : aObjects) m.AddQuery(p);
        m.SubmitQueries();
        ASSERT_FALSE(q.aSubmissions.empty());
        std::vector<float> aXs;
        for (const Matrix44& x : q.aSubmissions.back().aMatrices) aXs.push_back(x[12]);
        std::vector<float> aListed = {0, 1, 2, 3, 4, 5, 6, 7};
        if (bRandom)
        {
            // Two checks together: the order differs from the listed one, and after sorting the
            // values are the same 0 to 7, so the shuffle neither loses nor repeats a candidate.
            EXPECT_NE(aListed, aXs);
            std::sort(aXs.begin(), aXs.end());
        }
        EXPECT_EQ(aListed, aXs);
    }
    pDevice->bRandomOcclusionQueryOrder = false;
}

//------------------------------------------------------------------------------
// Reflectors
//------------------------------------------------------------------------------
TEST_F(OcclusionTest, TheReflectionManagerSkipsAReflectorWithoutAPixelInTwoCollections)
{
    ScriptedOcclusionQueries& q = InstallQueries();
    q.bDrawBoxes = false;
    AddOccluder(pScene);
    // Two mirrors facing up below the line of sight, each with a reflection
    // map; each frame clears the images it draws in a colour of its own.
    Object* pLeft = AddMirror(pScene, Vector3(-2, -1, -10));
    Object* pRight = AddMirror(pScene, Vector3(2, -1, -10));
    ASSERT_TRUE(pLeft && pRight);
    GFXRenderMap* pLeftMap = NewRenderMap(16);
    GFXRenderMap* pRightMap = NewRenderMap(16);
    Reflector(pLeft).SetReflectionRenderMap(pLeftMap);
    Reflector(pRight).SetReflectionRenderMap(pRightMap);
    // More than half of the texels must be within 8 of the clear colour, for a map of 16 x 16 more
    // than 128 of 256. The rest is left for whatever the mirror reflects.
    auto Cleared = [](const GFXRenderMap* pMap, uint32 iRGB)
    {
        const Texels o = ReadMap(pMap);
        int n = 0;
        for (int y = 0; y < o.iSide; y++)
            for (int x = 0; x < o.iSide; x++) n += QelTest::Near(QelTest::Channels(iRGB), o.At(x, y), 8);
        return n > o.iSide * o.iSide / 2;
    };
    const RendererReflectionManager& oReflections = *pRenderer->GetReflectionManager();

    // The first frame queries both.
    Frame(pScene);
    // The answers scripted below need a pending query for each mirror, so the test stops here if
    // one is missing.
    ASSERT_TRUE(Manager().HasPendingQuery(pLeft));
    ASSERT_TRUE(Manager().HasPendingQuery(pRight));

    // The answers a frame's collection reads, the counts after it, and the
    // reflectors that frame's update drew (before its collection).
    const struct
    {
        const char* pName;
        int64_t iLeft, iRight;
        // These are the counts after the frame, while the update used those of the row before. In
        // the third row the left mirror enters with 2 and is skipped, although that frame's answer
        // of 5 sets it back to 0; it is drawn again only in the fourth.
        uint32 iLeftCount, iRightCount;
        std::vector<Object*> aDrawn;
        // Different in each row, so an image left from an earlier frame cannot pass for a new one.
        uint32 iClear;
    } aFrames[] = {
        {"no pixel for the left one", 0, 4, 1, 0, {pLeft, pRight}, 0x2040C0},
        {"no pixel for either", 0, 0, 2, 1, {pLeft, pRight}, 0xC04020},
        {"the left one counted 2 is skipped, the right one counted 1 drawn", 5, 5, 0, 0, {pRight}, 0x20C040},
        {"both seen again: both drawn", 5, 5, 0, 0, {pLeft, pRight}, 0xA0A020},
    };
    for (const auto& f : aFrames)
    {
        SCOPED_TRACE(f.pName);
        // The left mirror gets an answer in each row, also after it was skipped: leaving out its
        // reflection does not end the queries for the object itself, and only through them can it
        // come back.
        q.Answer(Manager(), pLeft, f.iLeft);
        q.Answer(Manager(), pRight, f.iRight);
        // Colours are RGBA with alpha lowest: 0x2040C0 becomes 0x2040C0FF.
        Reflector(pLeft).cReflectionClearColor = Reflector(pRight).cReflectionClearColor =
            GFXColor((f.iClear << 8) | 0xFFu);
        Frame(pScene);
        EXPECT_EQ(f.iLeftCount, Manager().GetOccludedCount(pLeft));
        EXPECT_EQ(f.iRightCount, Manager().GetOccludedCount(pRight));
        std::vector<Object*> aDrawn;
        for (uint32 i = 0; i < oReflections.GetReflectorCount(); i++)
            aDrawn.push_back(oReflections.GetReflectorAt(i));
        // Both lists are sorted by address, so only which reflectors were drawn matters, not their
        // order.
        std::sort(aDrawn.begin(), aDrawn.end());
        std::vector<Object*> aExpected = f.aDrawn;
        std::sort(aExpected.begin(), aExpected.end());
        EXPECT_EQ(aExpected, aDrawn);
        const bool bLeftDrawn = std::count(aExpected.begin(), aExpected.end(), pLeft) != 0;
        // A skipped mirror's map keeps its earlier contents, so this row's colour must not be
        // found in it.
        EXPECT_EQ(bLeftDrawn, Cleared(pLeftMap, f.iClear)) << "the left image of this frame";
        EXPECT_TRUE(Cleared(pRightMap, f.iClear)) << "the right image of this frame";
    }
}

//------------------------------------------------------------------------------
// The query pool and the manager's own resources
//------------------------------------------------------------------------------
TEST_F(OcclusionTest, HandlesComeFromThePoolAndDieOnceWithTheManager)
{
    ScriptedOcclusionQueries& q = InstallQueries();
    q.bDrawBoxes = false;
    std::vector<Object*> aObjects;
    for (int i = 0; i < 6; i++)
        aObjects.push_back(AddShape(pScene, Vector3((float)i, 0, -10), NewCube(), NewUnlit(0x00FF00)));
    // Declared outside the block because they are looked at again after the manager is gone.
    GFXMesh* pBox = nullptr;
    GFXMaterial* pMaterial = nullptr;
    int32 iBoxReferences = 0, iMaterialReferences = 0;
    {
        // A manager of the test's own, in a block of its own, so that its destructor runs in the
        // middle of the test and the results can be examined.
        RendererOcclusionManager m;
        m.SetRenderer(pRenderer);
        pBox = m.GetBoxMesh();
        pMaterial = m.GetDebugMaterial();
        ASSERT_TRUE(pBox && pMaterial);
        // The test's own references keep mesh and material alive past the manager. The counts are
        // taken after adding them, so the manager's release must show as exactly one less.
        pBox->AddRef();
        pMaterial->AddRef();
        iBoxReferences = pBox->GetRefCount();
        iMaterialReferences = pMaterial->GetRefCount();
        // A unit box round the origin; the debug material's colours.
        ASSERT_NE(nullptr, pBox->GetSubsetAt(0));
        const Box& b = pBox->GetSubsetAt(0)->GetBoundingBox();
        EXPECT_EQ(Vector3(-0.5f, -0.5f, -0.5f), b.oMin);
        EXPECT_EQ(Vector3(0.5f, 0.5f, 0.5f), b.oMax);
        EXPECT_EQ(GFXColor(0x203040FFu), pMaterial->cEmissive);
        EXPECT_EQ(GFXColor(0x000000FFu), pMaterial->cAmbient);

        const struct
        {
            const char* pName;
            // The limit covers all handles created so far, not those of one pass: in the last row
            // 5 exist already, so the sixth is refused and 5 of 6 candidates are submitted.
            // SIZE_MAX sets no limit.
            size_t iCandidates, iCreateLimit;
            // The pool only grows while the manager lives: asking for 3, 3, 5, then 2 leaves it at
            // 5, and the two candidates reuse handles from it.
            size_t iSubmitted, iPool;
        } aFrames[] = {
            {"three new handles", 3, SIZE_MAX, 3, 3},
            {"the same three again", 3, SIZE_MAX, 3, 3},
            {"two more", 5, SIZE_MAX, 5, 5},
            {"fewer", 2, SIZE_MAX, 2, 5},
            {"a creation fails: what was gathered is submitted", 6, 5, 5, 5},
        };
        for (const auto& f : aFrames)
        {
            SCOPED_TRACE(f.pName);
            // Set before the candidates are added, so it applies wherever in the pass a handle is
            // created.
            q.iCreateLimit = f.iCreateLimit;
            m.CollectResults();
            m.AddOccluder(nullptr);
            for (size_t i = 0; i < f.iCandidates; i++) m.AddQuery(aObjects[i]);
            m.SubmitQueries();
            ASSERT_FALSE(q.aSubmissions.empty());
            EXPECT_EQ(f.iSubmitted, q.aSubmissions.back().aQueries.size());
            EXPECT_EQ(f.iPool, m.GetQueryPoolSize());
            EXPECT_EQ(f.iPool, q.aCreated.size());
        }
        // Handles are kept for reuse between passes and destroyed only with the manager.
        EXPECT_TRUE(q.aDestroyed.empty());
        // The submission left the material to the device's draw inputs.
        pDevice->SetMaterial(nullptr);
    }
    std::vector<uint32> aCreated = q.aCreated, aDestroyed = q.aDestroyed;
    std::sort(aCreated.begin(), aCreated.end());
    std::sort(aDestroyed.begin(), aDestroyed.end());
    // Comparing sorted lists instead of sets also catches a handle destroyed twice, since the
    // lists would differ in length.
    EXPECT_EQ(aCreated, aDestroyed) << "each handle destroyed once";
    EXPECT_EQ(iBoxReferences - 1, pBox->GetRefCount());
    EXPECT_EQ(iMaterialReferences - 1, pMaterial->GetRefCount());
    // Given up last, after the counts have been read through these pointers.
    pBox->Release();
    pMaterial->Release();
}

//------------------------------------------------------------------------------
// Debug drawing and the device state around a submission
//------------------------------------------------------------------------------
TEST_F(OcclusionTest, EnableDebugDrawMovesTheMaterialsDepthWriteOnlyOnAChange)
{
    RendererOcclusionManager& m = Manager();
    GFXMaterial* p = m.GetDebugMaterial();
    ASSERT_NE(nullptr, p);
    // Reads the flags afresh on each call, so it can be used before and after a switch.
    auto DepthWrite = [p] { return (p->GetMaterialFlags() & GFXMaterial::kFlagDepthWrite) != 0; };
    EXPECT_FALSE(m.GetDebugDraw());
    EXPECT_FALSE(DepthWrite());
    const struct
    {
        // The rows build on each other, starting from debug drawing off. Each sets the material to
        // the opposite of what the switch would write, so a write shows: the second row goes from
        // off to on and turns false into true, while the third asks for on again and leaves false
        // alone.
        bool bEnable;
        bool bMaterialBefore;
        bool bMaterialAfter;
    } aCases[] = {
        // The same value leaves a material changed behind its back alone.
        {false, true, true},
        {true, false, true},
        {true, false, false},
        {false, true, false},
    };
    for (const auto& c : aCases)
    {
        p->SetUseDepthWrite(c.bMaterialBefore);
        m.EnableDebugDraw(c.bEnable);
        EXPECT_EQ(c.bEnable, m.GetDebugDraw());
        EXPECT_EQ(c.bMaterialAfter, DepthWrite());
    }
}

TEST_F(OcclusionTest, DuringSubmissionWritesFollowTheDebugFlagAndComeBackAfter)
{
    // A candidate whose own triangles are degenerate: only its box (3 x 2
    // x 1 round (0, 0, -10)) can show. A blue wall behind everything, and
    // two green and white quads overlapping at the right, the nearer drawn
    // first, are drawn after the submission.
    GFXMaterial* pWall = NewUnlit(0x0000FF, 255);
    // The higher priority is drawn first: green at 100, white at 50, the wall at 10. With the wall
    // last and farthest, depth written by the query box would keep the wall out and leave a hole
    // in the picture.
    pWall->iRenderPriority = 10;
    AddShape(pScene, Vector3(0, 0, -30), NewQuad(40.0f), pWall);
    GFXMaterial* pNear = NewUnlit(0x00FF00);
    pNear->iRenderPriority = 100;
    GFXMaterial* pFar = NewUnlit(0xFFFFFF);
    pFar->iRenderPriority = 50;
    AddShape(pScene, Vector3(2.8f, 0, -8), NewQuad(1.0f), pNear);
    AddShape(pScene, Vector3(2.8f, 0, -9), NewQuad(1.6f), pFar);
    Object* pHidden =
        AddShape(pScene, Vector3(0, 0, -10), NewMesh({{4, Vector3(-1.5f, -1, -0.5f), Vector3(1.5f, 1, 0.5f)}}),
                 NewUnlit(0xFF00FF));
    AddOccluder(pScene);
    ScriptedOcclusionQueries& q = InstallQueries();
    const uint32 iWall = 0x0000FF;

    for (bool bDebug : {false, true})
    {
        SCOPED_TRACE(bDebug ? "debug drawing" : "plain");
        Manager().EnableDebugDraw(bDebug);
        Frame(pScene);
        ASSERT_FALSE(q.aSubmissions.empty());
        const ScriptedOcclusionQueries::Submission& s = q.aSubmissions.back();
        EXPECT_EQ(bDebug, s.bColorWrite);
        // The depth test is on in both modes; only the writes follow the debug flag.
        EXPECT_TRUE(s.bDepthTest);
        EXPECT_EQ(bDebug, s.bDepthWrite);
        EXPECT_TRUE(Manager().HasPendingQuery(pHidden));
        // Inside the box (wider than high) and just above it.
        const uint32 iInside = Pixel(40, 32), iAbove = Pixel(32, 42);
        // Must show the wall in both modes, so the box reaches no higher than its bounds.
        EXPECT_LE(Distance(iWall, iAbove), 1) << std::hex << iAbove;
        if (bDebug)
        {
            // Both checks are needed: the pixel must not be the wall's, and it must not be black,
            // which is what depth written without colour would leave.
            EXPECT_GT(Distance(iWall, iInside), 8) << std::hex << iInside;
            EXPECT_NE(0u, iInside);
        }
        else
            EXPECT_LE(Distance(iWall, iInside), 1) << "neither colour nor depth written: " << std::hex << iInside;
        // Colour writes back on: the green quad shows; depth writes back on:
        // the white quad behind it, drawn later, does not cover it.
        EXPECT_LE(Distance(0x00FF00, Pixel(54, 32)), 1) << std::hex << Pixel(54, 32);
    }
    Manager().EnableDebugDraw(false);
}

// The flags for what the device can run are changed by hand, separately from the switches for what
// it uses, so the restore can be tested on any device.
TEST_F(OcclusionTest, ProgramSwitchesAreOffDuringSubmissionAndComeBackWhereTheDeviceRunsPrograms)
{
    ScriptedOcclusionQueries& q = InstallQueries();
    q.bDrawBoxes = false;
    Object* p = AddShape(pScene, Vector3(0, 0, -10), NewCube(), NewUnlit(0x00FF00));
    // Saved because the rows overwrite them; all four are put back at the end.
    const bool bVertex = pDevice->bVertexPrograms, bFragment = pDevice->bFragmentPrograms;
    const bool bUseVertex = pDevice->bUseVertexPrograms, bUseFragment = pDevice->bUseFragmentPrograms;
    const struct
    {
        bool bVertexPrograms, bFragmentPrograms;
    } aCases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : aCases)
    {
        pDevice->bVertexPrograms = c.bVertexPrograms;
        pDevice->bFragmentPrograms = c.bFragmentPrograms;
        // Both switches start on in each row, since the submission of the row before may have left
        // one off.
        pDevice->bUseVertexPrograms = pDevice->bUseFragmentPrograms = true;
        Manager().CollectResults();
        Manager().AddOccluder(nullptr);
        Manager().AddQuery(p);
        Manager().SubmitQueries();
        ASSERT_FALSE(q.aSubmissions.empty());
        EXPECT_FALSE(q.aSubmissions.back().bVertexPrograms);
        EXPECT_FALSE(q.aSubmissions.back().bFragmentPrograms);
        // A switch comes back only where its programs exist. With vertex programs alone, vertex
        // use returns to true and fragment use stays false, although both were on before.
        EXPECT_EQ(c.bVertexPrograms, pDevice->bUseVertexPrograms);
        EXPECT_EQ(c.bFragmentPrograms, pDevice->bUseFragmentPrograms);
    }
    pDevice->bVertexPrograms = bVertex;
    pDevice->bFragmentPrograms = bFragment;
    pDevice->bUseVertexPrograms = bUseVertex;
    pDevice->bUseFragmentPrograms = bUseFragment;
}

// The call supplies only the model matrix, so the caller has to set material, vertices, indices
// and primitive type first, inside an open scene.
TEST_F(OcclusionTest, DrawObjectAABoxDrawsTheCurrentSourcesAsTheObjectsWorldBox)
{
    // The manager's box and material as sources, the object's box as model
    // matrix: the box appears where the object's box is, 3 wide by 2 high.
    Object* p = AddShape(pScene, Vector3(0, 0, -10), NewMesh({{4, Vector3(-1.5f, -1, -0.5f), Vector3(1.5f, 1, 0.5f)}}),
                         NewUnlit(0xFF00FF));
    RendererOcclusionManager& m = Manager();
    Manager().EnableDebugDraw(true);
    Frame(pScene);
    ASSERT_TRUE(pDevice->BeginScene(true, true, true));
    // Hands the device the view it already holds from the frame just drawn, so the box is seen
    // through the scene's camera.
    pDevice->SetViewMatrix(&pDevice->mView, nullptr);
    pDevice->SetMaterial(m.GetDebugMaterial());
    pDevice->SetVertexSource(m.GetBoxMesh()->GetSubsetAt(0)->GetVB());
    pDevice->SetIndexSource(m.GetBoxMesh()->GetSubsetAt(0)->GetIB());
    pDevice->ePrimitiveType = m.GetBoxMesh()->GetSubsetAt(0)->GetPrimitiveType();
    EXPECT_TRUE(m.DrawObjectAABox(p));
    pDevice->EndScene();
    // Four probes fix the outline: 8 columns right of (32, 32) and 4 rows above it are inside, 10
    // rows above and 20 columns right are outside. The object's own triangles are degenerate, so
    // only the box can light a pixel there.
    EXPECT_NE(0u, Pixel(40, 32));
    EXPECT_NE(0u, Pixel(32, 36));
    EXPECT_EQ(0u, Pixel(32, 42));
    EXPECT_EQ(0u, Pixel(52, 32));
    Manager().EnableDebugDraw(false);
}

} // namespace
