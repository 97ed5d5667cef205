// The Blitz track, built while it is ridden: a barrier across the tube at
// every even whole second of the level clock, and a collectible at every
// even tenth between them (blue diamonds with a time bonus every tenth
// piece; in the Zephron mode red, green and yellow diamonds, coins and
// multipliers). Both share one gate: a placement closes it and
// onResetGenerate opens it again a tenth of a second later.
#include "MainAI/MainAI.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace
{
using QelX::AIVariable;

const unsigned char kGlobalSpace = 0;
const unsigned char kLocalSpace = 2;

// Pieces on the tube's wall sit this far off its axis.
const float kWallOffset = 4.0f;
// The roll of the special pieces (time bonus, coin, multiplier).
const float kSpecialRoll = 45.0f;
const float kCollectibleScale = 1.25f;
const float kBarrierWidth = 9.5f;

// The level clock goes back to 0 after 10 s: its tenths are 0 to 100.
const int kLastTenth = 100;

float Number(const AIVariable& v)
{
    return v.GetNumberValue();
}

// The tenth the clock is in, as the generators compare it: the clock cut to
// one decimal, counted in tenths; -1 for a clock off the 0 to 10 s dial.
int Tenth(float fClock)
{
    const float fTenths = Number(QelX::math.trunc(fClock, 1)) * 10.0f;
    if (!(fTenths >= 0.0f && fTenths <= (float)kLastTenth)) return -1;
    return (int)std::lround(fTenths);
}

bool IsBarrierSlot(int iTenth)
{
    return iTenth >= 0 && iTenth < kLastTenth && iTenth % 20 == 0;
}

// The even tenths that are not whole seconds.
bool IsCollectibleSlot(int iTenth)
{
    return iTenth > 0 && iTenth < kLastTenth && iTenth % 2 == 0 && iTenth % 10 != 0;
}

// The slot a generator takes in this frame: the tenth the clock is in when it
// is one; else the latest of the generator's slots that the clock passed
// during this frame without stopping in it (a long frame), so that a hitch
// does not lose the piece; -1 when there is none. A clock just back at 0
// passed 10: its frame belongs to the barrier at 0.
int SlotOfThisFrame(float fClock, float fFrameTime, bool (*fIsSlot)(int))
{
    const int iNow = Tenth(fClock);
    if (iNow < 0) return -1;
    if (fIsSlot(iNow)) return iNow;
    if (!(fClock > 0.0f) || !(fFrameTime > 0.0f)) return -1;
    const int iBefore = fClock > fFrameTime ? Tenth(fClock - fFrameTime) : 0;
    for (int i = iNow - 1; i > iBefore; i--)
        if (fIsSlot(i)) return i;
    return -1;
}

float FrameTime()
{
    return Number(QelX::application.getLastFrameTime());
}

// draw(a, b): a uniform draw rounded to the nearest whole number, so that the
// two ends are half as likely as each number between them.
float Draw(float a, float b)
{
    return Number(QelX::math.roundToNearestInteger(QelX::math.random(a, b)));
}

// A piece at the object path: turned as the path faces along the tube,
// rolled about the tube's axis, and on the wall moved off the axis.
void PlaceOnTrack(const AIVariable& hPiece, const AIVariable& hPath, float fRoll, bool bOnWall)
{
    const auto r = QelX::object.getRotation(hPath, kGlobalSpace);
    QelX::object.setRotation(hPiece, r[0], Number(r[1]) - 90.0f, r[2], kGlobalSpace);
    QelX::object.setRotation(hPiece, 0, 0, fRoll, kLocalSpace);
    QelX::object.matchTranslation(hPiece, hPath, kGlobalSpace);
    if (bOnWall) QelX::object.translate(hPiece, 0, -kWallOffset, 0, kLocalSpace);
}

struct Collectible
{
    const char* pModel;
    bool bSpecial;
};

// The tenth piece of a cycle: a time bonus, always in the first 45 s of the
// Blitz clock, in about half of the cycles up to 60 s and in one of six
// after that.
Collectible TenthPiece(float fBlitzTime, float k, const char* pDiamond)
{
    bool bBonus = true;
    if (fBlitzTime >= 45.0f && fBlitzTime < 60.0f) bBonus = k <= 5.0f;
    if (fBlitzTime >= 60.0f) bBonus = k <= 2.0f;
    return bBonus ? Collectible{"BlitzCollectTime", true} : Collectible{pDiamond, false};
}

Collectible ChooseCollectible(bool bZephron, bool bRichInCoins, float p, float fBlitzTime, float k)
{
    if (!bZephron) return p == 10.0f ? TenthPiece(fBlitzTime, k, "diamondBLUE") : Collectible{"diamondBLUE", false};
    if (p == 10.0f) return TenthPiece(fBlitzTime, k, "diamondYELLOW");
    if (p == 5.0f)
    {
        if (k >= 6.0f) return {"BlitzCollectX", true};
        return bRichInCoins ? Collectible{"diamondYELLOW", false} : Collectible{"BlitzCollectCoin", true};
    }
    if (k <= 6.0f) return {"diamondRED", false};
    if (k <= 8.0f) return {"diamondGREEN", false};
    return {"diamondYELLOW", false};
}

// A piece whose model the pack lacks is left out; its draws are made all the
// same.
void LogMissingModel(const char* pWhere, const char* pModel)
{
    char aLine[128];
    std::snprintf(aLine, sizeof(aLine), "%s: no model '%s', the piece is left out", pWhere, pModel);
    QelX::log.error(aLine);
}

// The barrier of kind j (1 to 5): "barrier2" twice as often as the others.
const char* BarrierModel(float j)
{
    if (j == 1.0f) return "barrier1";
    if (j == 3.0f) return "barrier3";
    if (j == 4.0f) return "barrier0";
    return "barrier2";
}
} // namespace

void MainAI::GenerateLevel()
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const AIVariable hPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
    CreateBlitzBarriers();

    const bool bFires = sGameMode() == "distance" &&
                        SlotOfThisFrame(Number(nLevelTime()), FrameTime(), IsCollectibleSlot) >= 0;
    if (bGenerateLevelObject() == false) return;
    if (!bFires)
    {
        CheckLevelSize();
        return;
    }

    bGenerateLevelObject(false);
    const float n = Draw(1, 10);
    float p = Number(nBlitzObjects()) + 1.0f;
    if (p > 10.0f) p = 1.0f;
    nBlitzObjects(p);
    float k = Draw(1, 10);
    const bool bZephron = bMaxiumSpeed() == true;
    const bool bRichInCoins = bZephron && nZephronModeCoins() > 900.0f;
    if (bRichInCoins) k = Draw(1, 10);

    const Collectible o = ChooseCollectible(bZephron, bRichInCoins, p, Number(nBlitztime()), k);
    const AIVariable hPiece = QelX::scene.createRuntimeObject(hScene, o.pModel);
    if (hPiece)
    {
        QelX::table.add(bZephron ? tZephronModeObj() : tLevelObjects(), hPiece);
        QelX::object.setScale(hPiece, kCollectibleScale, kCollectibleScale, kCollectibleScale);
        // Rolls 15, 75, 105, ..., 285 and 315 degrees; 45 marks the special
        // pieces only.
        const float m = n == 1.0f ? 0.0f : n;
        PlaceOnTrack(hPiece, hPath, o.bSpecial ? kSpecialRoll : 30.0f * m + 15.0f, true);
        char aTag[32];
        std::snprintf(aTag, sizeof(aTag), "dummy%g", (double)Number(nDummyTag()));
        QelX::scene.setRuntimeObjectTag(hScene, hPiece, aTag);
        nDummyTag(Number(nDummyTag()) + 1.0f);
    }
    else
    {
        LogMissingModel("GenerateLevel", o.pModel);
    }

    const AIVariable hKinds = aCollectTable();
    QelX::table.removeFirst(hKinds);
    QelX::table.add(hKinds, 6);
    postEvent(0.1f, "onResetGenerate");
    CheckLevelSize();
}

void MainAI::CreateBlitzBarriers()
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const AIVariable hPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
    const bool bFires = SlotOfThisFrame(Number(nLevelTime()), FrameTime(), IsBarrierSlot) >= 0;
    if (bGenerateLevelObject() == false) return;
    if (!bFires)
    {
        CheckLevelSize();
        return;
    }

    const float j = Draw(1, 5);
    bGenerateLevelObject(false);
    const char* pModel = BarrierModel(j);
    const AIVariable hBarrier = QelX::scene.createRuntimeObject(hScene, pModel);
    // The roll is drawn whether or not the barrier came, so that the draws
    // after it stay the same.
    const float fRoll = Number(QelX::math.random(0, 360));
    if (hBarrier)
    {
        QelX::object.setScale(hBarrier, kBarrierWidth, kBarrierWidth, 1);
        QelX::table.add(tLevelObjects(), hBarrier);
        PlaceOnTrack(hBarrier, hPath, fRoll, false);
        if (bMaxiumSpeed() == true)
            QelX::shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(hBarrier, 0, 0.95f, 1);
        else
            QelX::shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(hBarrier, 0, nUvOffset(), 0.9f);
        if (hLevelObstacle()) hLevelObstacle2(hLevelObstacle());
        hLevelObstacle(hBarrier);
    }
    else
    {
        LogMissingModel("CreateBlitzBarriers", pModel);
    }
    postEvent(0.1f, "onResetGenerate");
    CheckLevelSize();
}

void MainAI::CreateCollectableTable()
{
    const AIVariable hKinds = aCollectTable();
    QelX::table.empty(hKinds);
    if (sGameMode() == "distance")
        for (int i : {5, 6, 5, 6, 6, 5, 6, 6}) QelX::table.add(hKinds, i);

    // Emptied first: a table that grew by ten at every run would shuffle
    // more and more entries, and draw more and more from the generator.
    const AIVariable hRolls = aRotationTable();
    QelX::table.empty(hRolls);
    for (int i = 1; i <= 10; i++) QelX::table.add(hRolls, i);
    QelX::table.shuffle(hRolls);
}
