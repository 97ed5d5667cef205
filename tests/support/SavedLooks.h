//------------------------------------------------------------------------------
// The looks of a set of HUD elements (shown or not, opacity, progress,
// colours, background picture and text), put back as they were when the
// holder goes: a test may then draw one element alone by changing the others.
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

} // namespace QelTest
