//------------------------------------------------------------------------------
// The statistics upload that goes with each score submission, the outside
// identity provider's identifier, and the dormant beta feed check.
//------------------------------------------------------------------------------
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"
#include "MainAI/OnlineServices.h"

#include <initializer_list>
#include <cstdio>
#include <cstring>

namespace
{
using QelX::AIVariable;
using GameCalls::Stored;

const char* const kOperatingSystem = "webOS";
const char* const kVersion = "2.0.0 TouchPad";
// Identifiers this short from the outside provider are not taken.
const size_t kShortestOutsideIdentifier = 11;

// A missing value, or one of another type, counts as 0, so the sums and the query below have a
// number to work with.
AIVariable StoredNumber(const char* pKey)
{
    const AIVariable o = Stored(pKey);
    return o.IsNumber() ? o : AIVariable(0);
}

AIVariable Pair(const AIVariable& oQuery, const char* pKey, const AIVariable& oValue)
{
    return OnlineServices::QueryPair(oQuery, pKey, oValue);
}
} // namespace

// Sends the stored figures of the group named by sLastStats as one query. Each key is built from
// the group's name, so "stage2" reads and sends stage2_best, stage2_average and stage2_playtimes.
// Any other group name returns before anything is sent.
void MainAI::UploadStatistics()
{
    const AIVariable oGroup = sLastStats();
    const char* pGroup = oGroup.IsString() ? oGroup.GetStringValue() : "";
    const bool bBlitz = strcmp(pGroup, "blitz") == 0;
    // Takes exactly "stage1" to "stage4": the sixth character must be a digit from 1 to 4 and the
    // string must end there, so "stage12" is refused. A name that passes has at most six
    // characters, which fits aGroup and keeps the longest key, 16 characters, inside its 24-byte
    // buffer.
    if (!bBlitz && !(strncmp(pGroup, "stage", 5) == 0 && pGroup[5] >= '1' && pGroup[5] <= '4' && !pGroup[6]))
        return;
    char aGroup[8];
    snprintf(aGroup, sizeof(aGroup), "%s", pGroup);

    QelX::xml.empty(tempxml());
    char aBest[24], aAverage[24], aPlays[24];
    snprintf(aBest, sizeof(aBest), "%s_best", aGroup);
    snprintf(aAverage, sizeof(aAverage), "%s_average", aGroup);
    snprintf(aPlays, sizeof(aPlays), "%s_playtimes", aGroup);
    // The value stored under the average key is used as a running sum: 300 over 4 plays is sent as
    // 75. The stored sum itself stays unchanged.
    const AIVariable oSum = StoredNumber(aAverage);
    const AIVariable oPlays = StoredNumber(aPlays);
    // No play counted yet: no average rather than a division by zero.
    const AIVariable oMean = oPlays == 0 ? AIVariable(0) : oSum / oPlays;

    AIVariable oQuery = Pair(AIVariable(""), "app", Stored("uniqueID"));
    oQuery = Pair(oQuery, aBest, StoredNumber(aBest));
    oQuery = Pair(oQuery, aAverage, oMean);
    oQuery = Pair(oQuery, aPlays, oPlays);
    if (bBlitz)
        for (const char* p : {"shield_bought", "time_bought", "speed_bought"}) oQuery = Pair(oQuery, p, StoredNumber(p));
    oQuery = Pair(oQuery, "OS", kOperatingSystem);
    oQuery = Pair(oQuery, "version", kVersion);
    QelX::xml.send(tempxml(), OnlineServices::BaseAddress(OnlineServices::kScoreServer) << "/stats/" << oQuery);
}

int MainAI::onDeviceUDID(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount < 1) return 0;
    const AIVariable oText = AIVariable("") << pArguments[0];
    // Ten characters are refused and eleven taken; a refused identifier leaves the stored one as
    // it was.
    if (strlen(oText.GetStringValue()) < kShortestOutsideIdentifier) return 0;
    GameCalls::Store("uniqueID", oText);
    QelX::application.saveCurrentUserEnvironmentVariable("uniqueID");
    return 0;
}

int MainAI::onGetDeviceUDID(int, const AIVariable*, AIVariable*)
{
    return 0;
}

//------------------------------------------------------------------------------
// Ping: the beta feed's arrival, nothing of its content, is recorded.
//------------------------------------------------------------------------------
int MainAI::Ping_onEnter(int, const AIVariable*, AIVariable*)
{
    CountServiceStateEntry();
    nPingWait(0);
    QelX::xml.receive(hMyXML(), OnlineServices::BaseAddress(OnlineServices::kBetaServer) << "/beta.xml");
    return 0;
}

// Polls the request begun on entry. Status 1 is an arrival, -3 and -2 end the wait at once as a
// failure, and any other status keeps waiting, frame by frame, until kFetchTimeout is reached.
int MainAI::Ping_onLoop(int, const AIVariable*, AIVariable*)
{
    const AIVariable oStatus = QelX::xml.getReceiveStatus(hMyXML());
    bool bArrived = false;
    if (oStatus == 1)
    {
        QelX::log.message("Rss completed.");
        bArrived = true;
    }
    else if (oStatus != -3 && oStatus != -2)
    {
        const float fWaited = OnlineServices::WaitedWithThisFrame(nPingWait());
        nPingWait(fWaited);
        if (fWaited < OnlineServices::kFetchTimeout) return 0;
        QelX::log.warning("Rss timed out.");
        OnlineServices::GiveUp(hMyXML());
    }
    // Arrival, failure and timeout all end here, so a failed check also overwrites an earlier
    // stored true with false.
    bEnableBeta(bArrived);
    GameCalls::Store("beta", bArrived);
    QelX::application.saveCurrentUserEnvironment();
    Idle();
    return 0;
}

int MainAI::Ping_onLeave(int, const AIVariable*, AIVariable*)
{
    return 0;
}
