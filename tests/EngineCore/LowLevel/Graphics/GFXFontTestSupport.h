// Font fixtures: a test-side writer of the fnt file in the layout of each
// version, byte by byte, and a kernel test that loads what it wrote.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QelTest
{

using Torvane::EngineCore::GFXFont;

const char* const kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct FontFileRecord
{
    uint8 iVersion = 3;
    uint8 iKind = GFXFont::kFontTypeStatic;
    uint8 iCodePage = 0;
    uint32 iReserved = 0;
    // Kinds 1 and 2.
    std::string sTexture;
    std::vector<uint8> aWidths = std::vector<uint8>(256, 255);
    // Kind 3.
    uint16_t iPreferredSize = 512;
    std::string sData;
    // The data size as written; -1: the data's own.
    int64_t iDataSize = -1;
};

inline void FontPutWord(std::string& s, uint32 v)
{
    for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}

inline std::string FontFileBytes(const FontFileRecord& o)
{
    std::string s("\x03\x00\x00\x00NcX", 7);
    s += (char)o.iVersion;
    FontPutWord(s, (uint32)o.iKind | ((uint32)o.iCodePage << 8));
    FontPutWord(s, o.iReserved);
    if (o.iKind == 1 || o.iKind == 2)
    {
        FontPutWord(s, (uint32)o.sTexture.size());
        s += o.sTexture;
        if (o.iVersion >= 2)
            for (uint8 w : o.aWidths) s += (char)w;
    }
    else if (o.iKind == 3)
    {
        if (o.iVersion >= 3)
        {
            s += (char)(o.iPreferredSize & 0xFF);
            s += (char)(o.iPreferredSize >> 8);
        }
        FontPutWord(s, o.iDataSize < 0 ? (uint32)o.sData.size() : (uint32)o.iDataSize);
        s += o.sData;
    }
    return s;
}

class FontKernelTest : public ResourceKernelTest
{
protected:
    void WriteFont(const char* pName, const std::string& sBytes)
    {
        oTree.Write(std::string("Resources/Fonts/") + pName + ".fnt", sBytes);
    }
    std::string ReadFont(const char* pName) { return oTree.Read(std::string("Resources/Fonts/") + pName + ".fnt"); }
    // A new font loaded from the file of that name; null when it does not
    // load.
    GFXFont* LoadFont(const char* pName)
    {
        GFXFont* p = nullptr;
        if (!GFXFont::Create(GFXFont::kFontTypeStatic, &p)) return nullptr;
        p->SetName(String(pName));
        if (p->Load()) return p;
        p->Release();
        return nullptr;
    }
};

} // namespace QelTest
