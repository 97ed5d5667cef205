//------------------------------------------------------------------------------
// A named off-screen target of a HUD tree: the root components moved into it
// are drawn into its render map instead of on the screen. The tree owns it;
// a component sits in at most one output and is then off the screen list.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Torvane
{
namespace EngineCore
{

class GFXRenderMap;
class HUDElement;

class HUDOutput
{
public:
    HUDOutput() : pRenderMap(nullptr) {}
    // Gives back the render map and empties the list.
    ~HUDOutput();

    // Counted reference; the same map again changes nothing.
    void SetRenderMap(GFXRenderMap* p);
    GFXRenderMap* GetRenderMap() const { return pRenderMap; }

    // False when the component is there already or the list cannot grow.
    bool AddTopLevelElement(HUDElement* p);
    void RemoveTopLevelElement(HUDElement* p) { aTopLevelElements.Remove(p); }
    void RemoveTopLevelElementAt(uint32 i) { aTopLevelElements.RemoveAt(i); }
    void RemoveAllTopLevelElements() { aTopLevelElements.RemoveAll(); }
    // In the order they came in.
    const Array<HUDElement*>& GetTopLevelElements() const { return aTopLevelElements; }

private:
    HUDOutput(const HUDOutput&) = delete;
    HUDOutput& operator=(const HUDOutput&) = delete;

    GFXRenderMap* pRenderMap;
    Array<HUDElement*> aTopLevelElements;
};

} // namespace EngineCore
} // namespace Torvane
