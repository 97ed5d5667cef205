//------------------------------------------------------------------------------
// The landscape of a scene: a grid of square chunks, each with its heights,
// its box and its scene object. Owned by the scene (Scene::CreateTerrain).
//
// What is here is what the scene's physics reads to build the chunks'
// collision geometry: the chunks and the terrain's flags.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainGrid.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Torvane
{
namespace EngineCore
{

class Scene;

class Terrain
{
public:
    enum Flag : uint32
    {
        // The physics builds static collision geometry for the chunks.
        kFlagCollisionGeometry = 0x20,
    };

    Terrain();
    ~Terrain();

    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    uint32 GetFlags() const { return iFlags; }
    void SetFlags(uint32 i) { iFlags = i; }

    // Appends a chunk: flags 0, the box -16..16 on each axis and a new
    // object with a shape and a collider. False, with iIndex 0xFFFFFFFF, when
    // the list cannot grow.
    bool AddChunk(uint32& iIndex);
    void RemoveAllChunks();
    uint32 GetChunkCount() const { return aChunks.GetCount(); }
    // Null past the count.
    TerrainChunk* GetChunkAt(uint32 i) { return i < aChunks.GetCount() ? &aChunks[i] : nullptr; }
    const TerrainChunk* GetChunkAt(uint32 i) const { return i < aChunks.GetCount() ? &aChunks[i] : nullptr; }

    // The height of the ground at (x, z); false, with the height untouched,
    // where the terrain gives none. The chunk tree that answers it is not
    // built yet, so the terrain answers none anywhere.
    bool GetHeight(float fX, float fZ, float& fHeight) const;

private:
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    Array<TerrainChunk, TerrainGrid::kMemoryCategory> aChunks;
    uint32 iFlags;
    Scene* pScene;
};

} // namespace EngineCore
} // namespace Torvane
