// The level's document on its way in: a Classic stage's analysis from the
// pack's folder, a song's from the songs folder (a built-in song's from the
// pack's folder, where the pack brings it), fetched into hAudioXML and read
// once it is there. A document that is missing, does not parse or holds no
// step ends the load with its error, and the menu comes back: a level that
// loops on nothing is never started.
#include "MainAI/MainAI.h"
#include "MainAI/SongFiles.h"

namespace
{
using QelX::AIVariable;

// xml.getReceiveStatus: the document is there and parsed; the file is
// missing or unreadable. Anything else below 0 is a failure as well; from 0
// up to 1 the document is still on its way.
const float kReceived = 1.0f;
const float kNotFound = -1.0f;

AIVariable PackFolderAddress(const AIVariable& sFile)
{
    return AIVariable("file://") << QelX::application.getPackDirectory() << "/" << sFile;
}

// The songs folder, where the song library keeps the songs it analysed
// ("Documents" under the home folder).
AIVariable SongsFolderAddress(const AIVariable& sFile)
{
    return AIVariable("file://") << QelX::system.getHomeDirectory() << "/Documents/" << sFile;
}
} // namespace

void MainAI::GiveUpLevelDocument(const AIVariable& sCause)
{
    QelX::log.error(sCause << ": back to the menu");
    Idle();
    sendEvent("onFadeIn");
}

int MainAI::LoadLevelAudioData_onEnter(int, const AIVariable*, AIVariable*)
{
    bXMLread(false);
    AIVariable sAddress;
    if (sGameMode() == "classic")
    {
        // A stage outside 1 to 4 has no document: ".xml" alone is found
        // nowhere.
        AIVariable sName = "";
        for (int i = 1; i <= 4; i++)
            if (nStage() == i) sName = "stage" << AIVariable(i);
        sAddress = PackFolderAddress(sName << ".xml");
    }
    else if (sSongModeLevel() == "temp.xml")
    {
        QelX::log.message("TEMP SONG");
        sAddress = SongsFolderAddress("temp.xml");
    }
    else
    {
        const AIVariable sLevel = sSongModeLevel();
        QelX::log.message("CUSTOM SONG ", sLevel);
        const char* pFile = sLevel.IsString() ? sLevel.GetStringValue() : nullptr;
        if (!SongFiles::IsPlainFileName(pFile))
        {
            GiveUpLevelDocument("The song's document '" << sLevel << "' is no file of the songs folder");
            return 0;
        }
        sAddress = SongFiles::FindBuiltInSong(pFile) ? PackFolderAddress(sLevel) : SongsFolderAddress(sLevel);
    }
    // A request that is not made leaves the document's last one in place,
    // which must not be read as this level's.
    if (!(bool)QelX::xml.receive(hAudioXML(), sAddress))
        GiveUpLevelDocument("The level document " << sAddress << " cannot be asked for");
    return 0;
}

int MainAI::LoadLevelAudioData_onLoop(int, const AIVariable*, AIVariable*)
{
    const AIVariable nStatus = QelX::xml.getReceiveStatus(hAudioXML());
    if (nStatus == kNotFound)
    {
        QelX::log.message("XML file not found. ");
        GiveUpLevelDocument("The level document cannot be read");
    }
    else if (nStatus == kReceived)
    {
        if (ParseAudioXml())
            Idle();
        else
            GiveUpLevelDocument("The level document holds no step");
    }
    else if (nStatus < 0.0f)
    {
        // Polled again, it would be parsed and fail again every frame.
        GiveUpLevelDocument("The level document is not a readable XML document");
    }
    return 0;
}

int MainAI::LoadLevelAudioData_onLeave(int, const AIVariable*, AIVariable*)
{
    return 0;
}
