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
//                                  Games/Main.gam
//       <Sound name="Pickup" wave="sine" from="880" to="1760"
//              seconds="0.2" amplitude="0.5" decay="0.1"/>
//                                  a synthesised effect, encoded as Ogg
//                                  Vorbis: Resources/Sounds/Pickup.snd
//       <Music name="Ride" beat="0.25" amplitude="0.5"
//              notes="A4 C5 - E5" bass="A2 E2"/>
//                                  a loop, one note (or '-' rest) per beat
//                                  over evenly shared bass notes:
//                                  Resources/Musics/Ride.mus
//       <SoundBank name="Effects"> a bank of the sounds above by id:
//           <Entry id="0" sound="Pickup"/>
//       </SoundBank>               Resources/SoundBanks/Effects.snb
//   </Pack>
//
// The pack is built in the work folder and renamed onto OUT, so OUT is
// either the old pack or the whole new one.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "OggVorbisWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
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

const uint32_t kSoundRate = 44100;
const float kSoundQuality = 0.4f;

struct SoundContent
{
    std::string sName;
    QelMedia::EffectRecipe oRecipe;
};

struct MusicContent
{
    std::string sName;
    QelMedia::MelodyRecipe oRecipe;
};

struct BankContent
{
    std::string sName;
    std::vector<std::pair<uint32_t, std::string>> aEntries;
};

// What the description asks for.
struct Content
{
    std::string sGameName;
    std::vector<SoundContent> aSounds;
    std::vector<MusicContent> aMusics;
    std::vector<BankContent> aBanks;
};

bool Problem(const std::string& sText)
{
    fprintf(stderr, "contenttool: %s\n", sText.c_str());
    return false;
}

// A number attribute within its range.
bool ReadNumber(const XMLNode& oNode, const char* pAttribute, float fMin, float fMax, float& fOut)
{
    const char* pName = oNode.Attribute("name");
    const std::string sWhere = std::string("<") + oNode.GetName().GetBuffer() + " name=\"" + (pName ? pName : "") + "\">";
    if (!oNode.Attribute(pAttribute, fOut)) return Problem(sWhere + " needs a number '" + pAttribute + "'");
    if (!(fOut >= fMin && fOut <= fMax))
        return Problem(sWhere + " '" + pAttribute + "' must lie between " + std::to_string(fMin) + " and " +
                       std::to_string(fMax));
    return true;
}

bool ReadName(const XMLNode& oNode, std::string& sName)
{
    const char* pName = oNode.Attribute("name");
    if (!IsPlainName(pName))
        return Problem(std::string("a <") + oNode.GetName().GetBuffer() +
                       ">'s name must be a plain file name (letters, digits, '_', '-', '.')");
    sName = pName;
    return true;
}

// Space-separated note names; '-' is a rest (0 Hz).
bool ReadNotes(const XMLNode& oNode, const char* pAttribute, bool bRequired, std::vector<float>& aOut)
{
    const char* pText = oNode.Attribute(pAttribute);
    if (!pText) return !bRequired || Problem(std::string("a <Music> needs '") + pAttribute + "'");
    std::istringstream oWords(pText);
    std::string sWord;
    while (oWords >> sWord)
    {
        float fHz = 0.0f;
        if (sWord != "-" && !QelMedia::NoteHz(sWord, fHz)) return Problem("'" + sWord + "' is not a note");
        aOut.push_back(fHz);
    }
    if (bRequired && aOut.empty()) return Problem(std::string("a <Music>'s '") + pAttribute + "' holds no note");
    return aOut.size() <= 1024 || Problem("a <Music> holds at most 1024 notes");
}

bool ReadSounds(const XMLNode& oPack, Content& oContent)
{
    const Array<XMLNode*> aSounds = oPack.GetChilds("Sound");
    for (uint32 iNode = 0; iNode < aSounds.GetCount(); iNode++)
    {
        XMLNode* pNode = aSounds[iNode];
        SoundContent o;
        QelMedia::EffectRecipe& r = o.oRecipe;
        if (!ReadName(*pNode, o.sName)) return false;
        if (!QelMedia::ParseWave(pNode->Attribute("wave"), r.eWave))
            return Problem("<Sound name=\"" + o.sName + "\"> needs a wave: sine, square, triangle or noise");
        if (!ReadNumber(*pNode, "from", 20.0f, 20000.0f, r.fFromHz) ||
            !ReadNumber(*pNode, "to", 20.0f, 20000.0f, r.fToHz) ||
            !ReadNumber(*pNode, "seconds", 0.01f, 10.0f, r.fSeconds) ||
            !ReadNumber(*pNode, "amplitude", 0.0f, 1.0f, r.fAmplitude) ||
            !ReadNumber(*pNode, "decay", 0.0f, 10.0f, r.fDecay))
            return false;
        oContent.aSounds.push_back(o);
    }
    const Array<XMLNode*> aMusics = oPack.GetChilds("Music");
    for (uint32 iNode = 0; iNode < aMusics.GetCount(); iNode++)
    {
        XMLNode* pNode = aMusics[iNode];
        MusicContent o;
        if (!ReadName(*pNode, o.sName) || !ReadNotes(*pNode, "notes", true, o.oRecipe.aNotes) ||
            !ReadNotes(*pNode, "bass", false, o.oRecipe.aBass) ||
            !ReadNumber(*pNode, "beat", 0.05f, 2.0f, o.oRecipe.fBeatSeconds) ||
            !ReadNumber(*pNode, "amplitude", 0.0f, 1.0f, o.oRecipe.fAmplitude))
            return false;
        oContent.aMusics.push_back(o);
    }
    const Array<XMLNode*> aSoundBanks = oPack.GetChilds("SoundBank");
    for (uint32 iNode = 0; iNode < aSoundBanks.GetCount(); iNode++)
    {
        XMLNode* pNode = aSoundBanks[iNode];
        BankContent o;
        if (!ReadName(*pNode, o.sName)) return false;
        const Array<XMLNode*> aEntries = pNode->GetChilds("Entry");
        for (uint32 iEntry = 0; iEntry < aEntries.GetCount(); iEntry++)
        {
            XMLNode* pEntry = aEntries[iEntry];
            int32 iID = -1;
            const char* pSound = pEntry->Attribute("sound");
            if (!pEntry->Attribute("id", iID) || iID < 0 || (uint32)iID > SoundBank::kMaxSoundID)
                return Problem("an <Entry> of bank '" + o.sName + "' needs an id from 0 to " +
                               std::to_string(SoundBank::kMaxSoundID));
            bool bKnown = false;
            for (const SoundContent& s : oContent.aSounds) bKnown = bKnown || (pSound && s.sName == pSound);
            if (!bKnown) return Problem("an <Entry> of bank '" + o.sName + "' names no <Sound> of the pack");
            for (const auto& e : o.aEntries)
                if (e.first == (uint32)iID) return Problem("bank '" + o.sName + "' lists an id twice");
            o.aEntries.push_back({(uint32)iID, pSound});
        }
        oContent.aBanks.push_back(o);
    }
    return true;
}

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
    return ReadSounds(*pPack, oContent);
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

// The folder of a resource type under the staged work path.
bool MakeResourceFolder(const std::string& sWork, Resource::Type eType)
{
    const ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    std::error_code oError;
    fs::create_directories(fs::path(sWork) / pFactory->GetResourceDirectory().GetBuffer() /
                               pFactory->GetDirectory(eType).GetBuffer(),
                           oError);
    return !oError || Problem("cannot create a resource folder: " + oError.message());
}

// Sounds and musics are their files: the encoded bytes go where the
// resource's own save path puts them.
bool WriteSoundFile(Resource& oResource, const QelMedia::Samples& aSamples)
{
    std::vector<uint8_t> aBytes;
    if (!QelMedia::EncodeOggVorbis(aSamples, kSoundRate, kSoundQuality, aBytes))
        return Problem(std::string("cannot encode '") + oResource.GetName().GetBuffer() + "'");
    File oFile;
    if (!oResource.OpenForSave(oFile, true)) return false;
    oFile.WriteBuffer(aBytes.data(), 1, (uint32)aBytes.size());
    return oFile.Close();
}

bool WriteSounds(const Content& oContent, const std::string& sWork)
{
    if (!MakeResourceFolder(sWork, Resource::kTypeSound) || !MakeResourceFolder(sWork, Resource::kTypeMusic) ||
        !MakeResourceFolder(sWork, Resource::kTypeSoundBank))
        return false;
    std::map<std::string, SNDSound*> aSounds;
    bool bOk = true;
    for (const SoundContent& o : oContent.aSounds)
    {
        SNDSound* pSound = nullptr;
        if (!SNDSound::Create(&pSound)) return false;
        pSound->SetName(String(o.sName.c_str()));
        aSounds[o.sName] = pSound;
        bOk = bOk && WriteSoundFile(*pSound, QelMedia::Effect(o.oRecipe, kSoundRate));
    }
    for (const MusicContent& o : oContent.aMusics)
    {
        SNDMusic* pMusic = nullptr;
        if (!SNDMusic::Create(&pMusic)) return false;
        pMusic->SetName(String(o.sName.c_str()));
        bOk = bOk && WriteSoundFile(*pMusic, QelMedia::Melody(o.oRecipe, kSoundRate));
        pMusic->Release();
    }
    // Banks save through their own writer, naming the sounds above.
    for (const BankContent& o : oContent.aBanks)
    {
        SoundBank* pBank = nullptr;
        if (!SoundBank::Create(&pBank)) return false;
        pBank->SetName(String(o.sName.c_str()));
        for (const auto& e : o.aEntries) bOk = bOk && pBank->SetSound(e.first, aSounds[e.second]);
        bOk = bOk && pBank->Save();
        pBank->Release();
    }
    for (auto& o : aSounds) o.second->Release();
    if (!bOk) Problem("cannot write the sounds");
    return bOk;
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
        bOk = WriteGame(oContent, sStaged) && WriteSounds(oContent, sStaged) && PackFolder(sStaged, sWork, sOut);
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
