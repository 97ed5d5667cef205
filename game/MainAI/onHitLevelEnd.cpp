// The ship reaches the end of a song level: the music fades, the ride slows
// to a crawl and the level's end follows a second later.
#include "MainAI/MainAI.h"

using QelX::AIVariable;

int MainAI::onHitLevelEnd(int, const AIVariable*, AIVariable*)
{
    const float kMusicFade = 1.0f;
    const float kLevelEndSound = 14;
    const float kEndDelay = 1.0f;
    const float kCrawlSpeed = 2;
    QelX::music.stop(QelX::application.getCurrentUserScene(), kMusicFade);
    sendEvent("onPlaySound", kLevelEndSound, false);
    postEvent(kEndDelay, "onEndSongMode");
    bMoveCamera(false);
    QelX::animation.setPlaybackSpeed(oCamHelp(), 0, kCrawlSpeed);
    return 0;
}
