// The level set-up, once the stage is the user's scene: the start chain
// begins, the generators' counters start over and, in the song mode, the
// hidden pools of pieces that the song's track shows again and again are
// made.
#include "MainAI/MainAI.h"

#include <cstdio>

namespace
{
using QelX::AIVariable;

const unsigned char kGlobalSpace = 0;

struct Pool
{
    const char* pModel;
    const char* pTagPrefix;
};
const Pool kSongPools[] = {{"diamondBLUE", "blue"},     {"diamondRED", "red"}, {"diamondGREEN", "green"},
                           {"diamondYELLOW", "yellow"}, {"RedStar", "mine"},   {"hoploop", "hoploop"}};
const int kPoolSize = 31;
} // namespace

int MainAI::onCreateLevel(int, const AIVariable*, AIVariable*)
{
    bCreateObstacles(true);
    sendEvent("onCreateObstacles", 1);
    nRedDiamonds(1);
    nBlueDiamonds(1);
    nGreenDiamonds(1);
    nYellowDiamonds(1);
    nSongMines(1);
    nDummyTag(0);
    if (!(sGameMode() == "songmode")) return 0;

    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const AIVariable hLevel = tLevelObjects();
    for (const Pool& o : kSongPools)
    {
        for (int i = 0; i < kPoolSize; i++)
        {
            const AIVariable hPiece = QelX::scene.createRuntimeObject(hScene, o.pModel);
            // A missing model leaves a gap in its pool, never an empty entry
            // in the level's table.
            if (!hPiece)
            {
                char aLine[96];
                std::snprintf(aLine, sizeof(aLine), "onCreateLevel: no model '%s' for the song pool", o.pModel);
                QelX::log.error(aLine);
                break;
            }
            QelX::object.setVisible(hPiece, false);
            QelX::object.setTranslation(hPiece, 0, 0, 0, kGlobalSpace);
            QelX::object.setScale(hPiece, 1, 1, 1);
            QelX::table.add(hLevel, hPiece);
            char aTag[32];
            std::snprintf(aTag, sizeof(aTag), "%s%d", o.pTagPrefix, i);
            QelX::scene.setRuntimeObjectTag(hScene, hPiece, aTag);
        }
    }
    return 0;
}
