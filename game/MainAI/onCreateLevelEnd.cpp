// The song's end: the gate of the level end on the track, at the object
// path, turned at random about the tube's axis.
#include "MainAI/AudioTrackPieces.h"
#include "MainAI/MainAI.h"

int MainAI::onCreateLevelEnd(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    const QelX::AIVariable hScene = QelX::application.getCurrentUserScene();
    const QelX::AIVariable hEnd = QelX::scene.createRuntimeObject(hScene, "levelEnd");
    if (hEnd) QelX::table.add(tLevelObjects(), hEnd);
    QelX::object.setScale(hEnd, 5, 5, 1);
    const float fRoll = AudioTrack::Random(0, 360);
    AudioTrack::Place(hEnd, QelX::scene.getTaggedObject(hScene, "obj_helper"), fRoll, false);
    return 0;
}
