// A user's environment with 100,000 variables, through the user bindings'
// slots of the engine's native API table as compiled models call them:
// user.setEnvironmentVariable of every name in descending order (each sorts
// before all those set already), a walk by index with
// user.getEnvironmentVariableNameAt, then user.unsetEnvironmentVariable of
// every name in ascending order (each is the first). Medians of five, wall
// time. Goal: each within a frame's 100 ms per 10,000 names, where moving
// every later name at each change took seconds.
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "FigureReporter.h"
#include "HeadlessGame.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

const uint32 kNames = 100000;

} // namespace

int main()
{
    Game* pGame = QelBench::StartHeadlessGame();
    GamePlayer* pUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    QelX::AIVariable hUser;
    hUser.SetHandleValue(pGame->GetAIStack()->CreateTemporaryHandle(AIStack::kHandleUser, pUser, false));

    std::vector<std::string> aNames(kNames);
    for (uint32 i = 0; i < kNames; i++)
    {
        char a[16];
        snprintf(a, sizeof(a), "v%06u", i);
        aNames[i] = a;
    }
    QelX::AIVariable aIn[3], oOut;
    aIn[0] = hUser;
    uint32 iRefused = 0;
    const auto fSetDescending = [&]
    {
        for (uint32 i = kNames; i-- > 0;)
        {
            aIn[1].SetStringValue(aNames[i].c_str());
            aIn[2].SetNumberValue((float)i);
            QelX::CallNativeAPISlot(Slot::user_setEnvironmentVariable, 3, aIn, &oOut);
            iRefused += !oOut.GetBooleanValue();
        }
    };
    const auto fClear = [&]
    {
        if (pUser->GetEnvironmentVariables().GetCount() != 0 &&
            pUser->GetEnvironmentVariables().GetCount() != kNames)
            printf("WRONG COUNT %u\n", pUser->GetEnvironmentVariables().GetCount());
        pUser->RemoveAllEnvironmentVariables();
    };
    // Warm the pools the names and values take.
    fSetDescending();
    fClear();

    const double fSet = MedianOfFiveMilliseconds(
        fSetDescending, [] {}, fClear);
    uint32 iOutOfOrder = 0;
    const double fWalk = MedianOfFiveMilliseconds(
        [&]
        {
            for (uint32 i = 0; i < kNames; i++)
            {
                aIn[1].SetNumberValue((float)i);
                QelX::CallNativeAPISlot(Slot::user_getEnvironmentVariableNameAt, 2, aIn, &oOut);
                iOutOfOrder += !oOut.pString || aNames[i] != oOut.pString;
            }
        },
        fSetDescending, fClear);
    const double fUnset = MedianOfFiveMilliseconds(
        [&]
        {
            for (uint32 i = 0; i < kNames; i++)
            {
                aIn[1].SetStringValue(aNames[i].c_str());
                QelX::CallNativeAPISlot(Slot::user_unsetEnvironmentVariable, 2, aIn, &oOut);
            }
        },
        fSetDescending, fClear);

    printf("User environment, %u variables through the slots (median of five, wall time; goal: each within "
           "1 s):\n"
           "  set in descending order %.1f ms (%u refused), walked by index %.1f ms (%u out of order), "
           "unset in ascending order %.1f ms\n",
           kNames, fSet, iRefused, fWalk, iOutOfOrder, fUnset);

    QelBench::ReleaseHeadlessGame(pGame);
    QelBench::StopHeadlessEngine();
    return 0;
}
