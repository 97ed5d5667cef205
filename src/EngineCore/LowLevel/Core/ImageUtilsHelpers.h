//------------------------------------------------------------------------------
// What the image codec files share: little- and big-endian field reads, the
// bounded size of an image, and the temporary pixel buffers they allocate.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{
namespace ImageUtilsHelpers
{

// Memory category 23, "Textures".
const uint8 kCategoryTextures = 23;

// The empty-file warning of every file-reading header query.
const char* const kNullSizeWarning = "Null size image file : '%s'";

inline uint16 ReadLE16(const uint8* p)
{
    return (uint16)(p[0] | (p[1] << 8));
}
inline uint32 ReadLE32(const uint8* p)
{
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}
inline uint32 ReadBE32(const uint8* p)
{
    return ((uint32)p[0] << 24) | ((uint32)p[1] << 16) | ((uint32)p[2] << 8) | (uint32)p[3];
}
inline void WriteLE16(uint8* p, uint32 i)
{
    p[0] = (uint8)i;
    p[1] = (uint8)(i >> 8);
}
inline void WriteLE32(uint8* p, uint32 i)
{
    p[0] = (uint8)i;
    p[1] = (uint8)(i >> 8);
    p[2] = (uint8)(i >> 16);
    p[3] = (uint8)(i >> 24);
}

// Width x height x bytes per pixel, false when it is 0 or above the limit.
inline bool ImageBytes(uint64 iWidth, uint64 iHeight, uint64 iBytesPerPixel, uint64& iBytes)
{
    iBytes = 0;
    if (iWidth == 0 || iHeight == 0 || iBytesPerPixel == 0) return false;
    // Each factor is below 2^32, so the first product cannot overflow; the
    // limit is checked before the second one can.
    const uint64 iPixels = iWidth * iHeight;
    if (iPixels > ImageUtils::kMaxImageBytes) return false;
    iBytes = iPixels * iBytesPerPixel;
    return iBytes <= ImageUtils::kMaxImageBytes;
}

inline uint8* AllocPixels(uint64 iBytes)
{
    if (iBytes == 0 || iBytes > ImageUtils::kMaxImageBytes) return nullptr;
    return static_cast<uint8*>(
        Memory::OptimizedMalloc((uint32)iBytes, kCategoryTextures, __FILE__, __LINE__));
}
inline void FreePixels(uint8*& p, uint64 iBytes)
{
    if (!p) return;
    Memory::OptimizedFree(p, (uint32)iBytes);
    p = nullptr;
}

// Loads a whole image file and hands its bytes to fRead(data, size); an empty
// file is warned about and refused.
template <typename F>
bool ReadHeaderFromFile(const char* pPath, F fRead)
{
    File oFile;
    if (!oFile.OpenForLoad(pPath, true)) return false;
    const Buffer& oData = oFile.GetStream();
    bool bOk = false;
    if (oData.GetSize() == 0)
        Log::WarningF(Log::kCategoryLoadSave, kNullSizeWarning, pPath);
    else
        bOk = fRead(oData.GetData(), oData.GetSize());
    oFile.Close();
    return bOk;
}

} // namespace ImageUtilsHelpers
} // namespace EngineCore
} // namespace Torvane
