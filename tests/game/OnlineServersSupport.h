// The game's servers for the on-line services' tests: one loopback lighttpd
// stands for the score, message and beta servers and the web site, with the
// fixture replies under its document root; the game is pointed at it by its
// settings file, written beside the pack before the game starts.
#pragma once

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "support/GameHarness.h"
#include "support/HTTPTestServers.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace QelTest
{

const char* const kTestScoreSalt = "Ab3$e9";

class OnlineServers
{
public:
    // "/messages/" and the list paths end with '/': their replies are the
    // folders' "index.xml". Replies change between requests: the server
    // looks at each file afresh.
    bool Start()
    {
        return oServer.Start("index-file.names = (\"index.xml\")\nserver.stat-cache-engine = \"disable\"\n");
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(oServer.GetPort()); }
    bool Put(const std::string& sPath, const std::string& sBytes)
    {
        const size_t i = sPath.rfind('/');
        if (i != std::string::npos && !oServer.MakeFolder(sPath.substr(0, i))) return false;
        return oServer.Put(sPath, sBytes);
    }
    // Every server of the game at this one, before the harness starts.
    void PointGameAt(const GameHarness& oGame) const { WriteSettings(oGame, Base(), Base()); }
    static void WriteSettings(const GameHarness& oGame, const std::string& sScoreServer, const std::string& sOthers)
    {
        std::ofstream(oGame.PackFolder() + "/QelServers.cfg")
            << "ScoreServer=" << sScoreServer << "\nScoreSalt=" << kTestScoreSalt << "\nMessageServer=" << sOthers
            << "\nBetaServer=" << sOthers << "\nWebSite=" << sOthers << "\n";
    }
    // The request lines ("GET /path?query HTTP/1.0") the server answered, in
    // order; the server stops.
    std::vector<std::string> Requests()
    {
        std::vector<std::string> a;
        std::istringstream oLog(oServer.AccessLog());
        for (std::string s; std::getline(oLog, s);) a.push_back(s.substr(0, s.find('|')));
        return a;
    }
    Lighttpd oServer;
};

// The engine gives up a request that has had no reply header for 20 s of
// the machine's time; the game gives up its wait after 10 s of game time,
// which a slow build (ThreadSanitizer's, on a busy machine) plays in more
// than 20 s. While this lives the engine's limits are a hundred times longer,
// so that a test of the game's own limit sees that limit end the wait. Make
// it before the harness, so that the engine's threads start after it and end
// before it goes.
class EngineHTTPLimitsFarOff
{
public:
    EngineHTTPLimitsFarOff() { Torvane::ClientCore::HTTPRequest::SetTimeScale(100.0f); }
    ~EngineHTTPLimitsFarOff() { Torvane::ClientCore::HTTPRequest::SetTimeScale(1.0f); }
    EngineHTTPLimitsFarOff(const EngineHTTPLimitsFarOff&) = delete;
    EngineHTTPLimitsFarOff& operator=(const EngineHTTPLimitsFarOff&) = delete;
};

// The started game in its main menu, once the menu's feed fetch has ended.
inline bool StartInTheMenu(GameHarness& oGame, const GameHarness::Options& o = GameHarness::Options())
{
    if (!oGame.Start(o)) return false;
    // As the intro's end does: the intro goes, so that it cannot start the
    // game a second time.
    oGame.SendEvent("LoadAI", "onContinue");
    if (!oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 20)) return false;
    return oGame.RunUntil([&] { return oGame.State("MainAI") == "Idle"; }, 200);
}

inline std::string LabelText(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
    return p ? std::string(p->sText.GetBuffer()) : std::string("<absent>");
}

// The entries of a table variable as text ("%g" for numbers).
inline std::vector<std::string> TableTexts(const GameHarness& oGame, const char* pModel, const char* pVariable)
{
    std::vector<std::string> a;
    const Torvane::EngineCore::AIVariable* p = oGame.Variable(pModel, pVariable);
    const Torvane::EngineCore::AIVariableArray* pTable = p ? p->GetTableValue() : nullptr;
    if (!pTable) return a;
    for (Torvane::EngineCore::uint32 i = 0; i < pTable->GetCount(); i++)
    {
        std::string s = GameHarness::Describe(&(*pTable)[i]);
        if (s.size() >= 2 && s.front() == '\'') s = s.substr(1, s.size() - 2);
        a.push_back(s);
    }
    return a;
}

} // namespace QelTest
