// The song-mode track: the player's song, read into time tables, drives it.
// At each step a diamond of the step's colour family on the tube wall
// (sometimes between two mines) and a new speed for the object path; at
// each bass hit a hoop, or every 40 hits a ring of eight diamonds; three
// seconds after each step the camera takes the ship's speed, a beat object
// flies and the colours step on; on a cycle of its own, a wall across the
// tube. The diamonds, mines and hoops are the level's hidden pools, shown
// and moved again and again; only the walls and the level end are new.
#include "MainAI/AudioTrackPieces.h"
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

namespace
{
using QelX::AIVariable;
using namespace AudioTrack;

// The pools of song mode count 1 to 30 (their objects 0 are spare).
const float kPoolSize = 30.0f;
// Beat objects "BEAT1" to "BEAT8".
const float kBeatObjects = 8.0f;
// A ring of diamonds comes with every 40th bass hit.
const float kRingHits = 40.0f;
// The wall cycle: its clock wraps after this, its slots skip half a second,
// and only its second half places a wall.
const float kWallCycle = 10.0f;
const float kSlotSkip = 0.5f;
const float kWallPhase = 5.0f;
// Song-mode speeds never drop below this.
const float kLeastSongSpeed = 10.0f;

// The functions of the ride's other areas that the generator calls are
// called once the model has them (the colour step, the pattern reader).
template <typename M>
auto CycleColorsIf(M& m, int) -> decltype(m.CycleColors(), void())
{
    m.CycleColors();
}
template <typename M>
void CycleColorsIf(M&, long)
{
}
template <typename M>
auto GetSongPatternIf(M& m, int) -> decltype(m.GetSongPattern(), void())
{
    m.GetSongPattern();
}
template <typename M>
void GetSongPatternIf(M&, long)
{
}

// A speed value of the song's tables as a speed of the ride.
float SongSpeed(const MainAI& ai, const AIVariable& v)
{
    float f = Tenth(v);
    if (ai.bTolvanlinnaSong() == true) f += 0.2f;
    f *= Number(ai.songModeAverageSpeed());
    return f < kLeastSongSpeed ? kLeastSongSpeed : f;
}

// The next object of a pool: its counter runs 1 to 30 and round again.
AIVariable NextOfPool(const MainAI& ai, const AIVariable& hScene, const char* pPrefix,
                      AIVariable (MainAI::*pCounter)() const, void (MainAI::*pSetCounter)(const AIVariable&) const)
{
    const float n = Number((ai.*pCounter)());
    const AIVariable o = Tagged(hScene, pPrefix, n);
    (ai.*pSetCounter)(n + 1.0f > kPoolSize ? 1.0f : n + 1.0f);
    return o;
}

struct Pool
{
    const char* pPrefix;
    AIVariable (MainAI::*pCounter)() const;
    void (MainAI::*pSetCounter)(const AIVariable&) const;
};
const Pool kBlue = {"blue", &MainAI::nBlueDiamonds, &MainAI::nBlueDiamonds};
const Pool kRed = {"red", &MainAI::nRedDiamonds, &MainAI::nRedDiamonds};
const Pool kGreen = {"green", &MainAI::nGreenDiamonds, &MainAI::nGreenDiamonds};
const Pool kYellow = {"yellow", &MainAI::nYellowDiamonds, &MainAI::nYellowDiamonds};
const Pool kMines = {"mine", &MainAI::nSongMines, &MainAI::nSongMines};

AIVariable Next(const MainAI& ai, const AIVariable& hScene, const Pool& p)
{
    return NextOfPool(ai, hScene, p.pPrefix, p.pCounter, p.pSetCounter);
}

// The diamond pool of a step's colour word (none for another word), and
// whether two mines flank it.
const Pool* DiamondPool(const AIVariable& oWord, bool& bMines)
{
    bMines = false;
    const bool bBlue = oWord == "BLUE", bRed = oWord == "RED", bGreen = oWord == "GREEN", bYellow = oWord == "YELLOW";
    if (!bBlue && !bRed && !bGreen && !bYellow) return nullptr;
    const float r = Draw(1, 7);
    if (bBlue)
    {
        if (r <= 6.0f) return &kBlue;
        bMines = true;
        return &kGreen;
    }
    if (bRed) return r <= 4.0f ? &kRed : &kBlue;
    if (bGreen) return r <= 3.0f ? &kYellow : &kRed;
    if (r <= 5.0f) return &kYellow;
    bMines = true;
    return &kGreen;
}

// Whether the head of a table of event times is due at the clock's tenth
// a: its tenth has come, in this frame or inside an earlier long one.
bool Due(const AIVariable& oHead, float a)
{
    return !oHead.IsNil() && Tenth(oHead) <= a;
}
} // namespace

void MainAI::CreateSongWalls()
{
    float fCycle = Number(getNewSpeedTime()) + Number(QelX::application.getLastFrameTime());
    if (fCycle > kWallCycle) fCycle = 0.0f;
    getNewSpeedTime(fCycle);
    const float w = Tenth(fCycle);

    // The slots at 1, 4 and 7 seconds each skip half a second of the cycle;
    // a slot whose tenth went by inside a long frame is taken all the same
    // (until the half second it skips).
    bool bOrdered = false;
    const bool bRing = nDiamondRing() == kRingHits;
    for (const float k : {1.0f, 4.0f, 7.0f})
    {
        if (k == 7.0f && bRing) continue;
        if (!(w >= k && w < k + kSlotSkip)) continue;
        getNewSpeedTime(fCycle + kSlotSkip);
        const AIVariable oClock = nAudioTime();
        bOrdered = oClock < nAudioResetTime() && Tenth(oClock) != Tenth(QelX::table.getFirst(tAudioTimeTable()));
    }

    if (!(w > kWallPhase)) return;
    bSongWallCreated(true);
    const float e = Draw(45, 125);
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    AIVariable hWall;
    AIVariable oRoll;
    float d = 0.0f;
    if (bOrdered)
    {
        oRoll = nSongPatternRotation() == -1.0f ? AIVariable(Draw(0, 360)) : nSongPatternRotation();
        const int j = (int)Draw(1, 20);
        d = WallOffset(j);
        char aModel[32], aMaterial[32];
        Name(aModel, "tron_obs", (float)j);
        const float fColour = Number(nMaterialColor());
        const bool bMaterial = fColour == 1.0f || fColour == 2.0f || fColour == 3.0f || fColour == 4.0f || fColour == 5.0f;
        Name(aMaterial, "songObj", fColour);
        hWall = QelX::scene.createRuntimeObject(hScene, aModel);
        DressWall(*this, hWall, bMaterial ? aMaterial : nullptr);
    }

    const AIVariable hPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
    Random(-e, e);
    // Only a wall joins the level's objects: the phase's frames without one
    // leave no empty entry behind.
    if (hWall) QelX::table.add(tLevelObjects(), hWall);
    Turn(hWall, hPath);
    QelX::object.matchTranslation(hWall, hPath, kGlobalSpace);
    char aTag[32];
    Name(aTag, "dummy", Number(nDummyTag()));
    QelX::scene.setRuntimeObjectTag(hScene, hWall, aTag);
    nDummyTag(Number(nDummyTag()) + 1.0f);
    Rotate(hWall, 0, 0, Number(nSongModeLastRotation()) + d, kLocalSpace);
    nSongModeLastRotation(oRoll);
}

void MainAI::CreateBassSnareFX()
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const AIVariable hPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
    const float b = Tenth(QelX::table.getAt(songModeSpeed(), 1));
    const AIVariable hHoop = Tagged(hScene, "hoploop", Number(nBassSnareFX()));
    nBassSnareFX(Number(nBassSnareFX()) + 1.0f);

    bool bRing = false;
    float fHits = Number(nDiamondRing()) + 1.0f;
    if (fHits > kRingHits)
    {
        fHits = 1.0f;
        bRing = bSongWallCreated() != true;
    }
    if (bSongWallCreated() == true)
    {
        fHits -= 1.0f;
        bSongWallCreated(false);
    }
    nDiamondRing(fHits);
    if (nBassSnareFX() > kPoolSize) nBassSnareFX(1);

    // The pool objects stand in the level's objects from the level's set-up
    // on: shown again, they are not added a second time.
    if (!bRing)
    {
        QelX::object.setVisible(hHoop, true);
        QelX::object.setScale(hHoop, 11.5f, 11.5f, 2.0f);
        Turn(hHoop, hPath);
        QelX::object.matchTranslation(hHoop, hPath, kGlobalSpace);
        QelX::shape.overrideMeshMaterialEmissive(hHoop, b, b, b, 10);
        QelX::shape.setMeshOpacity(hHoop, b);
        return;
    }

    static const Pool* const aRingPools[] = {&kBlue, &kRed, &kYellow, &kGreen};
    const int q = (int)Draw(1, 4);
    const Pool& oPool = *aRingPools[q >= 1 && q <= 4 ? q - 1 : 0];
    for (int i = 1; i <= 8; ++i)
    {
        const AIVariable o = Next(*this, hScene, oPool);
        QelX::object.setVisible(o, true);
        Place(o, hPath, 45.0f * (float)i, true);
    }
}

void MainAI::CreateSongLevel()
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const AIVariable hPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
    const AIVariable c = QelX::animation.getPlaybackCursor(oCamHelp(), 0);
    const float a = Tenth(nAudioTime());
    const AIVariable hSteps = tAudioTimeTable();
    const AIVariable oStep = QelX::table.getFirst(hSteps);
    const AIVariable oBass = QelX::table.getFirst(tBassSnareFX());
    const AIVariable oFlare = QelX::table.getFirst(tFlareTimeTable());
    const AIVariable s0 = QelX::table.getFirst(songModeSpeed());
    const AIVariable g0 = QelX::table.getFirst(tGeneratorTime());

    CreateSongWalls();

    const float fSpeed = SongSpeed(*this, s0);
    nSpeed(fSpeed);

    // One event of each table a frame, each taken in the first frame of its
    // tenth or, when a long frame went past it, in the next one.
    const bool bBass = Due(oBass, a);
    if (bBass)
    {
        CreateBassSnareFX();
        QelX::table.removeFirst(tBassSnareFX());
    }

    if (Due(oFlare, a))
    {
        if (bPauseTrails() == false)
        {
            float n = Number(nParticle()) + 1.0f;
            if (n > kBeatObjects) n = 1.0f;
            nParticle(n);
            const AIVariable hBeat = Tagged(hScene, "BEAT", n);
            QelX::animation.setPlaybackCursor(hBeat, 0, c);
            QelX::animation.setPlaybackSpeed(hBeat, 0, Number(nSpeed()) + 20.0f);
            const AIVariable hTrails = QelX::group.getSubObjectAt(QelX::group.getSubObjectAt(hBeat, 0), 0);
            QelX::sfx.stopAllTrails(hTrails);
            QelX::sfx.startAllTrails(hTrails);
        }
        CycleColorsIf(*this, 0);
        nMusicModeOffset(s0 < 0.9f ? 0.003f : 0.009f);
        QelX::animation.setPlaybackSpeed(oCamHelp(), 0, nSpeed());
        QelX::table.removeFirst(songModeSpeed());
        QelX::table.add(songModeSpeed(), fSpeed);
        QelX::table.removeFirst(tFlareTimeTable());
    }

    // The step table turns over as it is used; its steps still to come are
    // those whose colour word is still there, one a step. A step waits for
    // the next frame when a bass hit took this one.
    bool bStep = false;
    if (!bBass && Due(oStep, a) && Number(QelX::table.getSize(aClassicModel())) > 0.0f)
    {
        bStep = true;
        TurnOver(hSteps, oStep);
        bGenerateLevelObject(true);
        const float fGeneratorSpeed = SongSpeed(*this, g0);
        nGeneratorSpeed(fGeneratorSpeed);
        QelX::animation.setPlaybackSpeed(hPath, 0, fGeneratorSpeed);
        QelX::table.removeFirst(tGeneratorTime());
    }

    if (bGenerateLevelObject() != true) return;
    bGenerateLevelObject(false);
    if (!bStep) return;

    GetSongPatternIf(*this, 0);
    if (SongPatternCounter() == 15.0f)
    {
        SongPatternCounter(0);
        const AIVariable hPatterns = hSongModeTable();
        const float n = Number(QelX::table.getSize(hPatterns));
        float k = Draw(1, n);
        if (k == Number(nLastPattern()))
        {
            k += 1.0f;
            if (k > n) k = 1.0f;
        }
        if (n > 0.0f) SongPatternNumber(QelX::table.getAt(hPatterns, k - 1.0f));
    }

    const AIVariable oRoll = nSongPatternRotation() == -1.0f ? AIVariable(Draw(0, 360)) : nSongPatternRotation();
    const float R = Number(oRoll);
    const float e = Draw(45, 125);

    bool bMines = false;
    const Pool* pPool = DiamondPool(QelX::table.getFirst(aClassicModel()), bMines);
    AIVariable hDiamond;
    if (pPool) hDiamond = Next(*this, hScene, *pPool);
    QelX::object.setVisible(hDiamond, true);
    Turn(hDiamond, hPath);

    if (bMines)
    {
        const AIVariable hFirst = Next(*this, hScene, kMines);
        const AIVariable hSecond = Next(*this, hScene, kMines);
        for (const AIVariable& h : {hFirst, hSecond})
        {
            QelX::object.setScale(h, 1, 1, 1);
            QelX::object.setVisible(h, true);
        }
        Place(hFirst, hPath, R - 30.0f, true);
        Place(hSecond, hPath, R + 30.0f, true);
    }

    Random(-e, e);
    Place(hDiamond, hPath, R, true);
    QelX::table.removeFirst(aClassicModel());
    nSongModeLastRotation(oRoll);
}
