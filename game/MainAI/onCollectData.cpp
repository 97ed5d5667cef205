//------------------------------------------------------------------------------
// The play statistics, kept in the saved progress:
//   "setup"              every statistic that is unset becomes 0
//   "write", key, value  a best is replaced by the value, a count or sum grows
//                        by it; a grouped key names the group the next upload
//                        sends (sLastStats); an unknown key changes nothing
// Both save the environment.
//------------------------------------------------------------------------------
#include "MainAI/MainAI.h"

#include <cstring>

namespace
{
using QelX::AIVariable;

// How "write" records a statistic.
struct Statistic
{
    const char* pKey;
    bool bReplaced;     // else the value is added
    const char* pGroup; // the upload that carries it, or null
};

const Statistic aStatistics[] = {
    {"stage1_best", true, "stage1"},       {"stage1_average", false, "stage1"}, {"stage1_playtimes", false, "stage1"},
    {"stage2_best", true, "stage2"},       {"stage2_average", false, "stage2"}, {"stage2_playtimes", false, "stage2"},
    {"stage3_best", true, "stage3"},       {"stage3_average", false, "stage3"}, {"stage3_playtimes", false, "stage3"},
    {"stage4_best", true, "stage4"},       {"stage4_average", false, "stage4"}, {"stage4_playtimes", false, "stage4"},
    {"blitz_best", true, "blitz"},         {"blitz_average", false, "blitz"},   {"blitz_playtimes", false, "blitz"},
    {"shield_bought", false, "blitz"},     {"time_bought", false, "blitz"},     {"speed_bought", false, "blitz"},
    {"twitter", false, nullptr},           {"facebook", false, nullptr},        {"game_started", false, nullptr},
    {"stage_reset", false, nullptr},       {"ingame_quit", false, nullptr},     {"total_gamesPlayed", false, nullptr},
    {"gamecenter", false, nullptr},
};

// What "setup" makes 0 when unset, in this order; "total_gamesPlayed" starts
// unset.
const char* const aSetUp[] = {
    "stage1_best",  "stage1_average", "stage1_playtimes", "stage2_best",      "stage2_average", "stage2_playtimes",
    "stage3_best",  "stage3_average", "stage3_playtimes", "stage4_best",      "stage4_average", "stage4_playtimes",
    "blitz_best",   "blitz_average",  "blitz_playtimes",  "shield_bought",    "time_bought",    "speed_bought",
    "game_started", "stage_reset",    "ingame_quit",      "nGamesPlayed",     "facebook",       "twitter",
    "gamecenter",
};

void SetUpIfUnset(const char* pKey)
{
    if (QelX::application.getCurrentUserEnvironmentVariable(pKey).IsNil())
        QelX::application.setCurrentUserEnvironmentVariable(pKey, 0);
}

const Statistic* Find(const AIVariable& oKey)
{
    const char* pKey = oKey.IsString() ? oKey.GetStringValue() : nullptr;
    if (!pKey) return nullptr;
    for (const Statistic& o : aStatistics)
        if (strcmp(o.pKey, pKey) == 0) return &o;
    return nullptr;
}
} // namespace

int MainAI::onCollectData(int iArgumentCount, const QelX::AIVariable* pArguments, QelX::AIVariable*)
{
    const AIVariable oAction = iArgumentCount > 0 ? pArguments[0] : AIVariable();
    if (oAction == "setup")
    {
        for (const char* p : aSetUp) SetUpIfUnset(p);
        QelX::application.saveCurrentUserEnvironment();
    }
    else if (oAction == "write")
    {
        const AIVariable oValue = iArgumentCount > 2 ? pArguments[2] : AIVariable();
        if (const Statistic* p = iArgumentCount > 1 ? Find(pArguments[1]) : nullptr)
        {
            const AIVariable oStored = QelX::application.getCurrentUserEnvironmentVariable(p->pKey);
            QelX::application.setCurrentUserEnvironmentVariable(p->pKey, p->bReplaced ? oValue : oStored + oValue);
            if (p->pGroup) sLastStats(p->pGroup);
        }
        QelX::application.saveCurrentUserEnvironment();
    }
    return 0;
}
