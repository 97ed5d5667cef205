//------------------------------------------------------------------------------
// contenttool: compiles the game's content description into a pack.
//
//   contenttool DESCRIPTION OUT    reads DESCRIPTION (content/QelMain.xml),
//                                  writes every file it describes with the
//                                  engine's own save code under a private
//                                  work folder beside OUT, and packs them
//                                  with the engine's pack builder into OUT
//
// The description:
//
//   <Pack>
//       <Game name="Main"/>        the game the program runs, saved as
//   </Pack>                        Games/Main.gam
//
// The pack is built in the work folder and renamed onto OUT, so OUT is
// either the old pack or the whole new one.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace Torvane::EngineCore;
namespace fs = std::filesystem;

namespace
{

void PrintProblem(int32, const char* pText)
{
    fprintf(stderr, "contenttool: %s\n", pText);
}

int Usage()
{
    fprintf(stderr, "usage: contenttool DESCRIPTION OUT\n");
    return 2;
}

// Names become file names in the pack: one plain path component.
bool IsPlainName(const char* pName)
{
    if (!pName || !pName[0] || strcmp(pName, ".") == 0 || strcmp(pName, "..") == 0) return false;
    for (const char* p = pName; *p; p++)
    {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.'))
            return false;
    }
    return true;
}

// What the description asks for.
struct Content
{
    std::string sGameName;
};

bool ReadDescription(const std::string& sPath, Content& oContent)
{
    XMLObject oDescription;
    if (!oDescription.CreateFromFile(sPath.c_str()) || oDescription.HasError())
    {
        fprintf(stderr, "contenttool: cannot read the description '%s'\n", sPath.c_str());
        return false;
    }
    const XMLNode* pPack = oDescription.RootElement();
    if (!pPack || pPack->GetName() != "Pack")
    {
        fprintf(stderr, "contenttool: '%s' has no <Pack> root element\n", sPath.c_str());
        return false;
    }
    if (pPack->GetChildCount("Game") != 1)
    {
        fprintf(stderr, "contenttool: '%s' must describe exactly one <Game>\n", sPath.c_str());
        return false;
    }
    const char* pName = pPack->GetChild("Game")->Attribute("name");
    if (!IsPlainName(pName))
    {
        fprintf(stderr,
                "contenttool: the game's name must be a plain file name (letters, digits, '_', '-', '.')\n");
        return false;
    }
    oContent.sGameName = pName;
    return true;
}

// Saves the game file through the game's own writer, under the kernel's work
// path: <work>/Games/<name>.gam.
bool WriteGame(const Content& oContent, const std::string& sWork)
{
    Kernel* pKernel = Kernel::GetInstance();
    std::error_code oError;
    fs::create_directories(fs::path(sWork) / pKernel->GetGameFactory()->GetDirectory().GetBuffer(), oError);
    if (oError)
    {
        fprintf(stderr, "contenttool: cannot create the games folder: %s\n", oError.message().c_str());
        return false;
    }
    Game* pGame = nullptr;
    if (!QEL_ALLOC(pGame, true, 0) || !pGame) return false;
    pGame->SetName(String(oContent.sGameName.c_str()));
    const bool bSaved = pGame->Save();
    pGame->Release();
    if (!bSaved) fprintf(stderr, "contenttool: cannot save the game '%s'\n", oContent.sGameName.c_str());
    return bSaved;
}

// Every file under the staged folder, by its path relative to it.
bool PackFolder(const std::string& sStaged, const std::string& sWork, const std::string& sOut)
{
    std::error_code oError;
    std::vector<std::string> aFiles;
    fs::recursive_directory_iterator oWalk(sStaged, oError), oEnd;
    for (; !oError && oWalk != oEnd; oWalk.increment(oError))
    {
        if (oWalk->is_regular_file(oError))
            aFiles.push_back(oWalk->path().lexically_relative(sStaged).generic_string());
    }
    if (oError)
    {
        fprintf(stderr, "contenttool: cannot list the staged files: %s\n", oError.message().c_str());
        return false;
    }
    std::sort(aFiles.begin(), aFiles.end());

    PakFile oPak;
    for (const std::string& sRelative : aFiles)
    {
        const std::string sSource = (fs::path(sStaged) / sRelative).string();
        if (!oPak.AddFile(String(sRelative.c_str()), String(sSource.c_str()), false))
        {
            fprintf(stderr, "contenttool: cannot add '%s'\n", sRelative.c_str());
            return false;
        }
    }
    const std::string sName = fs::path(sOut).stem().string();
    if (!oPak.BuildPakFile(String(sName.c_str()), String(sWork.c_str()), false, true)) return false;
    if (rename(oPak.GetBuiltFilePath().GetBuffer(), sOut.c_str()) != 0)
    {
        fprintf(stderr, "contenttool: cannot move the pack to '%s': %s\n", sOut.c_str(), strerror(errno));
        return false;
    }
    printf("%s: %u entries, %u bytes\n", sOut.c_str(), oPak.GetBuiltEntryCount(), oPak.GetBuiltSize());
    return true;
}

int Build(const std::string& sDescription, const std::string& sOut)
{
    Content oContent;
    if (!ReadDescription(sDescription, oContent)) return 1;

    std::string sParent = fs::path(sOut).parent_path().string();
    if (sParent.empty()) sParent = ".";
    std::vector<char> aTemplate;
    const std::string sTemplate = sParent + "/.contenttool.XXXXXX";
    aTemplate.assign(sTemplate.begin(), sTemplate.end());
    aTemplate.push_back(0);
    if (!mkdtemp(aTemplate.data()))
    {
        fprintf(stderr, "contenttool: cannot create a work folder in '%s': %s\n", sParent.c_str(),
                strerror(errno));
        return 1;
    }
    const std::string sWork = fs::absolute(aTemplate.data()).string();
    const std::string sStaged = sWork + "/pack";

    Kernel* pKernel = Kernel::GetInstance();
    bool bOk = pKernel->Init(Kernel::kModeEditor);
    if (bOk)
    {
        // The engine's writers put files under the work path.
        pKernel->SetWorkPath(String((sStaged + "/").c_str()));
        bOk = WriteGame(oContent, sStaged) && PackFolder(sStaged, sWork, sOut);
        pKernel->Shutdown();
    }
    std::error_code oError;
    fs::remove_all(sWork, oError);
    return bOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Log::SetWarningCallback(PrintProblem);
    Log::SetErrorCallback(PrintProblem);
    if (argc != 3) return Usage();
    return Build(argv[1], argv[2]);
}
