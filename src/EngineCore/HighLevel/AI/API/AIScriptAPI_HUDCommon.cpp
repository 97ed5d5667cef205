//------------------------------------------------------------------------------
// The shared part of the hud bindings that is not inline: textures named by
// scripts for a component's image slots.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDCommon.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

TextureNaming SetScriptNamedTexture(HUDElement* p, void (HUDElement::*SetSlot)(GFXTexture*),
                                    const char* pName)
{
    if (!pName || !pName[0])
    {
        (p->*SetSlot)(nullptr);
        return TextureNaming::kCleared;
    }
    Resource* pTexture = GetScriptNamedResource(Resource::kTypeTexture, pName);
    if (!pTexture) return TextureNaming::kNotFound;
    (p->*SetSlot)(static_cast<GFXTexture*>(pTexture));
    pTexture->Release();
    return TextureNaming::kSet;
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
