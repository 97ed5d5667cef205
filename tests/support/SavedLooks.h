//------------------------------------------------------------------------------
// The looks of a set of HUD elements (shown or not, opacity, progress,
// colours, background picture and text), put back as they were when the
// holder goes, and the change of looks that draws one element alone.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include <vector>

namespace QelTest
{

class SavedLooks
{
public:
    explicit SavedLooks(const std::vector<Torvane::EngineCore::HUDElement*>& aElements);
    ~SavedLooks();
    SavedLooks(const SavedLooks&) = delete;
    SavedLooks& operator=(const SavedLooks&) = delete;

private:
    struct Look
    {
        Torvane::EngineCore::HUDElement* e;
        Torvane::EngineCore::uint32 iFlags;
        Torvane::EngineCore::uint8 iOpacity, iProgress;
        Torvane::EngineCore::GFXColor b, f, k;
        Torvane::EngineCore::GFXTexture* pImage;
        Torvane::EngineCore::String sText;
    };
    std::vector<Look> aLooks;
};

// Hides every element of aAll but pOnly and its parents, which are shown at
// full opacity without a border; the parents draw nothing of their own (no
// box, picture or text), so that what is drawn is pOnly's look alone, placed
// as its parents place it. pOnly's colours, picture and text are the
// caller's to set.
void ShowAloneThroughItsParents(const std::vector<Torvane::EngineCore::HUDElement*>& aAll,
                                Torvane::EngineCore::HUDElement* pOnly);

} // namespace QelTest
