// The Classic stages' track: the stage's analysis document gives a time, a
// model, a roll and a roll spread for each step, and every step the stage
// clock reaches puts its piece on the object path: a red star, a diamond
// whose colour the stage and chance choose, or a wall whose shape the stage,
// chance and the score choose. The stage repeats; its four tables turn over
// as they are used.
#include "MainAI/AudioTrackPieces.h"
#include "MainAI/MainAI.h"

namespace
{
using QelX::AIVariable;
using namespace AudioTrack;

// Below this score a stage's walls are only the two simplest ones.
const float kFullWallsScore = 25000.0f;

// The most steps of a pass that ended placed in one frame: a document whose
// steps all share the last step's tenth would otherwise place every one of
// them in a single frame. A real stage has one or two there.
const int kOwedStepsPerFrame = 8;

const char* ClassicDiamond(float fStage)
{
    if (fStage == 2.0f) return Draw(1, 4) == 4.0f ? "diamondRED" : "diamondBLUE";
    if (fStage == 3.0f || fStage == 4.0f)
    {
        const float r = Draw(1, 10);
        if (fStage == 4.0f && r == 4.0f) return "diamondGREEN";
        if (r == 6.0f) return "diamondYELLOW";
        if (r == 8.0f) return "diamondRED";
    }
    return "diamondBLUE";
}

// The wall model's number: stage 1 has the first five, every later stage
// the first five and five of its own.
int ClassicWall(float fStage, float fScore)
{
    const bool bFirstStage = !(fStage == 2.0f || fStage == 3.0f || fStage == 4.0f);
    int j = (int)Draw(1, bFirstStage ? 5.0f : 10.0f);
    if (fScore < kFullWallsScore) j = (int)Draw(1, 2);
    if (j <= 5 || bFirstStage) return j;
    return j + 5 * ((int)fStage - 2);
}

// Whether the step at the head of the step table is due at the clock's
// tenth a. A step whose tenth went by inside a long frame is due all the
// same; the head of a table that has turned over completely in this pass
// (its first step lies before its last, and the clock past the last) waits
// for the next pass.
bool StepDue(const AIVariable& hSteps, float a)
{
    const AIVariable oHead = QelX::table.getFirst(hSteps);
    if (oHead.IsNil()) return false;
    const float fHead = Tenth(oHead);
    const float fLast = Tenth(QelX::table.getLast(hSteps));
    return fHead <= a && (fHead >= fLast || a < fLast);
}
} // namespace

void MainAI::PlaceClassicStep(const AIVariable& hScene, const AIVariable& hPath)
{
    bGenerateLevelObject(false);
    const AIVariable oRotation = QelX::table.getFirst(aClassicRotation());
    const AIVariable oSpread = QelX::table.getFirst(aClassicRandom());
    const AIVariable oModel = QelX::table.getFirst(aClassicModel());
    const float fStage = Number(nStage());
    float d = 0.0f;

    AIVariable o;
    const bool bWall = oModel == kWall;
    if (oModel == kRedStar || oModel == kDiamond)
    {
        o = QelX::scene.createRuntimeObject(hScene, oModel == kRedStar ? "RedStar" : ClassicDiamond(fStage));
        QelX::object.setScale(o, 1, 1, 1);
    }
    else if (bWall)
    {
        const int j = ClassicWall(fStage, Number(nScore()));
        d = WallOffset(j);
        char aModel[32], aMaterial[32];
        Name(aModel, "tron_obs", (float)j);
        Name(aMaterial, "Stage", fStage);
        o = QelX::scene.createRuntimeObject(hScene, aModel);
        DressWall(*this, o, aMaterial);
    }

    QelX::table.add(tLevelObjects(), o);
    Turn(o, hPath);
    const float fSpread = Number(oSpread);
    const float s = Random(-fSpread, fSpread);
    Rotate(o, 0, 0, Number(oRotation) + d + s, kLocalSpace);
    QelX::object.matchTranslation(o, hPath, kGlobalSpace);
    if (bWall)
        QelX::object.translate(o, 0, 0, -0.345f, kLocalSpace);
    else
        QelX::object.translate(o, 0, -kWallDistance, 0, kLocalSpace);
    char aTag[32];
    Name(aTag, "dummy", Number(nDummyTag()));
    QelX::scene.setRuntimeObjectTag(hScene, o, aTag);
    nDummyTag(Number(nDummyTag()) + 1.0f);

    TurnOver(aClassicRotation(), oRotation);
    TurnOver(aClassicRandom(), oSpread);
    TurnOver(aClassicModel(), oModel);
    CheckLevelSize();
}

void MainAI::GenerateAudioLevel()
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const AIVariable hPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
    const AIVariable hSteps = tAudioTimeTable();
    const AIVariable oClock = nAudioTime();

    // The frame driver has just set the clock back for the stage's next
    // pass, and turned the step table over once more as it did so. The four
    // tables stay in step instead: the step table is turned back (its last
    // entry first again), and the steps of the pass that ended that the
    // clock went past in the frame that ended it (the last step, whose tenth
    // the clock leaves as it passes the last step time) are owed: placed
    // from now on, a few a frame, before any step of the new pass.
    const float dt = Number(QelX::application.getLastFrameTime());
    const float fSteps = Number(QelX::table.getSize(hSteps));
    if (dt > 0.0f && oClock == 0.0f && fSteps > 0.0f)
    {
        const AIVariable oLast = QelX::table.getLast(hSteps);
        QelX::table.removeLast(hSteps);
        QelX::table.insertAt(hSteps, 0, oLast);
        iClassicStepsOwed = (int)fSteps - 1;
    }
    for (int iPlaced = 0; iClassicStepsOwed > 0 && iPlaced < kOwedStepsPerFrame; iPlaced++)
    {
        const AIVariable oHead = QelX::table.getFirst(hSteps);
        if (!(Tenth(oHead) >= Tenth(QelX::table.getLast(hSteps))))
        {
            iClassicStepsOwed = 0;
            break;
        }
        iClassicStepsOwed--;
        TurnOver(hSteps, oHead);
        PlaceClassicStep(hScene, hPath);
    }

    bool bStep = false;
    if (StepDue(hSteps, Tenth(oClock)))
    {
        bStep = true;
        TurnOver(hSteps, QelX::table.getFirst(hSteps));
        bGenerateLevelObject(true);
    }
    if (bGenerateLevelObject() != true) return;
    if (!bStep)
    {
        CheckLevelSize();
        return;
    }
    PlaceClassicStep(hScene, hPath);
}
