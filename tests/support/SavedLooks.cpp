#include "support/SavedLooks.h"

namespace QelTest
{

SavedLooks::SavedLooks(const std::vector<Torvane::EngineCore::HUDElement*>& aElements)
{
    aLooks.reserve(aElements.size());
    for (Torvane::EngineCore::HUDElement* e : aElements)
        aLooks.push_back({e, e->iFlags, e->iOpacity, e->iProgressValue, e->cBackgroundColor, e->cForegroundColor,
                          e->cBorderColor, e->pBackgroundImage, e->sText});
}

SavedLooks::~SavedLooks()
{
    for (const Look& s : aLooks)
    {
        s.e->iFlags = s.iFlags;
        s.e->iOpacity = s.iOpacity;
        s.e->iProgressValue = s.iProgress;
        s.e->cBackgroundColor = s.b;
        s.e->cForegroundColor = s.f;
        s.e->cBorderColor = s.k;
        s.e->pBackgroundImage = s.pImage;
        s.e->sText = s.sText;
    }
}

} // namespace QelTest
