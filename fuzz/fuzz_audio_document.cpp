// Feeds arbitrary level documents to the ride's reader, as the loading state
// hands a fetched file over: the bytes are a file, parsed into the game
// model's hAudioXML as the fetch parses its file, and MainAI's ParseAudioXml
// reads it in Classic or song mode; the same document then serves as the
// song mode's patterns, read step by step.
//
// Input: the first byte chooses the mode (bit 0: song mode) and the pattern
// read (bits 1 to 5: its number, bits 6 and 7: how many steps); the rest is
// the file. Checks: no entry of the level tables, no tempo and no pattern
// value is a number that is not finite.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "KernelFuzzSupport.h"
#include "MainAI/MainAI.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Torvane::EngineCore;
using Value = QelX::AIVariable;

namespace
{

Game* pGame = nullptr;
AIInstance* pInstance = nullptr;
std::string sFile;

bool Start()
{
    if (!QelFuzz::StartQuietPlayer("/tmp/")) return false;
    if (!QEL_ALLOC(pGame, true, 0) || !pGame) return false;
    Kernel::GetInstance()->SetCurrentGame(pGame);
    AIModel* pModel = nullptr;
    AIModel::Create(&pModel);
    if (!pModel) return false;
    pModel->SetName(String("MainAI"));
    if (!pModel->ResolveNativeDependencies()) return false;
    GamePlayer* pUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    if (!pUser) return false;
    pInstance = pUser->GetAIController()->AddAIInstance(pModel);
    pModel->Release();
    // The compiled object comes with the instance's initialisation.
    if (!pInstance || !pInstance->Initialize()) return false;
    char aName[] = "/tmp/fuzz_audio_document.XXXXXX";
    const int iFile = mkstemp(aName);
    if (iFile < 0) return false;
    close(iFile);
    sFile = aName;
    atexit([] { unlink(sFile.c_str()); });
    return pInstance && pInstance->GetCompiledObject();
}

bool IsUsable(const Value& v)
{
    return !v.IsNumber() || std::isfinite(v.GetNumberValue());
}

void CheckTable(const Value& h)
{
    const int n = (int)QelX::table.getSize(h).GetNumberValue();
    for (int i = 0; i < n; i++)
        if (!IsUsable(QelX::table.getAt(h, i))) abort();
}

// The instance's XML variable's document parsed from the file, as the fetch
// does it.
void ParseInto(const char* pVariable)
{
    AIVariable* p = pInstance->GetVariable(ConstString(pVariable));
    XMLObject* pDocument = p ? p->GetXMLObjectValue() : nullptr;
    if (!pDocument) abort();
    pDocument->CreateFromFile(sFile.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    static const bool bStarted = Start();
    if (!bStarted) abort();
    if (iSize < 1) return 0;
    const uint8_t iChoice = pData[0];
    FILE* f = fopen(sFile.c_str(), "wb");
    if (!f) return 0;
    fwrite(pData + 1, 1, iSize - 1, f);
    fclose(f);

    Kernel::GetInstance()->SetCurrentGame(pGame);
    if (!pInstance->CallBegin()) abort();
    MainAI& ai = static_cast<MainAI&>(*pInstance->GetCompiledObject());
    ParseInto("hAudioXML");
    ai.sGameMode((iChoice & 1) ? "songmode" : "classic");
    ai.ParseAudioXml();
    for (const Value& h :
         {ai.aClassicModel(), ai.aClassicRandom(), ai.aClassicRotation(), ai.tAudioTimeTable(),
          ai.songModeSpeed(), ai.tGeneratorTime(), ai.tBassSnareFX(), ai.tFlareTimeTable()})
        CheckTable(h);
    if (!IsUsable(ai.songModeBMP()) || !IsUsable(ai.nAudioResetTime())) abort();

    ParseInto("SongPatterns");
    ai.SongPatternNumber((iChoice >> 1) & 31);
    ai.SongPatternCounter(0);
    for (int i = 0; i <= (iChoice >> 6); i++)
    {
        ai.GetSongPattern();
        if (!IsUsable(ai.nSongPatternRotation()) || !IsUsable(ai.nSongModel())) abort();
    }
    pInstance->CallEnd();
    // The song's reference is posted to the model; nothing is delivered.
    pGame->GetMessageManager()->Reset();
    return 0;
}
