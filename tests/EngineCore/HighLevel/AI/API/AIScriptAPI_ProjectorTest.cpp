// The projector package called through its slots from a compiled test model,
// on projector objects of a scene drawn by the renderer into the offscreen
// OpenGL ES 1.1 target, with the shipped pack's texture and movie as maps:
// tint and opacity bytes, the projection's bounds, the clip mask, maps found
// by name, the projected movie's playback, and what reaches the frame.
#include "EngineCore/HighLevel/AI/API/BindingResultText.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/ShapePassTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/ShippedPack.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ResultText;
using QelTest::ScriptValue;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// Fixture that gives each test a game, a script-call driver built on that game, and one projector
// at the scene's origin. The pack is built once for the suite and mounted again for each test.
// Most tests change the projector through Call and then read it either through another slot or
// directly through Part.
class ProjectorBindingsTest : public QelTest::ShapePassTest
{
protected:
    static void SetUpTestSuite() { QelTest::SuitePack::Build(); }
    static void TearDownTestSuite() { QelTest::SuitePack::Drop(); }

    void SetUp() override
    {
        // Checked before the base set-up, because the mount further down needs a pack that was
        // built.
        ASSERT_TRUE(QelTest::SuitePack::Built());
        ShapePassTest::SetUp();
        // A fatal assertion inside the base SetUp returns only from that function, so its failure
        // has to be looked up here before anything uses the objects it makes.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QelTest::SuitePack::Mount());
        // The movie worker runs only when a test steps it.
        pKernel->GetMOVPlayer()->GetWorker().SetStartOnRegistration(false);
        ASSERT_TRUE(QEL_ALLOC(pGame, true, 0));
        // Takes the game, so it can only be made after the allocation above has succeeded.
        pCalls = new QelTest::ScriptCalls(pGame);
        pProjector = AddObject(pScene, Object::kTypeProjector, Vector3(0, 0, 0));
        ASSERT_NE(nullptr, pProjector);
        pProjector->Update(true);
    }
    // Also runs when SetUp stopped at a failed assertion, so both pointers may still be null here.
    // The script calls were built on the game and go first, then the game, and the base fixture
    // comes last.
    void TearDown() override
    {
        delete pCalls;
        pCalls = nullptr;
        if (pGame) pGame->Release();
        pGame = nullptr;
        ShapePassTest::TearDown();
    }

    // The cast is unchecked and the result is dereferenced at once. That holds for pProjector
    // because it was created with the projector type; it would not hold for a plain object.
    ObjectProjectorAttributes& Part() const
    {
        return *static_cast<ObjectProjectorAttributes*>(pProjector->GetAttributes(Object::kTypeProjector));
    }

    // One call in its own AI call, the object as its first input.
    std::string Call(uint32 iSlot, Object* p, std::vector<ScriptValue> aRest, int iResults = 0)
    {
        // Filled inside the run and returned after it, so that only text leaves the AI call and
        // the handle made for the object is used in the same call that made it.
        std::string s;
        pCalls->Run([&] {
            std::vector<ScriptValue> a{pCalls->HandleTo(p)};
            a.insert(a.end(), aRest.begin(), aRest.end());
            // The length of a braced list is fixed when compiling, so a vector sized at run time
            // is spelled out case by case. The object plus three further inputs is the limit,
            // which the colour setter reaches. A longer list records a test failure and yields
            // empty text.
            switch (a.size())
            {
            case 1: s = ResultText(pCalls->Slot(iSlot, {a[0]}, iResults)); break;
            case 2: s = ResultText(pCalls->Slot(iSlot, {a[0], a[1]}, iResults)); break;
            case 3: s = ResultText(pCalls->Slot(iSlot, {a[0], a[1], a[2]}, iResults)); break;
            case 4: s = ResultText(pCalls->Slot(iSlot, {a[0], a[1], a[2], a[3]}, iResults)); break;
            default: ADD_FAILURE() << a.size() << " inputs";
            }
        });
        return s;
    }
    // The fixture keeps the reference taken.
    Resource* Named(Resource::Type e, const char* pName)
    {
        Resource* p = pKernel->GetResourceFactory()->GetResource(e, String(pName));
        EXPECT_NE(nullptr, p) << pName;
        // A failed lookup is recorded without ending the test, and null is kept out of the list.
        // The caller then receives the null.
        if (p) aResources.push_back(p);
        return p;
    }

    // Owned by the fixture: allocated in SetUp, released in TearDown, null in between tests.
    Game* pGame = nullptr;
    QelTest::ScriptCalls* pCalls = nullptr;
    Object* pProjector = nullptr;
};

TEST_F(ProjectorBindingsTest, ColourOpacityProjectionAndClipMaskAsScriptsSeeThem)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // One setter call followed by one getter call. aValue and aGetArgs hold the inputs after the
    // object, and pRead is the getter's results as text, with several results separated by spaces.
    struct Case
    {
        const char* pWhat;
        uint32 iSetSlot;
        std::vector<ScriptValue> aValue;
        uint32 iGetSlot;
        std::vector<ScriptValue> aGetArgs;
        int iResults;
        const char* pRead;
    };
    // In order: each case starts from what the cases above it left.
    const Case aCases[] = {
        {"opacity 0.5: byte 127", Slot::projector_setOpacity, {0.5f}, Slot::projector_getOpacity, {}, 1, "0.498039"},
        {"the tint keeps its bytes", Slot::projector_setOpacity, {0.5f}, Slot::projector_getColor, {}, 3,
         "0.498039 0.498039 0.498039"},
        {"a colour keeps the alpha byte", Slot::projector_setColor, {1, 0, 0}, Slot::projector_getOpacity, {}, 1,
         "0.498039"},
        {"and is read back", Slot::projector_setColor, {1, 0.5f, 2}, Slot::projector_getColor, {}, 3,
         "1 0.498039 1"},
        {"opacity 2: byte 255", Slot::projector_setOpacity, {2}, Slot::projector_getOpacity, {}, 1, "1"},
        {"opacity -1: byte 0", Slot::projector_setOpacity, {-1}, Slot::projector_getOpacity, {}, 1, "0"},
        {"opacity 1 again", Slot::projector_setOpacity, {1}, Slot::projector_getOpacity, {}, 1, "1"},
        {"opacity 200 wraps through 16 bits to 0", Slot::projector_setOpacity, {200}, Slot::projector_getOpacity,
         {}, 1, "0"},
        {"opacity NaN: 0", Slot::projector_setOpacity, {kNaN}, Slot::projector_getOpacity, {}, 1, "0"},
        {"field of view 90", Slot::projector_setFieldOfView, {90}, Slot::projector_getFieldOfView, {}, 1, "90"},
        {"field of view 0: 0.001 radians", Slot::projector_setFieldOfView, {0}, Slot::projector_getFieldOfView, {},
         1, "0.0572958"},
        {"field of view 720: a full turn", Slot::projector_setFieldOfView, {720}, Slot::projector_getFieldOfView,
         {}, 1, "360"},
        {"near clip 0: 0.001", Slot::projector_setMinClipDistance, {0}, Slot::projector_getMinClipDistance, {}, 1,
         "0.001"},
        {"near clip 2", Slot::projector_setMinClipDistance, {2}, Slot::projector_getMinClipDistance, {}, 1, "2"},
        {"a near clip that is not a number changes nothing", Slot::projector_setMinClipDistance, {kNaN},
         Slot::projector_getMinClipDistance, {}, 1, "2"},
        {"far clip without a clamp", Slot::projector_setMaxClipDistance, {-5}, Slot::projector_getMaxClipDistance,
         {}, 1, "-5"},
        {"a far clip that is not finite changes nothing", Slot::projector_setMaxClipDistance,
         {std::numeric_limits<float>::infinity()}, Slot::projector_getMaxClipDistance, {}, 1, "-5"},
        {"clip mask bit 3", Slot::projector_setClipMaskBit, {3, true}, Slot::projector_getClipMaskBit, {3}, 1,
         "true"},
        {"bit 18 is no bit", Slot::projector_setClipMaskBit, {18, true}, Slot::projector_getClipMaskBit, {18}, 1,
         "false"},
        {"bit 256 is bit 0", Slot::projector_setClipMaskBit, {256, false}, Slot::projector_getClipMaskBit, {0}, 1,
         "false"},
    };
    // Opacity is stored as a byte: 0.5 gives 127.5, cut to 127, and reads back as 127 / 255 =
    // 0.498039. An input of 2 gives 510 and is held at 255. An input of 200 gives 51000, which as
    // a signed 16-bit number is -14536 and is held at 0. The lower bound of the field of view,
    // 0.001 radians, reads back as 0.0572958 degrees.
    for (const Case& c : aCases)
    {
        std::vector<ScriptValue> aSet = c.aValue;
        Call(c.iSetSlot, pProjector, aSet);
        EXPECT_EQ(c.pRead, Call(c.iGetSlot, pProjector, c.aGetArgs, c.iResults)) << c.pWhat;
    }
    // The mask starts at 1. Setting bit 3 makes it 9, bit 18 changes nothing, and 256 cut to its
    // low byte is 0, so clearing it removes bit 0 and leaves 8.
    EXPECT_EQ(8u, Part().GetClipMask()) << "bits 3 set and 0 cleared";

    // A fresh projector: mask bit 3 makes the mask 9.
    Object* pFresh = AddObject(pScene, Object::kTypeProjector, Vector3(0, 0, 0));
    // Bit 0 is already set in a new projector, so 1 and 8 together give 9. The first projector
    // cannot show this any more, as its bit 0 was cleared above.
    Call(Slot::projector_setClipMaskBit, pFresh, {3, true});
    EXPECT_EQ(9u, static_cast<ObjectProjectorAttributes*>(pFresh->GetAttributes(Object::kTypeProjector))->GetClipMask());
}

TEST_F(ProjectorBindingsTest, AnObjectWithoutAProjectorAnswersTheNeutralResults)
{
    // A shape carries no projector attributes, so each slot called on it below has to take its
    // failure path.
    Object* pPlain = AddObject(pScene, Object::kTypeShape, Vector3(0, 0, -5));
    struct Case
    {
        // pFailure is the text expected when the call finds no projector. Getters still return
        // their full number of results, as zeros or false, while the other slots return none and
        // give empty text.
        uint32 iSlot;
        std::vector<ScriptValue> aRest;
        int iResults;
        const char* pFailure;
    };
    const Case aCases[] = {
        {Slot::projector_getColor, {}, 3, "0 0 0"},         {Slot::projector_getOpacity, {}, 1, "0"},
        {Slot::projector_getFieldOfView, {}, 1, "0"},       {Slot::projector_getMinClipDistance, {}, 1, "0"},
        {Slot::projector_getMaxClipDistance, {}, 1, "0"},   {Slot::projector_getClipMaskBit, {0}, 1, "false"},
        {Slot::projector_setColor, {1, 1, 1}, 0, ""},        {Slot::projector_setOpacity, {1}, 0, ""},
        {Slot::projector_setFieldOfView, {10}, 0, ""},       {Slot::projector_setMinClipDistance, {1}, 0, ""},
        {Slot::projector_setMaxClipDistance, {1}, 0, ""},    {Slot::projector_setClipMaskBit, {2, true}, 0, ""},
        {Slot::projector_setMap, {"Checker", 1}, 0, ""},     {Slot::projector_playMapMovie, {}, 0, ""},
        {Slot::projector_pauseMapMovie, {}, 0, ""},          {Slot::projector_stopMapMovie, {}, 0, ""},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(c.pFailure, Call(c.iSlot, pPlain, c.aRest, c.iResults)) << c.iSlot;
        // Checked after each call, so that a slot which creates the missing attributes on demand
        // is caught at the row that did it.
        EXPECT_FALSE(pPlain->HasAttributes(Object::kTypeProjector));
    }
    // Call always passes a handle to an existing object, so these two go to the slots directly:
    // one with nil in place of the object, one with a bare handle number.
    pCalls->Run([&] {
        EXPECT_EQ("0 0 0", ResultText(pCalls->Slot(Slot::projector_getColor, {ScriptValue()}, 3)));
        EXPECT_EQ("false", ResultText(pCalls->Slot(Slot::projector_getClipMaskBit, {QelTest::ScriptHandle(77), 0}, 1)));
    });
}

TEST_F(ProjectorBindingsTest, MapsAreFoundByNameAndKindAndAnEmptyNameClearsThem)
{
    // Kept for the pointer comparison in the loop; the fixture's list holds the reference.
    Resource* pChecker = Named(Resource::kTypeTexture, "Checker");
    // An unnamed resource of another type than a movie: the factory's search
    // finds it under that name whatever the type asked for.
    Resource* pMesh = Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMesh);
    ASSERT_NE(nullptr, pMesh);
    ObjectProjectorAttributes& o = Part();
    // Joins the map type and the presence of a map into one text, so a step that changes one
    // without the other fails.
    auto Map = [&] { return std::to_string(o.GetMapType()) + (o.GetMap() ? " map" : " none"); };

    // Steps build on each other. A rejected name or kind must leave the map of the step before,
    // which is why the rejected rows expect the texture set earlier. Kind 257 is cut to its low
    // byte, 257 - 256 = 1, and so passes as a texture.
    struct Step
    {
        const char* pWhat;
        ScriptValue oName;
        int iKind;
        const char* pMap;
    };
    const Step aSteps[] = {
        {"a texture by name", "Checker", 1, "1 map"},
        {"a name no resource has leaves the map", "NoSuchTexture", 1, "1 map"},
        {"a kind outside 1 to 5 leaves the map", "Checker", 7, "1 map"},
        {"a name leaving the folders leaves the map", "../Textures/Checker", 1, "1 map"},
        {"an absolute name leaves the map", "/Checker", 1, "1 map"},
        {"the empty name clears whatever the kind", "", 9, "0 none"},
        {"the texture again, kind 257 read as 1", "Checker", 257, "1 map"},
        {"an unnamed resource of another type is no movie", ResourceFactory::kTemporaryResourceName, 4, "1 map"},
        {"nil is the empty name", ScriptValue(), 0, "0 none"},
        {"the pack's movie", "Intro", 4, "4 map"},
    };
    for (const Step& s : aSteps)
    {
        Call(Slot::projector_setMap, pProjector, {s.oName, s.iKind});
        EXPECT_EQ(s.pMap, Map()) << s.pWhat;
        // The text only says that some map is set. Comparing the pointer also catches a rejected
        // step that put a different texture in place.
        if (o.GetMapType() == 1)
        {
            EXPECT_EQ(pChecker, o.GetMap()) << s.pWhat;
        }
    }
    // The part holds one reference; the binding gave back the lookup's.
    const int32 iHeld = o.GetMap()->GetRefCount();
    // The last step left the movie as the map, so this sets the same one again. A binding that
    // forgot to give back its lookup reference would raise the count by one.
    Call(Slot::projector_setMap, pProjector, {"Intro", 4});
    EXPECT_EQ(iHeld, o.GetMap()->GetRefCount()) << "the same map again takes no reference";
    Call(Slot::projector_setMap, pProjector, {"", 0});
    // The mesh is not in the fixture's list, so the reference from its creation is dropped here.
    pMesh->Release();
}

TEST_F(ProjectorBindingsTest, TheProjectedMoviePausesResumesAndStopsToItsStart)
{
    Call(Slot::projector_setMap, pProjector, {"Intro", 4});
    // Fatal, because the cast below is only valid when the map really is a movie.
    ASSERT_EQ(GFXMaterial::kTextureMapTypeMovie, Part().GetMapType());
    MOVMovie* pMovie = static_cast<MOVMovie*>(Part().GetMap());
    // Kept after the projector lets go of it below.
    pMovie->AddRef();
    aResources.push_back(pMovie);
    // The worker does not run by itself in this fixture, so playback advances only by the seconds
    // passed here. The texture is fetched after each step, before a test reads the playback time.
    auto Step = [&](float f) {
        pKernel->GetMOVPlayer()->GetWorker().RunOneFrame(f);
        pMovie->GetTexture();
    };

    Call(Slot::projector_playMapMovie, pProjector, {});
    EXPECT_TRUE(pMovie->IsPlaying());
    Step(0.25f);
    Call(Slot::projector_pauseMapMovie, pProjector, {});
    EXPECT_TRUE(pMovie->IsPaused());
    const float fAt = pMovie->GetPlaybackTime();
    EXPECT_GT(fAt, 0.0f);
    Step(0.25f);
    // Exact equality is meant: a paused movie must not move at all, although the worker was
    // stepped by another quarter second.
    EXPECT_EQ(fAt, pMovie->GetPlaybackTime()) << "paused";
    // The same slot resumes a paused movie at its position and, further down, starts a stopped one
    // from zero.
    Call(Slot::projector_playMapMovie, pProjector, {});
    EXPECT_TRUE(pMovie->IsPlaying());
    EXPECT_EQ(fAt, pMovie->GetPlaybackTime()) << "resumed where it stood";
    Step(0.1f);
    EXPECT_GT(pMovie->GetPlaybackTime(), fAt);

    Call(Slot::projector_stopMapMovie, pProjector, {});
    EXPECT_FALSE(pMovie->IsPlaying());
    // After a stop the time is read only once the texture has been fetched. No worker step is
    // needed in between.
    pMovie->GetTexture();
    EXPECT_EQ(0.0f, pMovie->GetPlaybackTime()) << "rewound";
    Call(Slot::projector_playMapMovie, pProjector, {});
    EXPECT_TRUE(pMovie->IsPlaying());
    EXPECT_EQ(0.0f, pMovie->GetPlaybackTime()) << "plays from its beginning";

    // A projector whose map is a texture leaves a movie alone.
    Call(Slot::projector_pauseMapMovie, pProjector, {});
    Call(Slot::projector_setMap, pProjector, {"Checker", 1});
    Call(Slot::projector_playMapMovie, pProjector, {});
    // The pause was made while the movie was still the map. The play call after the change of map
    // must not reach it, so it is still paused.
    EXPECT_TRUE(pMovie->IsPaused());
}

// OpenGL ES 1.1 has no projected textures: a projector set up by a script
// leaves the frame as it was. Where a device has them, a projector whose far
// clip is not beyond its near clip is not drawn either.
TEST_F(ProjectorBindingsTest, ProjectionsDrawNothingHereAndNothingWithoutRange)
{
    // A flat grey quad behind the middle of the view gives a projection something to land on.
    AddShape(pScene, Vector3(0, 0, -10), NewQuad(40.0f), NewUnlit(0x606060));
    // Draws one frame and returns its 64 by 64 pixels row by row, so pixel (x, y) is at y * 64 +
    // x. The projector is updated each time, so the two frames compared differ only by the script
    // calls between them.
    auto Pixels = [&] {
        pProjector->Update(true);
        Frame(pScene);
        std::vector<uint32> a;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) a.push_back(Pixel(x, y));
        return a;
    };
    const std::vector<uint32> aWithout = Pixels();
    // Index 2080 is the pixel at (32, 32), and the shift takes its red byte. Without this check
    // two empty frames would compare equal and prove nothing.
    ASSERT_NE(pScene->GetBackgroundColor().GetRed(), (aWithout[32 * 64 + 32] >> 16) & 0xFF) << "the quad is drawn";
    Call(Slot::projector_setMap, pProjector, {"Checker", 1});
    Call(Slot::projector_setOpacity, pProjector, {1});
    Call(Slot::projector_setFieldOfView, pProjector, {60});

    EXPECT_FALSE(pDevice->bProjectors) << "OpenGL ES 1.1 draws no projected texture";
    EXPECT_TRUE(aWithout == Pixels()) << "the checker projected onto the quad changed the frame";
    // Counts for the frame that the comparison above has just drawn, so the order of these checks
    // matters.
    EXPECT_EQ(0u, pRenderer->GetVisibleProjectorObjectCount());

    const bool bHad = pDevice->bProjectors;
    // Forces the capability on so that the renderer's choice of projectors can be seen. From here
    // only the count is checked, not the pixels.
    pDevice->bProjectors = true;
    struct Range
    {
        float fNear, fFar;
        uint32 iListed;
    };
    // A far clip equal to the near clip counts as no range, just like one in front of it. The last
    // row shows that the projector is listed again once its range is valid.
    for (const Range& r : {Range{0.1f, 50.0f, 1}, Range{2.0f, 1.0f, 0}, Range{2.0f, 2.0f, 0}, Range{0.5f, 30.0f, 1}})
    {
        Call(Slot::projector_setMinClipDistance, pProjector, {r.fNear});
        // The far setter does not clamp against the near clip, so 2 to 1 reaches the renderer as
        // written.
        Call(Slot::projector_setMaxClipDistance, pProjector, {r.fFar});
        pProjector->Update(true);
        Frame(pScene);
        EXPECT_EQ(r.iListed, pRenderer->GetVisibleProjectorObjectCount()) << r.fNear << " to " << r.fFar;
    }
    // The checks in the loop are not fatal, so this line is reached even when a range fails and
    // the device gets its own value back.
    pDevice->bProjectors = bHad;
}

} // namespace
