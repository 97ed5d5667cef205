// Reads arbitrary bytes as a font file ("fnt").
//
// The reader gets the bytes through the cache's open callback, so the buffer
// holds exactly the input and AddressSanitizer sees any read past it. The
// graphics device draws into a surfaceless EGL context, so that a dynamic
// font's face renders glyphs into real pages. The page edge is the input's:
// the reader bounds it. Fonts of versions that keep the edge they had start
// at 64.
// Checks: a font that loads converts and breaks a text without reading or
// writing past its lists, the break count equals the line feeds of the list;
// every character it has generated names a page that exists; it saves to
// bytes that load back and save to the same bytes again.
#include "FuzzSupport.h"
#include "OffscreenFuzzSupport.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("fnt", {"Resources/Fonts"});
}

GFXFont* Load(const uint8_t* pData, uint32 iSize)
{
    Input oInput = {pData, iSize};
    File::SetOpenCacheFileCallback(ServeInputAsOwnFile, &oInput);
    GFXFont* p = nullptr;
    Check(GFXFont::Create(GFXFont::kFontTypeStatic, &p));
    p->SetName(String("fuzz"));
    p->DynamicFontSetPreferredTextureSize(64);
    const bool bLoaded = p->Load();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    if (bLoaded) return p;
    p->Release();
    return nullptr;
}

const char kText[] = "Ag, the quick brown fox!\n\t\xC3\xA9t\xC3\xA9 \xD8\xA8\xD9\x84\xD8\xA7 3.14\r end";

void Exercise(GFXFont* p, const uint8_t* pData, uint32 iSize)
{
    std::string sText(kText, sizeof(kText) - 1);
    // A few bytes of the input as text too.
    sText.append(reinterpret_cast<const char*>(pData), iSize < 24 ? iSize : 24);
    const uint32 n = (uint32)sText.size();
    p->DynamicFontGenerateGlyphs(sText.data(), n, true);
    p->DynamicFontGenerateGlyphs(sText.data(), n, false);

    for (bool bUTF8 : {true, false})
    {
        std::vector<uint16> aGlyphs(2 * n + 1, 0);
        uint32 iCount = 0;
        uint16 iCursor = 7;
        if (!p->ConvertTextToGlyphList(aGlyphs.data(), iCount, sText.data(), n, iCursor, bUTF8)) continue;
        Check(iCount <= n);
        Check(iCursor <= iCount);
        std::vector<Vector2> aPositions(aGlyphs.size());
        std::vector<float> aWidths(aGlyphs.size());
        bool bTruncated = false;
        const uint32 iBreaks = p->ComputeGlyphListBreaks(aGlyphs.data(), (uint32)aGlyphs.size(), iCount, false,
                                                         0.05f, 0.1f, 0.1f, 0.8f, false, bTruncated, iCursor,
                                                         aPositions.data(), aWidths.data());
        Check(iCount < aGlyphs.size());
        const uint16 iLineFeed = p->GetGlyphIndexFromCharCode(10);
        uint32 iLineFeeds = 0;
        for (uint32 i = 0; i < iCount; i++) iLineFeeds += aGlyphs[i] == iLineFeed;
        Check(iBreaks == iLineFeeds);
        p->ConvertGlyphListToCursive(aGlyphs.data(), 0, iCount);
        p->ConvertGlyphListToRTL(aGlyphs.data(), 0, iCount);
        const float fWidth = p->ComputeGlyphListWidth(aGlyphs.data(), false, 0.0f, 0, iCount);
        Check(fWidth >= 0.0f);
        uint8 aPages[255];
        uint32 iPages = 0;
        p->DynamicFontComputeGlyphListPages(aGlyphs.data(), iCount, aPages, iPages);
        Check(iPages <= 255);
        for (uint32 i = 0; i < iCount; i++)
        {
            p->GetGlyphWidth(aGlyphs[i]);
            p->GetGlyphHeight(aGlyphs[i]);
            p->GetGlyphYOffset(aGlyphs[i]);
        }
    }

    if (p->GetFontType() == GFXFont::kFontTypeDynamic)
    {
        for (uint32 c : {32u, 65u, 103u, 0xE9u, 0x644u})
        {
            const uint16 g = p->GetGlyphIndexFromCharCode(c);
            Check(g == 0 || (uint32)(g >> 8) < p->DynamicFontGetPageCount());
        }
        const uint32 iNextPage = p->DynamicFontGetNextGlyphSlot() >> 8;
        Check(iNextPage == p->DynamicFontGetPageCount() || iNextPage + 1 == p->DynamicFontGetPageCount());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    static const bool bStarted = StartWithOffscreenDevice();
    Check(bStarted);
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));
    const uint8_t* pBytes = pData;

    GFXFont* p = Load(pBytes, (uint32)iSize);
    if (!p) return 0;
    Exercise(p, pBytes, (uint32)iSize);

    Check(p->Save());
    p->Release();
    const std::string sFirst = ReadFile(WorkPath() + "Resources/Fonts/fuzz.fnt");
    GFXFont* pAgain = Load(Data(sFirst), (uint32)sFirst.size());
    Check(pAgain != nullptr);
    Check(pAgain->Save());
    pAgain->Release();
    Check(ReadFile(WorkPath() + "Resources/Fonts/fuzz.fnt") == sFirst);
    return 0;
}
