//------------------------------------------------------------------------------
// The shape package on the mesh instance as a whole: which mesh it shows,
// counts, opacity, option word, light and projector masks, per-instance
// frustum culling, and a mesh of the object's own made at run time.
//
// Index:
//   mesh          getMesh, getMeshName, getMeshSubsetCount,
//                 getMeshVertexCount, getMeshTriangleCount
//   instance      get/setMeshOpacity, get/setMeshOption,
//                 get/setMeshProjectorMaskBit, get/setMeshLightMaskBit
//   run time      enableMeshFrustumCulling, createRuntimeMesh
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

// Each binding resolves its first argument to a mesh, a mesh instance or an object, then reads or
// changes what it got. When nothing resolves, the readers answer with nil, zero, false or an empty
// string, and the setters return 0 and change nothing. The light and projector mask bindings share
// one reader and one writer, told by a member pointer which field to use. createRuntimeMesh starts
// from the object instead, because it can add the shape attributes and the mesh instance when the
// object lacks them.
uint32 VertexCountOf(const GFXMeshSubset* s)
{
    return s->GetVB() ? s->GetVB()->GetVertexCount() : 0;
}

// A 16-bit mask of the instance, as the two mask-bit pairs address it.
uint16 GFXMeshInstance::*const kLightMask = &GFXMeshInstance::iLightMask;
uint16 GFXMeshInstance::*const kProjectorMask = &GFXMeshInstance::iProjectorMask;

// pMask selects the field, so one body serves both masks. With a mask of 0x0005, bit 2 reads true
// (5 >> 2 is 1) and bit 1 reads false (5 >> 1 is 2, whose lowest bit is 0).
int GetMaskBit(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, uint16 GFXMeshInstance::*pMask)
{
    const GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    const int iBit = ReadMaskBitNumber(pIn[1]);
    // The order of the tests matters: a null instance must not be dereferenced, and a shift by a
    // negative count is undefined.
    return WriteBoolean(pOut[0], pInstance && iBit >= 0 && ((pInstance->*pMask >> iBit) & 1u));
}

int SetMaskBit(const QelX::AIVariable* pIn, uint16 GFXMeshInstance::*pMask)
{
    GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    const int iBit = ReadMaskBitNumber(pIn[1]);
    // Must come before the shift below, which a negative bit number would make undefined.
    if (!pInstance || iBit < 0) return 0;
    const uint16 iFlag = (uint16)(1u << iBit);
    // The operators work on int, hence the casts back to 16 bits. From 0x0005, setting bit 1 gives
    // 0x0007 and clearing bit 0 gives 0x0004; the other bits keep their values.
    pInstance->*pMask = ReadBoolean(pIn[2]) ? (uint16)(pInstance->*pMask | iFlag) : (uint16)(pInstance->*pMask & ~iFlag);
    return 0;
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Mesh
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_getMesh(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    GFXMesh* pMesh = ResolveMesh(pIn[0]);
    return pMesh ? WriteHandle(pOut[0], AIStack::kHandleMesh, pMesh) : WriteNil(pOut[0]);
}

int QelX_AIScriptAPI_shape_getMeshName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMesh* pMesh = ResolveMesh(pIn[0]);
    // No mesh gives an empty string here, where getMesh gives nil.
    return WriteString(pOut[0], pMesh ? pMesh->GetName().GetBuffer() : "");
}

int QelX_AIScriptAPI_shape_getMeshSubsetCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMesh* pMesh = ResolveMesh(pIn[0]);
    return WriteNumber(pOut[0], pMesh ? (float)pMesh->GetSubsetCount() : 0.0f);
}

int QelX_AIScriptAPI_shape_getMeshVertexCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMesh* pMesh = ResolveMesh(pIn[0]);
    uint32 n = 0;
    // The null test sits in the loop condition, so no mesh means no pass and a count of 0. Each
    // subset adds the whole count of its vertex buffer, so a buffer used by two subsets is counted
    // twice.
    for (uint32 i = 0; pMesh && i < pMesh->GetSubsetCount(); i++) n += VertexCountOf(pMesh->GetSubsetAt(i));
    return WriteNumber(pOut[0], (float)n);
}

// A third of each subset's index count, or of its vertex count without
// index buffer, whatever its primitive type.
int QelX_AIScriptAPI_shape_getMeshTriangleCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMesh* pMesh = ResolveMesh(pIn[0]);
    uint32 n = 0;
    for (uint32 i = 0; pMesh && i < pMesh->GetSubsetCount(); i++)
    {
        const GFXMeshSubset* s = pMesh->GetSubsetAt(i);
        // The division is done per subset and drops each remainder: two subsets of 101 indices
        // give 33 + 33 = 66, not 202 / 3 = 67.
        n += (s->GetIB() ? s->GetIB()->GetCount() : VertexCountOf(s)) / 3;
    }
    return WriteNumber(pOut[0], (float)n);
}

//------------------------------------------------------------------------------
// Instance
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_getMeshOpacity(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    return WriteNumber(pOut[0], pInstance ? GFXColor::ToFloat(pInstance->iOpacity) : 0.0f);
}

int QelX_AIScriptAPI_shape_setMeshOpacity(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    // The cast cuts off the fraction, so 0.5 becomes 127.5 and is stored as 127. It needs a value
    // from 0 to 1, since converting a float outside the range of uint8 is undefined.
    if (pInstance) pInstance->iOpacity = (uint8)(ReadUnit(pIn[1]) * 255.0f);
    return 0;
}

int QelX_AIScriptAPI_shape_getMeshOption(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    // The argument is a mask, not a bit number as in the mask-bit bindings. One matching bit is
    // enough: options 4 with mask 6 reads true, and mask 0 always reads false.
    return WriteBoolean(pOut[0], pInstance && (pInstance->iRenderingOptions & ReadIndex(pIn[1])) != 0);
}

int QelX_AIScriptAPI_shape_setMeshOption(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    if (!pInstance) return 0;
    // Several options can be switched in one call; a mask of 0 changes none.
    const uint32 iMask = ReadIndex(pIn[1]);
    if (ReadBoolean(pIn[2]))
        pInstance->iRenderingOptions |= iMask;
    else
        pInstance->iRenderingOptions &= ~iMask;
    return 0;
}

int QelX_AIScriptAPI_shape_getMeshProjectorMaskBit(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetMaskBit(pIn, pOut, kProjectorMask);
}

int QelX_AIScriptAPI_shape_setMeshProjectorMaskBit(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return SetMaskBit(pIn, kProjectorMask);
}

int QelX_AIScriptAPI_shape_getMeshLightMaskBit(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetMaskBit(pIn, pOut, kLightMask);
}

int QelX_AIScriptAPI_shape_setMeshLightMaskBit(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return SetMaskBit(pIn, kLightMask);
}

//------------------------------------------------------------------------------
// Run time
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_shape_enableMeshFrustumCulling(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    GFXMeshInstance* pInstance = ResolveMeshInstance(pIn[0]);
    if (!pInstance) return 0;
    // No flag is stored here: switching on requests a runtime dynamic index buffer for each
    // subset, and switching off destroys those buffers.
    if (!ReadBoolean(pIn[1]))
    {
        pInstance->DestroyRuntimeDynamicIBs();
        return 0;
    }
    // The count is read anew before each subset: the instance's mesh is
    // asked every time, not remembered.
    for (uint32 i = 0; pInstance->GetMesh() && i < pInstance->GetMesh()->GetSubsetCount(); i++)
        pInstance->CreateRuntimeDynamicIB(i);
    return 0;
}

int QelX_AIScriptAPI_shape_createRuntimeMesh(int iArgumentCount, const QelX::AIVariable* pIn,
                                             QelX::AIVariable* pOut)
{
    Object* pObject = ResolveObject(pIn[0]);
    if (!pObject) return WriteBoolean(pOut[0], false);
    // Attributes are created only when missing, and they stay on the object even if a later step
    // fails.
    if (!pObject->HasAttributes(Object::kTypeShape) && !pObject->CreateAttributes(Object::kTypeShape))
        return WriteBoolean(pOut[0], false);
    ObjectShapeAttributes* pShape = static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
    if (!pShape) return WriteBoolean(pOut[0], false);
    // The count is tested before pIn[1] is read, so a script may omit the copy flag, which then
    // means no copy.
    const bool bCopy = HasArgument(iArgumentCount, 2) && ReadBoolean(pIn[1]);

    GFXMesh* pNew = static_cast<GFXMesh*>(
        Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMesh));
    // Failing here leaves the instance's present mesh in place.
    if (!pNew) return WriteBoolean(pOut[0], false);
    // Only CreateMeshInstance can turn this false; replacing the mesh of an existing instance
    // counts as done.
    bool bDone = true;
    if (GFXMeshInstance* pInstance = pShape->GetMeshInstance())
    {
        // The copy must precede SetMesh, while the instance still gives the old mesh as source.
        // Without a source the new mesh stays as the factory made it, and the result is still
        // true.
        if (bCopy && pInstance->GetMesh()) pNew->Copy(pInstance->GetMesh());
        pInstance->SetMesh(pNew);
    }
    else
        bDone = pShape->CreateMeshInstance(pNew);
    // The instance holds the only reference this binding made.
    pNew->Release();
    // Uses bDone alone, because after a failed creation the release may have ended the new mesh.
    return WriteBoolean(pOut[0], bDone);
}

} // extern "C"
