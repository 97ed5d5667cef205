//------------------------------------------------------------------------------
// Terrain: the chunk list.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"

namespace Torvane
{
namespace EngineCore
{

Terrain::Terrain() : iFlags(0), pScene(nullptr) {}

Terrain::~Terrain()
{
    pScene = nullptr;
    RemoveAllChunks();
}

bool Terrain::AddChunk(uint32& iIndex)
{
    iIndex = 0xFFFFFFFF;
    const int32 i = aChunks.AddEmpty(1, true);
    if (i < 0) return false;
    TerrainChunk& o = aChunks[(uint32)i];
    o.SetBoundingBox(Box(Vector3(-16.0f, -16.0f, -16.0f), Vector3(16.0f, 16.0f, 16.0f)));
    if (ObjectFactory* pFactory = Object::GetFactory())
        o.SetObject(pFactory->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0));
    iIndex = (uint32)i;
    return true;
}

void Terrain::RemoveAllChunks()
{
    while (!aChunks.IsEmpty()) aChunks.RemoveLast();
    aChunks.RemoveAll();
}

bool Terrain::GetHeight(float, float, float&) const
{
    return false;
}

} // namespace EngineCore
} // namespace Torvane
