// A started kernel whose work path is a fresh folder, a running game handed
// to a game manager, and readers for the files and HUD actions the manager
// touches.
#pragma once

#include "ClientCore/Engine/GameManager.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "support/FileContents.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace QelTest
{
namespace GameManagerSupport
{

using namespace Torvane::EngineCore;
using Torvane::ClientCore::GameManager;

// The registers of an action as text: "b:1", "n:12", "s:text".
inline std::vector<std::string> Registers(const HUDAction* p)
{
    std::vector<std::string> a;
    // Registers are numbered from 1, so the loop includes the count itself; starting at 0 would
    // read the wrong slot and miss the last argument.
    for (uint32 i = 1; i <= p->GetArgumentCount(); i++)
    {
        const HUDAction::Register& r = p->GetRegister(i);
        switch (r.iKind)
        {
        case HUDAction::kArgumentBoolean:
            a.push_back(std::string("b:") + (r.GetBoolean() ? "1" : "0"));
            break;
        case HUDAction::kArgumentNumber:
        {
            std::ostringstream s;
            // The stream's default format gives "12" and "-1.5", where std::to_string would pad
            // them to six decimals and break the comparisons.
            s << "n:" << r.GetNumber();
            a.push_back(s.str());
            break;
        }
        case HUDAction::kArgumentString:
            a.push_back(std::string("s:") + r.GetString());
            break;
        default:
            a.push_back("nil");
        }
    }
    return a;
}

// Every test gets its own folder, game and manager, so saved files and queued calls can't carry
// over from one test to the next.
class GameManagerTest : public GameSupport::GameTest
{
protected:
    void SetUp() override
    {
        GameSupport::GameTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char aTemplate[] = "/tmp/qel-gamemanager-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(aTemplate));
        sFolder = aTemplate;
        // Read before the path is replaced, because the kernel is shared and TearDown has to put
        // the old path back.
        sOldWorkPath = Kernel::GetInstance()->GetWorkPath().GetBuffer();
        Kernel::GetInstance()->SetWorkPath((sFolder + "/").c_str());
        // Tests put files there before the manager first makes it.
        mkdir((sFolder + "/Saves").c_str(), 0755);
        pGame = NewGame();
        pGame->SetName("Ride");
        pGame->SetGameID(0x1234ABCD);
        pManager.reset(new GameManager);
        pManager->Init(nullptr);
        ASSERT_TRUE(pManager->InitGame(pGame, "QelMain.zpk"));
        // Player() and Tree() go through the default player without a null check, so a test must
        // not start without one.
        ASSERT_NE(nullptr, pGame->GetDefaultPlayer());
    }
    void TearDown() override
    {
        // The manager goes first because it was handed the game as a raw pointer. A test that has
        // already reset it makes this a no-op.
        pManager.reset();
        pGame->Release();
        Kernel::GetInstance()->SetWorkPath(sOldWorkPath.c_str());
        EXPECT_TRUE(FileUtils::DeleteDirectory(sFolder.c_str(), true)) << sFolder;
        GameSupport::GameTest::TearDown();
    }

    GamePlayer* Player() { return pGame->GetDefaultPlayer(); }
    // Looked up on each call, so it follows the default player and its current tree instead of
    // keeping an old pointer.
    HUDTree* Tree() { return Player()->GetHUDTree(); }
    std::string EnvironmentFile(const char* pName) const { return sFolder + "/Saves/" + pName + ".qvs"; }

    std::string sFolder;
    std::string sOldWorkPath;
    // The fixture holds a reference from NewGame and gives it up with Release in TearDown.
    Game* pGame = nullptr;
    std::unique_ptr<GameManager> pManager;
};

} // namespace GameManagerSupport
} // namespace QelTest
