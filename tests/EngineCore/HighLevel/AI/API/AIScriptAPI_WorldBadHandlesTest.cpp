// Every row of the light, group and scene packages, walked from the native
// API table: with a handle that does not resolve (nil, a number, a text, 0,
// a value past the table, a handle of another kind, an object without the
// part) each binding answers its failure results, writes nothing past them
// and changes nothing in the game.
#include "EngineCore/HighLevel/AI/API/SceneScriptTestSupport.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"

#include <map>
#include <string>

using namespace Torvane::EngineCore;
using QelTest::ScriptValue;
using QelTest::SceneScripts::ResultsAre;

namespace
{

// The shape shared by the exported bindings: how many inputs, the inputs, and the array that takes
// the results. The int handed back is expected to equal the row's iResults, so the test checks it
// as well as the values.
typedef int (*Binding)(int, const QelX::AIVariable*, QelX::AIVariable*);

// One binding as the API table lists it, cut down to what a bad-handle call needs. A row is called
// in one of two ways: through iSlot, or straight through pExportedOnly when that is set.
struct Row
{
    // Both names come from the macro arguments turned into text. Joined with a dot they form the
    // key into kFailureResults, so "scene" and "getName" look up "scene.getName".
    const char* pPackage;
    const char* pFunction;
    // A slot, or the function itself for a binding exported only.
    uint32 iSlot;
    // Null for a row that has a slot. The test chooses the call path by this pointer and not by
    // iSlot, which holds a mere filler 0 in the exported rows.
    Binding pExportedOnly;
    // The smallest number of inputs, the handle counted. The test passes this many and no optional
    // ones, though the handle goes in even where this is 0.
    int iLeast;
    int iResults;
};

// The .def file is included with both macros defined to expand into one initializer each, so the
// table follows the API by itself. A binding added there to light, group or scene needs an entry
// in kFailureResults too, or the test below stops at it.
const Row kRows[] = {
#define QEL_API_FUNCTION(package, function, slot, id, least, most, results, body)                            \
    {#package, #function, slot, nullptr, least, results},
#define QEL_API_EXPORTED(package, function, least, most, results, body)                                      \
    {#package, #function, 0, &QelX_AIScriptAPI_##package##_##function, least, results},
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
};

// What each binding answers when its handle does not resolve.
const std::map<std::string, std::string> kFailureResults = {
    {"group.getSubObjectCount", "0"},
    {"group.getSubObjectAt", "nil"},
    {"light.getType", "nil"},
    {"light.isDynamic", "false"},
    {"light.isActive", "false"},
    {"light.setActive", ""},
    {"light.setColor", ""},
    {"light.getColor", "0 0 0"},
    {"light.setClipMaskBit", ""},
    {"light.getClipMaskBit", "false"},
    {"scene.getName", "''"},
    {"scene.getUserCount", "0"},
    {"scene.getUserAt", "nil"},
    {"scene.sendEventToAllUsers", ""},
    {"scene.sendEventToAllObjects", ""},
    {"scene.getTaggedObjectCount", "0"},
    {"scene.getTaggedObjectAt", "nil"},
    {"scene.getTaggedObjectTagAt", "''"},
    {"scene.getTaggedObject", "nil"},
    {"scene.getObjectTag", "''"},
    {"scene.setRuntimeObjectTag", "false"},
    {"scene.createRuntimeObject", "nil"},
    {"scene.destroyRuntimeObject", ""},
    {"scene.combineRuntimeObjectsGroup", "nil"},
    {"scene.setBackgroundColor", ""},
    {"scene.getBackgroundColor", "0 0 0"},
    {"scene.setBackgroundOpacity", ""},
    {"scene.getBackgroundOpacity", "1"},
    {"scene.setBackgroundTexture", ""},
    {"scene.setBackgroundTextureUVOffset", ""},
    {"scene.setBackgroundTextureUVScale", ""},
    {"scene.setBackgroundTextureAddressingMode", ""},
    {"scene.setBackgroundTextureFilteringMode", ""},
    {"scene.setSkyBoxColor", ""},
    {"scene.getSkyBoxColor", "0 0 0"},
    {"scene.setSkyBoxFaceMap", ""},
    {"scene.setAmbientColor", ""},
    {"scene.getAmbientColor", "0 0 0"},
    {"scene.setShadowAmbientColor", ""},
    {"scene.getShadowAmbientColor", "0 0 0"},
    {"scene.setFogDensity", ""},
    {"scene.getFogDensity", "0"},
    {"scene.setFogColor", ""},
    {"scene.getFogColor", "0 0 0"},
    {"scene.createOcean", "false"},
    {"scene.destroyOcean", ""},
    {"scene.setOceanWavesAmplitude", ""},
    {"scene.getOceanWavesAmplitude", "0"},
    {"scene.setOceanWavesMeanHeight", ""},
    {"scene.getOceanWavesMeanHeight", "0"},
    {"scene.setOceanWavesFrequency", ""},
    {"scene.getOceanWavesFrequency", "0"},
    {"scene.setOceanUnderwaterFogDensity", ""},
    {"scene.getOceanUnderwaterFogDensity", "0"},
    {"scene.setOceanUnderwaterFogColor", ""},
    {"scene.getOceanUnderwaterFogColor", "0 0 0"},
    {"scene.setOceanSurfaceColor", ""},
    {"scene.getOceanSurfaceColor", "0 0 0"},
    {"scene.setOceanSurfaceColorFactor", ""},
    {"scene.getOceanSurfaceColorFactor", "0"},
    {"scene.setOceanSurfaceColorMaxDistance", ""},
    {"scene.getOceanSurfaceColorMaxDistance", "0"},
    {"scene.getOceanHeight", "0"},
    {"scene.getOceanNormal", "0 1 0"},
    {"scene.setOceanFoamMap", ""},
    {"scene.setOceanFoamMapTiling", ""},
    {"scene.getOceanFoamMapTiling", "0"},
    {"scene.setOceanNormalMapTiling", ""},
    {"scene.getOceanNormalMapTiling", "0"},
    {"scene.setOceanReflectionNoiseScale", ""},
    {"scene.getOceanReflectionNoiseScale", "0"},
    {"scene.setOceanRefractionNoiseScale", ""},
    {"scene.getOceanRefractionNoiseScale", "0"},
    {"scene.setOceanFresnelPower", ""},
    {"scene.getOceanFresnelPower", "0"},
    {"scene.setOceanFresnelBias", ""},
    {"scene.getOceanFresnelBias", "0"},
    {"scene.setOceanReflectorBias", ""},
    {"scene.getOceanReflectorBias", "0"},
    {"scene.setColorLevels", ""},
    {"scene.getColorLevels", "0 0 0 0"},
    {"scene.setColorSaturation", ""},
    {"scene.getColorSaturation", "0 0 0 0"},
    {"scene.setColorContrast", ""},
    {"scene.getColorContrast", "0"},
    {"scene.setMonochromeFilter", ""},
    {"scene.getMonochromeFilter", "0 0 0 0"},
    {"scene.setBloomIntensity", ""},
    {"scene.getBloomIntensity", "0"},
    {"scene.setBloomThreshold", ""},
    {"scene.getBloomThreshold", "0"},
    {"scene.setBloomColoring", ""},
    {"scene.getBloomColoring", "0"},
    {"scene.setBloomMotionBlurFactor", ""},
    {"scene.getBloomMotionBlurFactor", "0"},
    {"scene.getObjectCount", "0"},
    {"scene.getObjectAt", "nil"},
    {"scene.getFirstHitCollider", "nil 0 0"},
    {"scene.getFirstHitColliderEx", "nil 0 0 0 0 0 0 0 0"},
    {"scene.getFirstHitColliderWithID", "nil 0"},
    {"scene.getFirstHitColliderWithIDEx", "nil 0 0 0 0 0 0 0"},
    {"scene.getFirstHitSensor", "nil 0 0"},
    {"scene.getFirstHitSensorWithID", "nil 0"},
    {"scene.getFirstHitSensorWithIDInRange", "nil 0 0"},
    {"scene.getFirstHitTerrainChunk", "nil 0 0"},
    {"scene.getTerrainHeight", "nil"},
    {"scene.getTerrainNormal", "0 1 0"},
    {"scene.getTerrainStatus", "-1"},
    {"scene.setTerrainTextureFilteringMode", ""},
    {"scene.setTerrainLODSwitchThreshold", ""},
    {"scene.setTerrainVegetationLayerMaxVisibleInstances", ""},
    {"scene.setTerrainVegetationLayerVisible", ""},
    {"scene.setTerrainVegetationLayerTextureFilteringMode", ""},
    {"scene.getTerrainVegetationLayerCount", "0"},
    {"scene.setDynamicsTimeStep", ""},
    {"scene.getDynamicsTimeStep", "0.008333334"},
    {"scene.setDynamicsIterationsPerStep", ""},
    {"scene.getDynamicsIterationsPerStep", "10"},
    {"scene.setPaused", ""},
    {"scene.setPerPixelLightingMinScreenSize", ""},
    {"scene.getPerPixelLightingMinScreenSize", "0"},
    {"scene.setNormalMappingMinScreenSize", ""},
    {"scene.getNormalMappingMinScreenSize", "0"},
    {"scene.setNormalMappingFadeScreenSize", ""},
    {"scene.getNormalMappingFadeScreenSize", "0"},
    {"scene.setSpecularLightingMinScreenSize", ""},
    {"scene.getSpecularLightingMinScreenSize", "0"},
    {"scene.setSpecularLightingFadeScreenSize", ""},
    {"scene.getSpecularLightingFadeScreenSize", "0"},
    {"scene.setDynamicShadowsFadeDistance", ""},
    {"scene.getDynamicShadowsFadeDistance", "9999"},
    {"scene.setDynamicShadowsMaxDistance", ""},
    {"scene.getDynamicShadowsMaxDistance", "9999"},
    {"scene.setDynamicsGravity", ""},
    {"scene.getDynamicsGravity", "0 0 0"},
    {"scene.setDistanceFogStart", ""},
    {"scene.getDistanceFogStart", "0"},
    {"scene.setHeightFogLevel", ""},
    {"scene.getHeightFogLevel", "0"},
    {"scene.setHeightFogDensityFactor", ""},
    {"scene.getHeightFogDensityFactor", "0"},
    {"scene.setOceanDepthAttenuationFactor", ""},
    {"scene.getOceanDepthAttenuationFactor", "0"},
    {"scene.setOceanReflectedObjectsMaxSurfaceDistance", ""},
    {"scene.getOceanReflectedObjectsMaxSurfaceDistance", "9999"},
    {"scene.setOceanFoamMapScrollingSpeed", ""},
    {"scene.getOceanFoamMapScrollingSpeed", "0 0"},
    {"scene.setOceanNormalMapScrollingSpeed", ""},
    {"scene.getOceanNormalMapScrollingSpeed", "0 0"},
    {"scene.setOceanUseFramebufferAsRefractionMap", ""},
    {"scene.getOceanUseFramebufferAsRefractionMap", "false"},
    {"scene.setPotentiallyOccludedObjectMaxSize", ""},
    {"scene.getPotentiallyOccludedObjectMaxSize", "9999"},
    {"scene.launchRay", "false 0 0 0 0 0 0 0"},
};

using WorldBadHandlesTest = QelTest::SceneScripts::SceneScriptTest;

// Calls each row of the three packages with seven handles and compares the results and the message
// queue after every call. The state of the scene is compared once, after all rows, so a failure
// there does not tell which binding caused it.
TEST_F(WorldBadHandlesTest, EveryRowAnswersItsFailureResultsAndChangesNothing)
{
    // A scene and objects that a resolving handle would change.
    Object* pRuntime = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    // This object is also the second input of the calls below. A binding that got past its bad
    // handle would therefore have a real target to tag, combine or destroy, and the checks at the
    // end would have something to notice.
    ASSERT_NE(nullptr, pRuntime);
    ASSERT_TRUE(pScene->AddObject(pRuntime));
    Object* pPlain = AddObject(0);
    // A colour other than zero, because the inputs after the object are zeros and writing them
    // over a zero colour could go unseen. It is read back before use, so the final comparison does
    // not depend on how the scene stores it.
    pScene->SetBackgroundColor(GFXColor(0x10203040u));
    const GFXColor cBackground = pScene->GetBackgroundColor();
    // Counts the rows that found an entry, for the comparison with the size of the map after the
    // run.
    int iRows = 0;
    Run([&] {
        const CommandBuffer& oQueue = pGame->GetMessageManager()->GetImmediateQueue();
        for (const Row& r : kRows)
        {
            const std::string sPackage = r.pPackage;
            if (sPackage != "light" && sPackage != "group" && sPackage != "scene") continue;
            const std::string sName = sPackage + "." + r.pFunction;
            SCOPED_TRACE(sName);
            const auto it = kFailureResults.find(sName);
            // ASSERT returns from the lambda only. A missing entry ends the walk, and the checks
            // after Run still execute, so the count of rows is then likely to be reported as well.
            ASSERT_NE(kFailureResults.end(), it) << "no failure results listed";
            iRows++;
            // Handles of another kind: a scene for the object packages, an
            // object (without any part) for the scene package.
            const ScriptValue hOtherKind = sPackage == "scene" ? ObjectHandle(pPlain) : SceneHandle(pScene);
            // For light and group the last handle does name an object, but one without the part
            // the binding wants. For scene the last two are the same object handle, so that case
            // simply runs twice.
            for (const ScriptValue& h : {QelTest::ScriptNil(), QelTest::ScriptNumber(1), QelTest::ScriptText("1"),
                                         QelTest::ScriptHandle(0), QelTest::ScriptHandle(9999), hOtherKind,
                                         ObjectHandle(pPlain)})
            {
                // The other inputs: a resolving runtime object where a
                // second handle goes, zeros elsewhere.
                std::vector<ScriptValue> aIn{h};
                // With iLeast at 4 the inputs are the handle, pRuntime, 0 and 0; with iLeast at 1
                // the loop adds nothing and the handle goes alone.
                for (int i = 1; i < r.iLeast; i++) aIn.push_back(i == 1 ? ObjectHandle(pRuntime) : ScriptValue(0.0f));
                // Taken anew before each call, so that a message sent by one binding is reported
                // for that binding and handle and not for the ones that follow.
                const uint32 iQueued = oQueue.GetSize();
                std::vector<ScriptValue> aOut;
                if (r.pExportedOnly)
                {
                    // The exact number of results, each filled with a marker first, so that a
                    // result the binding forgets to write shows up as a mismatch and not as a
                    // plausible nil or zero.
                    aOut.assign((size_t)r.iResults, ScriptValue(QelTest::kUnwrittenResult));
                    EXPECT_EQ(r.iResults, r.pExportedOnly((int)aIn.size(), aIn.data(), aOut.data()));
                }
                else
                    aOut = CallWith(r.iSlot, aIn, r.iResults);
                // The expected text has one word per result, so "nil 0 0" stands for three
                // results. The handle's type is printed because the trace names only the binding.
                EXPECT_TRUE(ResultsAre(aOut, it->second)) << "handle type " << (int)h.iType;
                EXPECT_EQ(iQueued, oQueue.GetSize()) << "nothing is sent";
            }
        }
    });
    // The reverse of the lookup above. That one catches a row without an entry; this one catches
    // an entry whose binding was renamed or dropped from the table, since the map would then be
    // larger than the count.
    EXPECT_EQ(kFailureResults.size(), (size_t)iRows) << "every listed binding has a row";
    EXPECT_EQ(cBackground, pScene->GetBackgroundColor());
    // Checked apart from the lookup by ID in the next line, since an object could be marked for
    // destruction and still be found in the scene.
    EXPECT_FALSE(pRuntime->IsBeingDestroyed());
    EXPECT_EQ(pRuntime, pScene->GetObjectWithID(pRuntime->GetID()));
    // Guards createOcean, which has to answer false and leave the scene without an ocean. It
    // relies on the fixture's scene starting with none, as the pause check relies on it starting
    // unpaused.
    EXPECT_FALSE(pScene->HasOcean());
    EXPECT_FALSE(pScene->IsPaused());
    // The test made this object through the game itself, so it also takes it away again, after the
    // last check that reads pRuntime.
    pGame->DestroyRuntimeObject(pRuntime->GetID(), false, true);
}

} // namespace
