// The level's generated objects: the static pieces merged into a few
// objects before a level starts, the live pieces kept to a bounded count
// while a run goes on, and all of them cleared for a restart.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <cstdio>

namespace
{
using QelX::AIVariable;

// object.isKindOf's kind of a shape.
const int kShapeKind = 16;

// Live generated objects a level keeps, and in the Zephron mode.
const float kLevelObjectLimit = 30.0f;
const float kZephronLevelObjectLimit = 7.0f;
const float kZephronObjectLimit = 23.0f;

// Moves every shape of the table under a new empty group object and merges
// the group; nil when the merge gives nothing (the warning is logged). A
// group that ends up holding nothing is not left behind in the scene.
AIVariable MergeTable(const AIVariable& hScene, const AIVariable& hTable, const char* pWarning)
{
    const float fSize = QelX::table.getSize(hTable).GetNumberValue();
    if (!(fSize > 0.0f)) return AIVariable();
    const AIVariable hGroup = QelX::scene.createRuntimeObject(hScene, "");
    if (!hGroup)
    {
        QelX::log.warning(pWarning);
        return AIVariable();
    }
    for (float i = 0.0f; i < fSize; i += 1.0f)
    {
        const AIVariable o = QelX::table.getAt(hTable, i);
        if (o && QelX::object.isKindOf(o, kShapeKind)) QelX::object.setParent(o, hGroup, true);
    }
    const AIVariable hMerged = QelX::scene.combineRuntimeObjectsGroup(hScene, hGroup);
    if (hMerged)
    {
        QelX::scene.destroyRuntimeObject(hScene, hGroup);
        return hMerged;
    }
    QelX::log.warning(pWarning);
    // Pieces that failed to merge stay under the group, which keeps them
    // drawn; an empty group only adds an object to every later frame.
    if (QelX::group.getSubObjectCount(hGroup).GetNumberValue() == 0.0f)
        QelX::scene.destroyRuntimeObject(hScene, hGroup);
    return AIVariable();
}

// The oldest entry goes once the table holds the limit. An entry whose
// object is already gone is dropped all the same, or the table would stay
// at its limit for ever while objects pile up behind it.
void TrimOldest(const AIVariable& hScene, const AIVariable& hTable, float fLimit)
{
    const float fSize = QelX::table.getSize(hTable).GetNumberValue();
    if (!(fSize >= fLimit) || !(fSize > 0.0f)) return;
    const AIVariable o = QelX::table.getFirst(hTable);
    if (o) QelX::scene.destroyRuntimeObject(hScene, o);
    QelX::table.removeFirst(hTable);
}

// The generators place a piece for each check. A table left above its limit
// (the Zephron mode's pieces come back to it as diamonds all at once) would
// lose one and gain one per check and never come back down, so above the
// limit a second piece goes.
void TrimBackToLimit(const AIVariable& hScene, const AIVariable& hTable, float fLimit)
{
    const bool bAbove = QelX::table.getSize(hTable).GetNumberValue() > fLimit;
    TrimOldest(hScene, hTable, fLimit);
    if (bAbove) TrimOldest(hScene, hTable, fLimit);
}

void DestroyAll(const AIVariable& hScene, const AIVariable& hTable)
{
    const float fSize = QelX::table.getSize(hTable).GetNumberValue();
    for (float i = 0.0f; i < fSize; i += 1.0f)
    {
        const AIVariable o = QelX::table.getAt(hTable, i);
        if (o) QelX::scene.destroyRuntimeObject(hScene, o);
    }
}
} // namespace

void MainAI::CombineElements()
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();

    const AIVariable hPieces =
        MergeTable(hScene, aRuntimeobject(), "failed to merge runtime objects.aRuntimeobject ");
    if (hPieces)
    {
        oCombinedObj(hPieces);
        QelX::object.setVisible(hPieces, true);
        QelX::scene.setRuntimeObjectTag(hScene, hPieces, "aRuntimeobject");
    }
    const AIVariable hLevelEnd =
        MergeTable(hScene, aRuntimeObjectLevelEnd(), "failed to merge runtime objects.LEVELEND");
    if (hLevelEnd)
    {
        oCombinedObj2(hLevelEnd);
        // Shown when the level's end comes near.
        QelX::object.setVisible(hLevelEnd, false);
        QelX::scene.setRuntimeObjectTag(hScene, hLevelEnd, "LEVELEND");
    }
    const AIVariable hTube = MergeTable(hScene, aRuntimeobject2(), "failed to merge runtime objects.aRuntimeobject2");
    if (hTube)
    {
        oPutki(hTube);
        QelX::object.setVisible(hTube, true);
        char aMaterial[32];
        std::snprintf(aMaterial, sizeof(aMaterial), "loop%g", (double)nStage().GetNumberValue());
        QelX::shape.setMeshMaterial(hTube, aMaterial);
        QelX::shape.enableMeshFrustumCulling(hTube, true);
        QelX::scene.setRuntimeObjectTag(hScene, hTube, "aRuntimeobject2");
    }

    // Both paths back to the start, still, for the intro.
    const AIVariable hObjectPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
    QelX::hud.callAction(GameCalls::User(), "Game.FadeOut");
    const AIVariable hCamPath = oCamHelp();
    QelX::animation.setPlaybackCursor(hCamPath, 0, 0);
    QelX::animation.setPlaybackCursor(hObjectPath, 0, 45);
    QelX::animation.setPlaybackSpeed(hCamPath, 0, 0);
    QelX::animation.setPlaybackSpeed(hObjectPath, 0, 0);
    QelX::animation.setPlaybackKeyFrameBegin(hCamPath, 0, 2);
    QelX::animation.setPlaybackKeyFrameBegin(hObjectPath, 0, 2);
    sendEvent("onLevelIntro");
    bRollLoader(false);
}

void MainAI::CheckLevelSize()
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const AIVariable bZephron = bMaxiumSpeed();
    // Neither true nor false leaves no limit (0): every call trims.
    float fLimit = 0.0f;
    if (bZephron == false) fLimit = kLevelObjectLimit;
    if (bZephron == true) fLimit = kZephronLevelObjectLimit;
    // The Zephron mode's own lower limit is reached one piece per check, so
    // that the level thins out gradually as the speed rises.
    if (bZephron == false)
        TrimBackToLimit(hScene, tLevelObjects(), fLimit);
    else
        TrimOldest(hScene, tLevelObjects(), fLimit);
    if (bZephron == true) TrimOldest(hScene, tZephronModeObj(), kZephronObjectLimit);
}

void MainAI::ClearLevel()
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    DestroyAll(hScene, tZephronModeObj());
    DestroyAll(hScene, tLevelObjects());
    QelX::table.empty(tZephronModeObj());
    QelX::table.empty(tLevelObjects());
}
