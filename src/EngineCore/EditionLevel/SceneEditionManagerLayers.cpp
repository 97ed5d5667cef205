//------------------------------------------------------------------------------
// The scene editor's layers, its persistent section and Copy.
//
// So far a layer is made with its colour and the others answer neutral
// values; RemoveAllLayers keeps the default layer alone as layer 0.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/SceneEditionManager.h"

namespace Torvane
{
namespace EngineCore
{

bool SceneEditionManager::AddLayer(uint16& iNewIndex)
{
    const int32 i = aLayers.AddEmpty();
    if (i < 0) return false;
    static const uint32 kBaseColors[4] = {0x575757FF, 0x57CC57FF, 0x5757CCFF, 0x575700FF};
    uint32 c = kBaseColors[i & 3];
    const uint32 k = ((uint32)i >> 2) & 0xFF;
    const uint32 g = (((c >> 16) & 0xFF) + 35 * k) & 0xFF;
    const uint32 b = (((c >> 8) & 0xFF) + 51 * k) & 0xFF;
    c = (c & 0xFF0000FF) | (g << 16) | (b << 8);
    aLayers[(uint32)i].cColor = GFXColor(c);
    iNewIndex = (uint16)i;
    return true;
}

void SceneEditionManager::RemoveLayer(uint16) {}

void SceneEditionManager::RemoveAllLayers()
{
    while (aLayers.GetCount() > 1)
    {
        const uint32 i = iDefaultLayer == 0 ? 1 : 0;
        aLayers.RemoveAt(i);
        if (i < iDefaultLayer) iDefaultLayer--;
    }
    iDefaultLayer = 0;
}

void SceneEditionManager::SwapLayers(uint16, uint16) {}
uint16 SceneEditionManager::GetLayerCount() const
{
    return (uint16)aLayers.GetCount();
}
bool SceneEditionManager::SetLayerName(uint16, const String&)
{
    return false;
}
String SceneEditionManager::GetLayerName(uint16) const
{
    return String();
}
bool SceneEditionManager::SetLayerColor(uint16, GFXColor)
{
    return false;
}

GFXColor SceneEditionManager::GetLayerColor(uint16 iLayer) const
{
    return iLayer < aLayers.GetCount() ? aLayers[iLayer].cColor : GFXColor(0x808080FF);
}

bool SceneEditionManager::SetLayerHide(uint16, bool)
{
    return false;
}
bool SceneEditionManager::GetLayerHide(uint16) const
{
    return false;
}
bool SceneEditionManager::SetLayerFreeze(uint16, bool)
{
    return false;
}
bool SceneEditionManager::GetLayerFreeze(uint16) const
{
    return false;
}
uint32 SceneEditionManager::GetLayerObjectCount(uint16) const
{
    return 0;
}
Object* SceneEditionManager::GetLayerObjectAt(uint16, uint32) const
{
    return nullptr;
}
bool SceneEditionManager::SetObjectLayer(Object*, uint16)
{
    return false;
}
uint16 SceneEditionManager::GetObjectLayer(const Object*) const
{
    return iDefaultLayer;
}
void SceneEditionManager::SetDefaultLayer(uint16 iLayer)
{
    iDefaultLayer = iLayer;
}
uint16 SceneEditionManager::GetDefaultLayer() const
{
    return iDefaultLayer;
}
bool SceneEditionManager::Save(File&) const
{
    return true;
}
bool SceneEditionManager::Load(File&)
{
    return true;
}
bool SceneEditionManager::Copy(const SceneEditionManager&)
{
    return true;
}

} // namespace EngineCore
} // namespace Torvane
