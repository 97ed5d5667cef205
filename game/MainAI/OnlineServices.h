//------------------------------------------------------------------------------
// What the on-line services share: where their servers are, the salt of the
// score check, the wait every fetch is allowed, and the query writer.
//
// The servers are a deployment setting, read from "QelServers.cfg" beside
// the game's pack (the folder of QelClient.cfg), one "key=value" a line:
//   ScoreServer=http://scores.example:7483   score submission, top lists,
//                                            statistics upload
//   ScoreSalt=abcdef                         the score check's shared text
//   MessageServer=http://news.example        the message feed
//   BetaServer=http://beta.example           the beta feed
//   WebSite=http://www.example               the social redirect pages
// A key that is absent or unusable keeps its default, which stays on this
// machine (127.0.0.1): an unconfigured game reaches no other host.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"

#include <cstddef>

namespace OnlineServices
{
enum Server
{
    kScoreServer,
    kMessageServer,
    kBetaServer,
    kWebSite,
};

// The settings file's name, in the pack's folder.
extern const char* const kSettingsFile;

// Every fetch of the services gives up after this many seconds of game time.
const float kFetchTimeout = 10.0f;

// The server's base address: "http://host[:port]" without a closing '/'.
QelX::AIVariable BaseAddress(Server eServer);
// The text the score check is salted with.
QelX::AIVariable ScoreSalt();

// "&key=" and the value URL-encoded (the first pair starts with '?').
QelX::AIVariable QueryPair(const QelX::AIVariable& oQuery, const char* pKey, const QelX::AIVariable& oValue);

// A fetch's wait so far (a number variable of the model, nil counting as 0)
// with this frame's time added.
float WaitedWithThisFrame(const QelX::AIVariable& oWaited);
// What one frame of a fetch's wait came to: still waiting, a reply to read,
// or its end without one (a document that does not parse, an address not
// found, the time-out), each logged as the game logs it. oWaited is the time
// waited before this frame; fWaited comes back with this frame added. At the
// time-out the fetch into the document is given up (GiveUp).
enum FetchOutcome
{
    kFetchWaiting,
    kFetchReplied,
    kFetchFailed
};
FetchOutcome PollFetch(const QelX::AIVariable& hDocument, const QelX::AIVariable& oStatus,
                       const QelX::AIVariable& oWaited, float& fWaited);
// Ends the fetch into the document that the game no longer waits for: its
// transfer stops and its connection closes, so that a server that answers
// slowly holds up no later fetch.
void GiveUp(const QelX::AIVariable& hDocument);
} // namespace OnlineServices
