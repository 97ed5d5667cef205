//------------------------------------------------------------------------------
// The engine's two-dimensional texture: a resource of type 1 ("Textures/"),
// and the one object through which the engine gets a hardware texture or a
// depth render buffer from the graphics device, from a file, from pixels in
// memory or from nothing (render targets).
//
// The texture brings pixels into a layout the device takes, decompresses DXT
// data where the device cannot take it, builds the mip chain in software and
// accounts the device memory it uses (category 23, "Textures").
//
// Index:
//   formats, usages, options      Format, Usage, kOptionCompress
//   creation                      CreateFromMemory and the Create... helpers
//   device data                   UpdateData, Alloc/FreeDeviceData, Destroy
//   resource                      Load, FinishLoading (GFXTexture.cpp)
//   file loaders                  CreateFromFile... (GFXTextureLoaders.cpp)
//
// The description fields are public: other graphics code (the device's back
// end, render targets, materials) reads the format, the size, the mip count
// and the hardware handle directly. Only the texture writes them.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class GFXDevice;

// What the DDS and DDZ loaders hand to CreateFromDDSHeader.
struct GFXTexture_DDSHeader
{
    enum Kind : uint32
    {
        kKindDXT1 = 1,
        kKindDXT3 = 3,
        kKindDXT5 = 5,
        kKindBGR = 6,
        kKindBGRA = 7,
    };
    uint32 iWidth;
    uint32 iHeight;
    uint32 iKind;
    uint32 iMipCount;
    uint8* pData;
};

class GFXTexture : public Resource
{
public:
    // The image utilities' pixel layout codes: one numbering for textures,
    // pixel maps, image code and render targets.
    typedef ImageUtils::PixelFormat Format;

    enum Usage : uint8
    {
        kUsageStatic = 0,       // pixels given at creation (white when none)
        kUsageDynamic = 1,      // refreshed with UpdateData
        kUsageRenderTarget = 2, // no pixels: attachment of a render-to-texture object
        kUsageRenderBuffer = 3, // a depth render buffer, never sampled
    };

    // Creation option: compress RGB and RGBA data on upload where the device
    // offers it.
    static const uint32 kOptionCompress = 1;
    // Memory category of textures and their buffers.
    static const uint8 kMemoryCategory = 23;

    GFXTexture();
    ~GFXTexture() override;

    // A new empty texture with one reference; false with null when memory
    // runs out.
    static bool CreateEmpty(GFXTexture** ppTexture);

    //--------------------------------------------------------------------------
    // Resource operations
    //--------------------------------------------------------------------------
    void Release() override;
    uint32 ComputeDeviceMemoryUsed() override;
    uint32 ComputeSystemMemoryUsed() override { return Resource::ComputeSystemMemoryUsed(); }
    // Finds "Textures/<name>.<ext>" under the additional path, then the work
    // path, trying every format the device can take.
    bool Load() override;
    bool Reload() override { return Load(); }
    // Textures are never written.
    bool Save() override { return false; }
    // Completes a JPEG decoded in the background: true at once without one,
    // false while it runs.
    bool FinishLoading() override;
    bool UpdateDeviceData() { return false; }

    //--------------------------------------------------------------------------
    // Creation
    //--------------------------------------------------------------------------
    // The one creation path. Data may be null; a mip count of 0 asks for the
    // full chain. On failure the texture is empty.
    bool CreateFromMemory(uint8 eFormat, uint8 eUsage, uint32 iOptions, uint16 iWidth, uint16 iHeight,
                          const void* pData, uint8 iMipCount, GFXColor cColor);
    bool CreateColor32(uint16 iWidth, uint16 iHeight, uint8 eUsage, uint32 iOptions, GFXColor cColor,
                       const void* pData, uint8 eFormat, uint32 iMipCount);
    bool CreateColor24(uint16 iWidth, uint16 iHeight, uint8 eUsage, uint32 iOptions, GFXColor cColor,
                       const void* pData, uint8 eFormat, uint32 iMipCount);
    bool CreateColor16(uint16 iWidth, uint16 iHeight, uint8 eUsage, uint32 iOptions, GFXColor cColor,
                       const void* pData, uint8 eFormat, uint32 iMipCount);
    bool CreateDepth32(uint16 iWidth, uint16 iHeight, uint8 eUsage, uint32 iOptions, GFXColor cColor);
    bool CreateDepth24(uint16 iWidth, uint16 iHeight, uint8 eUsage, uint32 iOptions, GFXColor cColor);
    bool CreateDepth16(uint16 iWidth, uint16 iHeight, uint8 eUsage, uint32 iOptions, GFXColor cColor);

    //--------------------------------------------------------------------------
    // Device data
    //--------------------------------------------------------------------------
    // Levels 1: one rectangle of level 0 (0 width or height: the whole side),
    // data rows a texture width long. Other levels: whole levels from
    // consecutive data, the rectangle all zero.
    bool UpdateData(const void* pData, uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight, uint16 iLevels);
    uint32 GetTexelSize() const { return GetTexelSize(iFormat); }
    static uint32 GetTexelSize(uint32 eFormat);
    // The formats whose texels carry alpha.
    static bool FormatHasAlpha(uint32 eFormat);
    // Bytes of one level of a format (block formats whole blocks); 0 for the
    // formats that have no size here.
    static uint64 ComputeLevelSize(uint32 eFormat, uint32 iWidth, uint32 iHeight);
    // The device-memory figure of a description (level 0 plus a quarter of
    // the previous level for each further one).
    static uint32 ComputeDeviceMemory(uint32 eFormat, uint32 iWidth, uint32 iHeight, uint32 iMipCount);

    // Persistent textures reload from their file; others ask the device again
    // from the description and the system copy.
    bool AllocDeviceData(bool bUpload);
    // Releases the hardware object; the description stays.
    void FreeDeviceData();
    // Back to the empty state, after any decode in flight has been applied.
    void Destroy();

    //--------------------------------------------------------------------------
    // File loaders (GFXTextureLoaders.cpp): each takes a full path and is
    // true when the texture was created.
    //--------------------------------------------------------------------------
    // Chooses the loader by the last three characters of the path.
    bool CreateFromFile(const String& sPath);
    bool CreateFromFileTGA(const String& sPath);
    bool CreateFromFileJPG(const String& sPath);
    bool CreateFromFileDDS(const String& sPath);
    bool CreateFromFileDDZ(const String& sPath);
    bool CreateFromFilePVR(const String& sPath);
    bool CreateFromFileETC(const String& sPath);
    bool CreateFromFileBMP(const String& sPath);
    bool CreateFromFileTPL(const String& sPath);
    // The data holds iDataSize bytes; levels it does not hold whole are
    // dropped, and without level 0 the creation fails.
    bool CreateFromDDSHeader(const GFXTexture_DDSHeader& oHeader, uint32 iDataSize);
    // The memory forms of the loaders: what the file loaders run on the
    // file's bytes (the fuzz targets and benches use them directly).
    bool CreateFromMemoryTGA(const uint8* pBytes, uint32 iSize, const char* pPath);
    bool CreateFromMemoryDDS(const uint8* pBytes, uint32 iSize, const char* pPath, bool bDDZ);
    bool CreateFromMemoryPVR(const uint8* pBytes, uint32 iSize, const char* pPath, bool bETC);
    // Decodes on the calling thread (no worker): true when created.
    bool CreateFromMemoryJPG(const uint8* pBytes, uint32 iSize);

    bool IsPowerOfTwo() const { return bPowerOfTwo; }
    bool HasPendingDecoder() const { return pDecoder != nullptr; }

    //--------------------------------------------------------------------------
    // Description, in the order of the record
    //--------------------------------------------------------------------------
    uint8 iFormat;
    uint8 iMipCount;
    bool bPowerOfTwo;
    uint8 iUsage;
    uint16 iWidth;
    uint16 iHeight;
    uint32 iOptions;
    GFXColor cColor;
    uint32 iHandle;
    uint32 iExtra0;
    // Copy of every uploaded level; kept only where the device can lose its
    // context (never on this platform).
    uint8* pSystemCopy;
    uint32 iExtra1;

private:
    GFXTexture(const GFXTexture&) = delete;
    GFXTexture& operator=(const GFXTexture&) = delete;

    static GFXDevice* Device();
    void ClearDescription();
    // The loader of a three-letter extension on "<path>.<extension>".
    bool LoadByExtension(const String& sPath, const char* pExtension);
    // Starts (or runs) a JPEG decode of bytes the decoder owns.
    bool StartJPGDecoder(ImageUtils::JPGDecompressor* pNewDecoder, bool bThreaded);

    ImageUtils::JPGDecompressor* pDecoder;
    uint32 iSystemCopySize;
};

} // namespace EngineCore
} // namespace Torvane
