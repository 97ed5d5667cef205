//------------------------------------------------------------------------------
// What the shape package's bindings share: the chain from an object handle to
// the object's shape part, its mesh instance and the instance's mesh, the one
// rule for per-subset inputs, and resources looked up by a script's name
// (which the camera package uses too).
//
// Per-subset setters act only on subsets the instance's mesh really has: an
// index from a script at or past the subset count is refused like an
// unresolved handle, so that no per-subset list of the instance grows for a
// subset that does not exist (an index of 4e9 allocates nothing).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

// The shape part of an object handle's object, or null.
inline ObjectShapeAttributes* ResolveShape(const QelX::AIVariable& v)
{
    // The part itself tells whether the object has it.
    const Object* pObject = ResolveObject(v);
    return pObject ? static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape)) : nullptr;
}

// The mesh instance of an object handle's shape part, or null.
inline GFXMeshInstance* ResolveMeshInstance(const QelX::AIVariable& v)
{
    const ObjectShapeAttributes* pShape = ResolveShape(v);
    return pShape ? pShape->GetMeshInstance() : nullptr;
}

// The mesh the instance shows, or null.
inline GFXMesh* ResolveMesh(const QelX::AIVariable& v)
{
    const GFXMeshInstance* pInstance = ResolveMeshInstance(v);
    return pInstance ? pInstance->GetMesh() : nullptr;
}

// The instance when the subset index names a subset of its mesh; null
// otherwise (no instance, no mesh, an index at or past the subset count).
inline GFXMeshInstance* ResolveMeshSubset(const QelX::AIVariable& oObject, uint32 iSubset)
{
    GFXMeshInstance* pInstance = ResolveMeshInstance(oObject);
    const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
    return pMesh && iSubset < pMesh->GetSubsetCount() ? pInstance : nullptr;
}

// An override record of the instance, when the instance keeps records and
// has one at the index.
inline const GFXMeshInstance::OverriddenParams* GetOverrideRecord(const GFXMeshInstance* pInstance, uint32 iSubset)
{
    if (!pInstance || !(pInstance->GetFlags() & GFXMeshInstance::kFlagOverrides)) return nullptr;
    return pInstance->GetOverriddenParams(iSubset);
}

// A number input clamped to [0, 1]; NaN gives 0.
inline float ReadUnit(const QelX::AIVariable& v)
{
    return Math::Clamp(ReadNumber(v), 0.0f, 1.0f);
}

// Red, green, blue and alpha at p[0..3], each clamped to [0, 1] first.
inline GFXColor ReadUnitColorWithAlpha(const QelX::AIVariable* p)
{
    return GFXColor::FromBytes(GFXColor::FloatToByte(ReadUnit(p[0])), GFXColor::FloatToByte(ReadUnit(p[1])),
                               GFXColor::FloatToByte(ReadUnit(p[2])), GFXColor::FloatToByte(ReadUnit(p[3])));
}

// Two or four numbers from p on.
inline int WriteNumbers(QelX::AIVariable* p, float a, float b)
{
    p[0].SetNumberValue(a);
    p[1].SetNumberValue(b);
    return 2;
}

inline int WriteColorWithAlpha(QelX::AIVariable* p, GFXColor c)
{
    WriteColor(p, c);
    p[3].SetNumberValue(GFXColor::ToFloat(c.GetAlpha()));
    return 4;
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
