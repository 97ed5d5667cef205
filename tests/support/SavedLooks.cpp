/*
 * Copies the looks of HUD elements in the constructor and writes them back in the destructor, so
 * that changes made in between, such as those of ShowAloneThroughItsParents, last no longer than
 * the holder.
 */
#include "support/SavedLooks.h"

#include <set>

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
    // Only pointers were kept, so the elements must still exist at this point.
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

void ShowAloneThroughItsParents(const std::vector<Torvane::EngineCore::HUDElement*>& aAll,
                                Torvane::EngineCore::HUDElement* pOnly)
{
    using Torvane::EngineCore::GFXColor;
    using Torvane::EngineCore::HUDElement;
    std::set<const HUDElement*> aChain;
    // Walks up to the root; a null pOnly leaves the chain empty, and then all of aAll is hidden. A
    // parent missing from aAll is not changed.
    for (const HUDElement* e = pOnly; e; e = e->pParent) aChain.insert(e);
    for (HUDElement* e : aAll)
    {
        if (!aChain.count(e))
        {
            e->iFlags &= ~HUDElement::kFlagVisible;
            continue;
        }
        e->iFlags |= HUDElement::kFlagVisible;
        e->iOpacity = 255;
        e->cBorderColor = GFXColor(0u);
        if (e == pOnly) continue;
        e->cBackgroundColor = GFXColor(0u);
        e->pBackgroundImage = nullptr;
        e->sText = "";
    }
}

} // namespace QelTest
