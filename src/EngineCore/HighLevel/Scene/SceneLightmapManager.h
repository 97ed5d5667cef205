//------------------------------------------------------------------------------
// The lightmaps of a scene's shape objects: one precomputed lighting image per
// object, keyed by the object's identifier. Each entry has its pixel format
// and size, a copy of its pixels (editor mode only) and a texture made within
// the device's and the game's size limit, which the object's mesh instance
// draws with. The light-map coordinates live in the mesh instance.
//
// The lightmap section of the scene file (little-endian; version 2 written):
//   version                       uint8
//   entry count                   uint32
//   per entry, in key order:
//     object identifier           uint32
//     format                      uint8
//     width, height               uint16 each
//     data size                   uint32  width x height x bytes per pixel
//                                         with a pixel copy, else 0
//     data (size not 0)           version 1: the raw bytes; above 1: a
//                                 compressed block (uint32 length, zlib)
// An entry whose data size does not match its size and format, or whose
// block does not inflate to exactly its data size, is skipped with a warning.
//
// Index:
//   entries                 AddLightmap, RemoveLightmap, GetLightmap, ...
//   upkeep                  RemoveUnusedLightmaps, ResizeLightmaps, Clear
//   TGA files               ImportLightmapFromFile, ExportLightmapToFile
//   section                 Load, Save
//   size limit              ComputeTextureSizeLimit, RoundToNearestPowerOfTwo
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXMeshInstance;
class GFXTexture;
class Object;
class Scene;

class SceneLightmapManager
{
public:
    enum LightmapFormat : uint8
    {
        kFormatRGB24 = 0,  // 3 bytes per pixel
        kFormatR5G6B5 = 1, // 2 bytes per pixel
        // Any other value: 1 byte per pixel, kept and saved but given no
        // texture and not exported.
    };

    struct Lightmap
    {
        uint8 eFormat;
        uint16 iWidth;
        uint16 iHeight;
        // The entry's own copy of its pixels (editor mode only), else null.
        uint8* pPixels;
        // One reference held, or null.
        GFXTexture* pTexture;
    };

    static const uint8 kSectionVersion = 2;
    // The game option that caps the texture size.
    static const uint32 kOptionMaxLightmapSize = 33;

    SceneLightmapManager() : pScene(nullptr) {}
    ~SceneLightmapManager() { Clear(); }

    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    //--------------------------------------------------------------------------
    // Entries
    //--------------------------------------------------------------------------
    // Replaces any entry of the identifier. False, leaving no entry, when the
    // scene has no such object or it cannot show a lightmap (no shape, no
    // mesh instance or no mesh). The texture is made from the pixels (R5G6B5
    // decoded, resampled down to the size limit) and handed to the mesh
    // instance; a texture that cannot be made leaves the entry without one.
    bool AddLightmap(uint32 iObjectID, uint8 eFormat, uint16 iWidth, uint16 iHeight, const void* pPixels);
    // Frees the entry's pixels and releases its texture; the mesh instance
    // keeps what it was given. False when there is no entry.
    bool RemoveLightmap(uint32 iObjectID);
    // Null when the object has no lightmap.
    const Lightmap* GetLightmap(uint32 iObjectID) const { return oLightmaps.Get(iObjectID); }
    uint32 GetLightmapCount() const { return oLightmaps.GetCount(); }
    // In identifier order.
    uint32 GetLightmapIDAt(uint32 i) const { return oLightmaps.GetKeyAt(i); }
    const Lightmap& GetLightmapAt(uint32 i) const { return oLightmaps.GetAt(i); }

    //--------------------------------------------------------------------------
    // Upkeep
    //--------------------------------------------------------------------------
    // Removes the entries of objects that are gone, cannot show a lightmap
    // or whose mesh instance has no light-map coordinates on any subset.
    void RemoveUnusedLightmaps();
    // Halves (or more) every 24-bit entry with pixels and a texture that
    // exceeds the size, pixels and texture alike. True.
    bool ResizeLightmaps(uint32 iMaxSize);
    void Clear();

    //--------------------------------------------------------------------------
    // TGA files (24- or 32-bit in, run-length 24-bit out)
    //--------------------------------------------------------------------------
    bool ImportLightmapFromFile(uint32 iObjectID, const char* pPath);
    // False without an entry, without pixels or for a format other than 0
    // and 1.
    bool ExportLightmapToFile(uint32 iObjectID, const char* pPath) const;

    //--------------------------------------------------------------------------
    // The lightmap section (content only: the scene frames it). Save first
    // removes the unused entries. Both true.
    //--------------------------------------------------------------------------
    bool Load(File& oFile);
    bool Save(File& oFile);

    //--------------------------------------------------------------------------
    // Size limit
    //--------------------------------------------------------------------------
    static uint32 GetBytesPerPixel(uint8 eFormat);
    // The nearest power of two; halfway goes down, 0 gives 2.
    static uint64 RoundToNearestPowerOfTwo(uint32 i);
    // The largest texture side a lightmap gets: the device's maximum, or the
    // game's option rounded to a power of two when the device allows it.
    static uint32 ComputeTextureSizeLimit(uint32 iDeviceMaximum, bool bHasGame, uint32 iOption);

    // The object's mesh instance when it is a shape whose instance has a
    // mesh (an object that can show a lightmap), else null.
    static GFXMeshInstance* GetLightmappedInstance(const Object* pObject);

private:
    SceneLightmapManager(const SceneLightmapManager&) = delete;
    SceneLightmapManager& operator=(const SceneLightmapManager&) = delete;

    GFXMeshInstance* GetLightmappedInstance(uint32 iObjectID) const;
    // The size limit of the running kernel.
    static uint32 GetTextureSizeLimit();
    // A new temporary texture resource, one reference the caller's; null
    // when it cannot be had.
    static GFXTexture* NewTexture();

    Scene* pScene;
    IntegerHashTable<Lightmap> oLightmaps;
};

} // namespace EngineCore
} // namespace Torvane
