//------------------------------------------------------------------------------
// Binary PPM (P6) writer: a text header, then the R, G, B bytes as they are.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtilsHelpers.h"

#include <cstdio>

namespace Torvane
{
namespace EngineCore
{

bool ImageUtils::WritePPM(const char* pPath, uint32 iWidth, uint32 iHeight, uint32, const void* pPixels)
{
    uint64 iPixelBytes;
    if (!pPath || !pPixels || !ImageUtilsHelpers::ImageBytes(iWidth, iHeight, 3, iPixelBytes)) return false;
    char aHeader[64];
    const int iHeaderLength =
        snprintf(aHeader, sizeof(aHeader), "P6\n%d %d\n255\n", (int)iWidth, (int)iHeight);
    if (iHeaderLength <= 0 || iHeaderLength >= (int)sizeof(aHeader)) return false;

    // Written through the file stream so that the old file is replaced in one
    // step, never left half written.
    File oFile;
    if (!oFile.OpenForSave(pPath, true, (uint32)(iPixelBytes + iHeaderLength))) return false;
    oFile.WriteBuffer(aHeader, 1, (uint32)iHeaderLength);
    oFile.WriteBuffer(pPixels, 1, (uint32)iPixelBytes);
    return oFile.Close();
}

} // namespace EngineCore
} // namespace Torvane
