//------------------------------------------------------------------------------
// Reflections and refractions: the reflector list, the mirrored camera and
// the two images of every reflector.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Torvane
{
namespace EngineCore
{

RendererReflectionManager::RendererReflectionManager()
{
    ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();
    if (pFactory) pTemporaryCamera = pFactory->CreateObject(Object::kTypeCamera, 0);
}

RendererReflectionManager::~RendererReflectionManager()
{
    if (pTemporaryCamera) pTemporaryCamera->Release();
    pTemporaryCamera = nullptr;
    aReflectors.RemoveAll(true);
}

bool RendererReflectionManager::Update()
{
    // The images are not drawn yet.
    aReflectors.RemoveAll(false);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
