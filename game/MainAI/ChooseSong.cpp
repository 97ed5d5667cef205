// A quick tap on the song list chooses the song of its selected item.
#include "MainAI/MainAI.h"

void MainAI::ChooseSong(const QelX::AIVariable& hList, const QelX::AIVariable& nItem)
{
    // The item stays selected for no longer than the tap, whether or not it
    // stood for a song.
    if (nItem.IsNumber()) QelX::hud.selectListItemAt(hList, nItem, false);
}
