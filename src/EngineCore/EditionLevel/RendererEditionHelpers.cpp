//------------------------------------------------------------------------------
// The editor overlay's object helpers: substitute shapes for objects without
// geometry of their own, the displays of selected objects, navigation,
// sectors and tags. They draw nothing yet.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/RendererEditionManager.h"

namespace Torvane
{
namespace EngineCore
{

bool RendererEditionManager::DrawCameraObjects(Scene*) { return true; }
bool RendererEditionManager::DrawHelperObjects(Scene*) { return true; }
bool RendererEditionManager::DrawLightObjects(Scene*) { return true; }
bool RendererEditionManager::DrawSensorObjects(Scene*) { return true; }
bool RendererEditionManager::DrawGroupObjects(Scene*) { return true; }
bool RendererEditionManager::DrawOccluderObjects(Scene*) { return true; }
bool RendererEditionManager::DrawSfxObjects(Scene*) { return true; }
bool RendererEditionManager::DrawProjectorObjects(Scene*) { return true; }
bool RendererEditionManager::DrawColliderObjects(Object*, Scene*) { return true; }
bool RendererEditionManager::DrawReflectorObjects(Object*, Scene*) { return true; }

bool RendererEditionManager::DrawCameraObject(Object*) { return true; }
bool RendererEditionManager::DrawHelperObject(Object*) { return true; }
bool RendererEditionManager::DrawLightObject(Object*) { return true; }
bool RendererEditionManager::DrawSensorObject(Object*) { return true; }
bool RendererEditionManager::DrawGroupObject(Object*) { return true; }
bool RendererEditionManager::DrawOccluderObject(Object*) { return true; }
bool RendererEditionManager::DrawSfxObject(Object*) { return true; }
bool RendererEditionManager::DrawProjectorObject(Object*) { return true; }
bool RendererEditionManager::DrawColliderObject(Object*, Object*) { return true; }
bool RendererEditionManager::DrawReflectorObject(Object*, Object*) { return true; }

bool RendererEditionManager::DrawObjectBoundingSphere(Object*) { return true; }
bool RendererEditionManager::DrawObjectBoundingBoxes(Object*) { return true; }
bool RendererEditionManager::DrawObjectSkeleton(Object*) { return true; }
bool RendererEditionManager::DrawObjectRigidBody(Object*) { return true; }
bool RendererEditionManager::DrawObject3DSoundAttenuation(Object*) { return true; }

bool RendererEditionManager::DrawNavMesh(Scene*) { return true; }
bool RendererEditionManager::DrawObjectNavPath(Object*, Scene*) { return true; }
bool RendererEditionManager::DrawSectors(Scene*) { return true; }
bool RendererEditionManager::DrawObjectTags(Scene*) { return true; }

} // namespace EngineCore
} // namespace Torvane
