// What the restart and game-over tests share: a run started from the menu as
// its play button starts it, objects placed on the track as the generators
// place them, events delivered as the host sends them, and reads of the HUD,
// the paths and the saved environment.
#pragma once

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "RideSituation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace QelTest
{
namespace RunEndTest
{
using QelX::AIVariable;

const int kFramesPerSecond = 30;

using Ride::Deliver;
using Ride::StartRunFromTheMenu;

// The loaded run set moving as the end of its intro leaves it: the paths at
// the mode's speed, the camera following, the clocks counting.
inline void RideOn(GameHarness& oGame, float fSpeed)
{
    Ride::InMain(oGame,
                 [&](MainAI& ai)
                 {
                     const AIVariable hScene = QelX::application.getCurrentUserScene();
                     for (const AIVariable& h :
                          {ai.oCamHelp(), QelX::scene.getTaggedObject(hScene, "obj_helper")})
                         QelX::animation.setPlaybackSpeed(h, 0, fSpeed);
                     ai.nSpeed(fSpeed);
                     ai.bMoveCamera(true);
                     ai.bUpdateClocks(true);
                     ai.bGamePaused(false);
                 });
}

// n pieces on the track as a generator places them: runtime objects of the
// user's scene, tagged "dummy" and the running number, kept in
// tLevelObjects (every third one in tZephronModeObj, as the Zephron mode
// keeps its own).
inline void PlaceLevelObjects(GameHarness& oGame, int n)
{
    Ride::InMain(oGame,
                 [&](MainAI& ai)
                 {
                     const AIVariable hScene = QelX::application.getCurrentUserScene();
                     for (int i = 0; i < n; i++)
                     {
                         const AIVariable o = QelX::scene.createRuntimeObject(hScene, "diamondBLUE");
                         QelX::scene.setRuntimeObjectTag(hScene, o, AIVariable("dummy") << ai.nDummyTag());
                         ai.nDummyTag(ai.nDummyTag() + 1);
                         QelX::table.add(i % 3 == 2 ? ai.tZephronModeObj() : ai.tLevelObjects(), o);
                     }
                 });
}

inline float TableSize(GameHarness& oGame, AIVariable (MainAI::*pTable)() const)
{
    float f = -1.0f;
    Ride::InMain(oGame, [&](MainAI& ai) { f = QelX::table.getSize((ai.*pTable)()).GetNumberValue(); });
    return f;
}

inline size_t ObjectCount(const GameHarness& oGame)
{
    return oGame.UserScene() ? oGame.UserScene()->GetObjectCount() : 0;
}

inline std::string Label(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

inline bool ActionRunning(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDAction* p = oGame.Action(pTag);
    return p && p->IsRunning();
}

inline std::string ModelOf(const Torvane::EngineCore::Object* p)
{
    return p && p->GetModel() ? p->GetModel()->GetName().GetBuffer() : "<none>";
}

inline const Torvane::EngineCore::AnimController* Path(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::Object* p = oGame.TaggedObject(pTag);
    return p ? p->GetAnimController() : nullptr;
}

// A key of the environment file as stored on disk, as Describe writes it;
// "<unset>" when the file does not hold it.
inline std::string StoredOnDisk(const GameHarness& oGame, const char* pKey)
{
    std::vector<std::pair<std::string, std::string>> a;
    if (!oGame.ReadEnvironment("kpsave", a)) return "<no file>";
    for (const auto& o : a)
        if (o.first == pKey) return o.second;
    return "<unset>";
}

inline void Store(GameHarness& oGame, const char* pKey, const GameHarness::Value& v)
{
    Ride::InMain(oGame,
                 [&](MainAI&)
                 {
                     AIVariable o;
                     if (v.iType == 1) o = AIVariable(v.fNumber);
                     if (v.iType == 2) o = AIVariable(v.sText.c_str());
                     if (v.iType == 3) o = AIVariable(v.bBoolean);
                     QelX::application.setCurrentUserEnvironmentVariable(pKey, o);
                 });
}

// The arguments of every delivered onCollectData, one line each.
inline std::vector<std::string> CollectedData(const GameHarness& oGame)
{
    std::vector<std::string> a;
    for (const GameHarness::Event& e : oGame.EventsOf("onCollectData"))
    {
        std::string s;
        for (const std::string& p : e.aArguments) s += (s.empty() ? "" : " ") + p;
        a.push_back(s);
    }
    return a;
}

} // namespace RunEndTest
} // namespace QelTest
