// The sound and the burst of sparks of a collection: a diamond, a bonus item
// or the bank's reset, as the contact left nCollectEmiter.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

namespace
{
using QelX::AIVariable;

const float kCollectSound = 1;
const float kBankResetSound = 3;
const float kBonusItemSound = 13;
// The song mode's hit sound is never a collection's: its soft twin plays.
const float kSongHitSound = 15;
const float kSongHitCollectSound = 16;
} // namespace

int MainAI::onHitEffects(int, const AIVariable*, AIVariable*)
{
    const AIVariable hPath = oCamHelp();
    const float fEffect = GameCalls::Number(nCollectEmiter());
    float fSound = kBankResetSound;
    float fStopped = kCollectSound;
    if (fEffect == 0 && sGameMode() == "songmode")
    {
        fSound = GameCalls::Number(nMusicModeSFX());
        if (fSound == kSongHitSound) fSound = kSongHitCollectSound;
        fStopped = fSound;
    }
    else if (fEffect == 0)
        fSound = kCollectSound;
    else if (fEffect == 1)
        fSound = kBonusItemSound;
    QelX::sound.stop(hPath, fStopped);
    QelX::sound.stop(hPath, kBankResetSound);
    sendEvent("onPlaySound", fSound, false);

    const AIVariable hHost = QelX::group.getSubObjectAt(QelX::application.getCurrentUserActiveCamera(), 0);
    QelX::sfx.stopAllParticleEmitters(hHost);
    QelX::sfx.startParticleEmitterAt(hHost, nCollectEmiter());
    return 0;
}
