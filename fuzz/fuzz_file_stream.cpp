// Reads arbitrary bytes through the file stream's readers, in binary and in
// text mode: numbers, strings, sections, compressed blocks, vectors.
//
// Input: byte 0 = n, the count of read operations (at most 64), the next n
// bytes name them, then the file's data. The data reaches the File through
// the cache's open callback, so its buffer has exactly the data's size and
// any read past it is seen by AddressSanitizer.
#include "FuzzSupport.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{
void RunOperations(File& oFile, const uint8_t* pOps, uint32 iOps)
{
    const uint32 iSize = oFile.GetSize();
    uint32 iOpenSections = 0;
    for (uint32 i = 0; i < iOps; i++)
    {
        const uint8 iOp = pOps[i];
        switch (iOp % 16)
        {
        case 0:
        {
            uint8 v;
            oFile >> v;
            break;
        }
        case 1:
        {
            int16 v;
            oFile >> v;
            break;
        }
        case 2:
        {
            uint32 v;
            oFile >> v;
            break;
        }
        case 3:
        {
            float v;
            oFile >> v;
            break;
        }
        case 4:
        {
            String s;
            oFile >> s;
            Check(s.GetCharCount() <= iSize);
            break;
        }
        case 5:
        {
            String s;
            oFile.GetSecureString(s, iOp / 16);
            Check(s.GetCharCount() <= iSize);
            break;
        }
        case 6:
            oFile.BeginReadSection();
            iOpenSections++;
            Check(oFile.GetCurrentSectionSize() <= iSize);
            break;
        case 7:
            oFile.EndReadSection();
            if (iOpenSections)
            {
                iOpenSections--;
                Check(oFile.GetCursor() <= iSize);
            }
            break;
        case 8:
        {
            // Destination sizes from 0 to 3,840 bytes, exactly allocated.
            std::vector<uint8> aOut((iOp / 16) * 256);
            oFile.ReadCompressedBuffer(aOut.data(), 1, (uint32)aOut.size());
            break;
        }
        case 9:
        {
            std::vector<uint8> aOut(iOp / 16 + 1);
            const uint32 iBefore = oFile.GetCursor();
            oFile.ReadBuffer(aOut.data(), 1, (uint32)aOut.size());
            Check(oFile.GetCursor() - iBefore <= aOut.size());
            break;
        }
        case 10:
        {
            Vector3 v;
            oFile >> v;
            break;
        }
        case 11:
        {
            Quaternion q;
            oFile >> q;
            break;
        }
        case 12:
        {
            FileUtils::FileTime t;
            oFile >> t;
            break;
        }
        case 13:
        {
            GFXColor c;
            oFile >> c;
            break;
        }
        case 14:
        {
            int32 v;
            oFile >> v;
            break;
        }
        default:
        {
            char c;
            oFile >> c;
            break;
        }
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > 0xFFFFFFFFu) return 0;
    const uint32 iOps = pData[0] % 65;
    if (iSize < 1 + (size_t)iOps) return 0;
    Input oInput = {pData + 1 + iOps, (uint32)(iSize - 1 - iOps)};
    File::SetOpenCacheFileCallback(ServeInput, &oInput);

    for (const bool bBinary : {true, false})
    {
        File oFile;
        // Text mode: separators and the skip flag vary with the data.
        const bool bSkip = (iOps & 1) != 0;
        if (!oFile.OpenForLoad("fuzz/input", bBinary, bBinary ? "" : " ,\n;", bSkip)) continue;
        Check(oFile.GetSize() == oInput.iSize);
        RunOperations(oFile, pData + 1, iOps);
        oFile.Close();
    }
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    return 0;
}
