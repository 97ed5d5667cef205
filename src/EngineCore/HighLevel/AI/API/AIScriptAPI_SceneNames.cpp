//------------------------------------------------------------------------------
// Resources named by scripts, for the scene package.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

// The cast to GFXTexture holds because the lookup is asked for the texture type only. A null
// result stays null through it.
GFXTexture* GetScriptTexture(const char* pName)
{
    return static_cast<GFXTexture*>(GetScriptNamedResource(Resource::kTypeTexture, pName));
}

ObjectModel* GetScriptObjectModel(const char* pName)
{
    String sFull;
    ObjectModelFactory* pFactory = Kernel::GetInstance()->GetObjectModelFactory();
    // The factory is tested first, so the name is built only when something can use it. sFull is
    // read only after the builder has accepted the name.
    if (!pFactory || !BuildScriptResourceName(pName, sFull)) return nullptr;
    return pFactory->GetObjectModel(sFull);
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
