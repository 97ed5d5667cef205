// The Blitz power: collections raise it and hits lower it; it fills the two
// power bars, sets the ship's speed and, past 190 of 255, switches the
// Zephron mode on (time slows, items score double, the tunnel is tinted).
// When the mode ends, what it placed becomes ordinary blue diamonds.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace
{
using QelX::AIVariable;
using GameCalls::Component;
using GameCalls::Hide;
using GameCalls::Show;

const unsigned char kGlobalSpace = 0;

const float kMostPower = 10.0f;
const float kBaseSpeed = 14.0f;
// Equals kBaseSpeed plus kMostPower (14 + 10), so the cap in UpdateSpeed is met exactly at full
// power.
const float kTopSpeed = 24.0f;
// Compared with the bar value, which includes the bonus factor: at factor 1 the power must pass
// about 7.45, at 1.25 about 5.96.
const float kZephronThreshold = 190.0f;
const float kZephronSound = 12.0f;
// The tint of effect map 1 while the Zephron mode is on.
const float kZephronUVOffset = 0.95f;

float Number(const AIVariable& v)
{
    return v.GetNumberValue();
}

// A value that is not a number (a nil taken as 0 is one) must not reach a
// bar or a playback speed.
float Finite(float f)
{
    return std::isfinite(f) ? f : 0.0f;
}

// An object that is nil, such as an obstacle not yet placed, is passed over.
void TintEffectMap1(const AIVariable& hObject, float iSubset, float u)
{
    if (hObject) QelX::shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(hObject, iSubset, u, 1);
}
} // namespace

// Derives bar value, ride speed and Zephron state afresh from nBlitzValue on each call, so a
// caller only has to change the power first. Game modes other than "distance" are left untouched.
void MainAI::UpdateSpeed()
{
    if (sGameMode() != "distance") return;
    const AIVariable hUser = GameCalls::User();
    const AIVariable hLeftBar = Component(hUser, "Game.CollectProgressLeft");
    const AIVariable hRightBar = Component(hUser, "Game.CollectProgressRight");
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const AIVariable hTunnel = QelX::scene.getTaggedObject(hScene, "putki");

    // The cap is written back, so power above 10 is not banked and the next loss counts from 10.
    if (nBlitzValue() > kMostPower) nBlitzValue(kMostPower);
    const float fPower = Finite(Number(nBlitzValue()));
    // 25.5 maps power 0 to 10 onto the bar's 0 to 255. With a factor of 1.25 the bar is full at
    // power 8 already: 8 * 1.25 * 25.5 = 255.
    float fProgress = Finite(fPower * Number(nBlitzBonusSpeed()) * 25.5f);
    fProgress = fProgress < 0.0f ? 0.0f : fProgress > 255.0f ? 255.0f : fProgress;
    nBlitzProgress(fProgress);
    // Taken from the power alone: the bonus factor brings the Zephron mode sooner but does not
    // make the ship faster.
    float fSpeed = kBaseSpeed + fPower;
    if (fSpeed >= kTopSpeed) fSpeed = kTopSpeed;
    nSpeed(fSpeed);
    QelX::hud.setProgressValue(hLeftBar, fProgress);
    QelX::hud.setProgressValue(hRightBar, fProgress);

    if (!hScene) return;
    QelX::animation.setPlaybackSpeed(QelX::scene.getTaggedObject(hScene, "obj_helper"), 0, fSpeed);
    QelX::animation.setPlaybackSpeed(oCamHelp(), 0, fSpeed);

    // At exactly 190 neither branch runs and the mode stays as it was.
    if (fProgress > kZephronThreshold)
    {
        // Must come before the flag is set: bMaxiumSpeed still being false marks the entry, so the
        // sound does not repeat on later calls.
        if (bMaxiumSpeed() == false) sendEvent("onPlaySound", kZephronSound, false);
        bMaxiumSpeed(true);
        // Arms onBlitzCycleColors, which does its conversion only while this is set.
        bBlitzCycleColors(true);
        for (const char* p : {"Game.BlitzMultiplier", "Game.CollectedScore", "Game.CollectedScore1", "Game.REDBONUS"})
            Show(hUser, p);
        // Called again while the mode lasts, so a blink already running is not restarted.
        if (!QelX::hud.isActionRunning(hUser, "Game.BlinkRedBonus")) QelX::hud.callAction(hUser, "Game.BlinkRedBonus");
        QelX::shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(hTunnel, 0, kZephronUVOffset, 1);
        TintEffectMap1(QelX::scene.getTaggedObject(hScene, "aRuntimeobject"), 1, kZephronUVOffset);
        TintEffectMap1(oCombinedObj2(), 0, kZephronUVOffset);
        TintEffectMap1(hLevelObstacle(), 0, kZephronUVOffset);
        TintEffectMap1(hLevelObstacle2(), 0, kZephronUVOffset);
    }
    else if (fProgress < kZephronThreshold)
    {
        for (const char* p : {"Game.CollectedScore", "Game.CollectedScore1", "Game.BlitzMultiplier"}) Hide(hUser, p);
        // Sent on every call below the threshold; the handler's own flag makes all but the first
        // after a Zephron mode do nothing.
        sendEvent("onBlitzCycleColors");
        bMaxiumSpeed(false);
        Hide(hUser, "Game.REDBONUS");
        QelX::hud.stopAction(hUser, "Game.BlinkRedBonus");
        // Back to the level's own offset, the one CreateBlitzBarriers gives new barriers outside
        // the mode.
        const float u = Finite(Number(nUvOffset()));
        QelX::shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(hTunnel, 0, u, 1);
        TintEffectMap1(hLevelObstacle(), 0, u);
        TintEffectMap1(hLevelObstacle2(), 0, u);
    }
}

int MainAI::onBlitzCycleColors(int, const AIVariable*, AIVariable*)
{
    // Runs once per Zephron mode: the flag is cleared before the work, so repeated events return
    // here.
    if (bBlitzCycleColors() != true) return 0;
    bBlitzCycleColors(false);
    bMaxiumSpeed(false);

    const AIVariable hScene = QelX::application.getCurrentUserScene();
    // Filled by GenerateLevel while the mode is on; coins, multipliers and time bonuses are
    // converted along with the diamonds.
    const AIVariable hZephronObjects = tZephronModeObj();
    const float fCount = Number(QelX::table.getSize(hZephronObjects));
    for (float i = 1.0f; i <= fCount; i += 1.0f)
    {
        const AIVariable o = QelX::table.getAt(hZephronObjects, i - 1.0f);
        if (!o) continue;
        const AIVariable hDiamond = QelX::scene.createRuntimeObject(hScene, "diamondBLUE");
        if (hDiamond)
        {
            // Joins the table GenerateLevel uses for pieces placed outside the mode.
            QelX::table.add(tLevelObjects(), hDiamond);
            QelX::object.setScale(hDiamond, 1.25f, 1.25f, 1.25f);
            // Copies the old piece's pose, roll included, so it has to happen before that piece is
            // destroyed below.
            const auto r = QelX::object.getRotation(o, kGlobalSpace);
            QelX::object.setRotation(hDiamond, r[0], r[1], r[2], kGlobalSpace);
            QelX::object.matchTranslation(hDiamond, o, kGlobalSpace);
            char aTag[32];
            // Shares its counter with GenerateLevel, so tags continue one sequence: at 12 the tag
            // is "dummy12" and the next piece gets 13.
            std::snprintf(aTag, sizeof(aTag), "dummy%g", (double)Number(nDummyTag()));
            QelX::scene.setRuntimeObjectTag(hScene, hDiamond, aTag);
            nDummyTag(Number(nDummyTag()) + 1.0f);
        }
        // The old piece goes even when no diamond could be created for it.
        QelX::scene.destroyRuntimeObject(hScene, o);
    }

    nZephronModeX(1);
    char aMultiplier[32];
    std::snprintf(aMultiplier, sizeof(aMultiplier), "%gX", (double)Number(nZephronModeX()));
    QelX::hud.setLabelText(Component(GameCalls::User(), "Game.BlitzMultiplier"), aMultiplier);
    // Emptied only after the loop, which indexes it; entries left here would name destroyed
    // objects when the next mode ends.
    QelX::table.empty(hZephronObjects);
    postEvent(0.1f, "onCycleColors");
    // Restarts the dial from which GenerateLevel and CreateBlitzBarriers take their slots; tenth 0
    // is a barrier slot.
    nLevelTime(0);
    postEvent(0.1f, "onResetGenerate");
    return 0;
}
