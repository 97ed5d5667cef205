// Asks for the first stage's document whatever the mode and stage, and reads
// hAudioXML at once: what it reads is the document the last finished fetch
// left there, not this one, which arrives later.
#include "MainAI/MainAI.h"

using QelX::AIVariable;

int MainAI::onLoadLevelAudioData(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    QelX::log.message(iArgumentCount > 0 ? pArguments[0] : AIVariable());
    QelX::xml.receive(hAudioXML(), AIVariable("file://") << QelX::application.getPackDirectory() << "/"
                                                         << "stage1"
                                                         << ".xml");
    ParseAudioXml();
    return 0;
}
