// Reads arbitrary bytes as a resource file: the shared header, then a string
// as a type's data would begin.
//
// Input: byte 0 = the highest version the reader knows, then the file. The
// file reaches the resource through the cache's open callback, so its buffer
// has exactly the file's size and any read past it is seen by
// AddressSanitizer. Checks: an accepted header is whole, of a known magic and
// of a version the reader knows, and leaves the cursor on the data; a refused
// one leaves the file closed.
#include "FuzzSupport.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>
#include <cstdlib>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{
// A pixel map as far as its header goes.
class HeaderReader : public Resource
{
public:
    HeaderReader() : Resource(kTypePixelMap) {}
    void Release() override {}
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);

    const uint8 iHighestKnown = pData[0];
    Input oInput = {pData + 1, (uint32)(iSize - 1)};
    File::SetOpenCacheFileCallback(ServeInput, &oInput);

    HeaderReader oResource;
    oResource.SetName(String("fuzz"));
    File oFile;
    uint8 iVersion = 0;
    if (oResource.OpenForLoadAndCheckHeader(oFile, iVersion, iHighestKnown))
    {
        Check(oFile.IsOpen() && oFile.GetSize() == oInput.iSize);
        Check(oInput.iSize >= Resource::kHeaderSize && oFile.GetCursor() == Resource::kHeaderSize);
        Check(iVersion <= iHighestKnown && iVersion == oInput.pData[7]);
        Check(oResource.GetHeaderKind() >= 1 && oResource.GetHeaderKind() <= 3);
        String s;
        oFile >> s;
    }
    else
    {
        Check(!oFile.IsOpen());
    }
    oFile.Close();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    return 0;
}
