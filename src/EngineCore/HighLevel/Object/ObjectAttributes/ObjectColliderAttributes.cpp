//------------------------------------------------------------------------------
// Collider parts: the static geometry's IDs, its life with the object, the
// section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributesSection.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Torvane
{
namespace EngineCore
{

// The manager is found through pOwner's scene, so the geoms can only be destroyed here while the
// owner still reports that scene. The list is emptied even when no manager is found.
ObjectColliderAttributes::~ObjectColliderAttributes()
{
    SceneDynamicsManager* pManager = GetManager();
    if (pManager && !aStaticGeomIDs.IsEmpty()) pManager->RemoveObjectStaticGeom(pOwner);
    aStaticGeomIDs.RemoveAll();
}

// Null when the part has no owner or the owner is in no scene; callers test for it before touching
// geoms.
SceneDynamicsManager* ObjectColliderAttributes::GetManager() const
{
    Scene* pScene = pOwner ? pOwner->GetScene() : nullptr;
    return pScene ? pScene->GetDynamicsManager() : nullptr;
}

void ObjectColliderAttributes::AddSceneStaticGeomID(uint32 iID)
{
    aStaticGeomIDs.AddIfNotPresent(iID);
}

void ObjectColliderAttributes::RemoveSceneStaticGeomID(uint32 iID)
{
    // An ID that is not listed leaves the list as it was.
    uint32 i = 0;
    if (aStaticGeomIDs.Search(iID, i)) aStaticGeomIDs.RemoveAt(i);
}

void ObjectColliderAttributes::EnableSceneStaticGeoms(bool bOn)
{
    SceneDynamicsManager* pManager = GetManager();
    if (!pManager) return;
    for (uint32 i = 0; i < aStaticGeomIDs.GetCount(); i++) pManager->EnableStaticGeom(aStaticGeomIDs[i], bOn);
    // Recorded only once a manager is found, but even when the list is empty.
    iGeometryState = bOn ? (iGeometryState | kGeometryOn) : (iGeometryState & ~(uint32)kGeometryOn);
}

void ObjectColliderAttributes::SetDisableWhenObjectInactive(bool bOn)
{
    // Setting the value it already has returns here, so no geom is switched.
    if (((iFlags & kFlagDisableWhenObjectInactive) != 0) == bOn) return;
    if (bOn)
    {
        iFlags |= kFlagDisableWhenObjectInactive;
        EnableSceneStaticGeoms(pOwner ? pOwner->IsActive() : true);
    }
    else
    {
        iFlags &= ~(uint32)kFlagDisableWhenObjectInactive;
        // Switched on even if the object is inactive: with the flag cleared, OnObjectActivate no
        // longer does it, and the geoms would stay off.
        EnableSceneStaticGeoms(true);
    }
}

bool ObjectColliderAttributes::Copy(const Object* pSourceObject)
{
    const ObjectColliderAttributes* pSource = pSourceObject
                                                  ? static_cast<const ObjectColliderAttributes*>(
                                                        pSourceObject->GetAttributes(Object::kTypeCollider))
                                                  : nullptr;
    // Only this flag is copied, through the setter so that existing geoms follow it. A source
    // without a collider part changes nothing.
    if (pSource) SetDisableWhenObjectInactive((pSource->iFlags & kFlagDisableWhenObjectInactive) != 0);
    return true;
}

bool ObjectColliderAttributes::Load(File& oFile, uint8 iVersion)
{
    ObjectAttributesSection oSection(oFile);
    if (iVersion >= kFlagsVersion)
    {
        // Read into a local so that an overrun leaves iFlags untouched. A version 42 record skips
        // the read and keeps the current flags.
        uint32 iStored = 0;
        oFile >> iStored;
        if (oSection.Overran())
        {
            oSection.Close("collider");
            return false;
        }
        iFlags = iStored;
    }
    return oSection.Close("collider");
}

bool ObjectColliderAttributes::Save(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << iFlags;
    oFile.EndWriteSection();
    return true;
}

void ObjectColliderAttributes::OnObjectSceneWillChange()
{
    // Has to run while the owner still reports the scene it is leaving, or GetManager would miss
    // the manager that holds the geoms.
    SceneDynamicsManager* pManager = GetManager();
    if (pManager && !aStaticGeomIDs.IsEmpty()) pManager->RemoveObjectStaticGeom(pOwner);
}

void ObjectColliderAttributes::OnObjectSceneChanged()
{
    // Here the lookup must already give the new scene; with none, nothing is built.
    if (SceneDynamicsManager* pManager = GetManager()) pManager->CreateObjectStaticGeom(pOwner);
}

void ObjectColliderAttributes::OnObjectUpdate()
{
    SceneDynamicsManager* pManager = GetManager();
    if (!pManager) return;
    // Geoms that are switched off are updated too, as iGeometryState is not consulted.
    for (uint32 i = 0; i < aStaticGeomIDs.GetCount(); i++) pManager->UpdateStaticGeom(aStaticGeomIDs[i]);
}

void ObjectColliderAttributes::OnObjectActivate()
{
    if (iFlags & kFlagDisableWhenObjectInactive) EnableSceneStaticGeoms(true);
}

void ObjectColliderAttributes::OnObjectDeactivate()
{
    if (iFlags & kFlagDisableWhenObjectInactive) EnableSceneStaticGeoms(false);
}

bool ObjectColliderAttributes::ComputeBoundingBox(Box& oBox) const
{
    oBox = Box();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
