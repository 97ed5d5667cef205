//------------------------------------------------------------------------------
// One entry of the renderer's render queues: what to draw (an object and its
// renderable, with the subset and material of a shape) and the keys the
// queues are sorted by. A plain record, copied by value into its queue.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class GFXMaterial;
class Object;

struct RenderInfo
{
    enum Flags : uint8
    {
        kFlagBatchable = 0x02,
        kFlagHasColorBuffer = 0x04,
    };

    uint8 iFlags;
    // Vertex format code of a shape subset's vertex buffer.
    uint8 iVertexFormat;
    // Higher draws first.
    uint16 iPriority;
    Object* pObject;
    // The subset's material, or the renderer's default material.
    GFXMaterial* pMaterial;
    // The mesh instance, particle system instance, trail instance or curve.
    void* pRenderable;
    uint32 iSubsetIndex;
    // From the camera to the centre of the object's bounding sphere.
    float fSquaredDistance;
    float fScreenSize;
    // The distance fade of the object or its nearest fading ancestor.
    float fFadeFactor;
};

// The queues' orders, for qsort (which keeps no order among equal entries).
// Opaque geometry: higher priority first, then nearer first, then by object
// address and subset index; the material-first form groups by material
// address right after the priority.
int RenderInfo_SortFunc(const void* pA, const void* pB);
int RenderInfo_SortFunc_FirstByMaterial(const void* pA, const void* pB);
// Transparent geometry: higher priority first, then farther first, then by
// object address and subset index.
int RenderInfoWithAlpha_SortFunc(const void* pA, const void* pB);
// Particles: higher priority first, then farther first, then by object
// address. Trails: higher priority first, then by object address.
int RenderInfo_SortFunc_Particles(const void* pA, const void* pB);
int RenderInfo_SortFunc_Trails(const void* pA, const void* pB);

} // namespace EngineCore
} // namespace Torvane
