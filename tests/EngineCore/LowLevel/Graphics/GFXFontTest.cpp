// Fonts as resources: the code pages against the C library's iconv, the
// character look-ups and metrics of each kind, fnt files of every version
// written byte by byte, the version-3 round trip through Save, and the
// texture a static font references.
#include "GFXFontTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace QelTest;
using Torvane::EngineCore::Array;
using Torvane::EngineCore::GFXTexture;
using Torvane::EngineCore::ResourceRef;

namespace
{

// The Unicode character iconv gives for one byte of a charset; -1 when
// iconv does not know the charset, 0 when the byte is not part of it.
int64_t IconvCharacter(const char* pCharset, uint8 iByte)
{
    // Naming the byte order keeps iconv from writing a byte order mark, which would take the place
    // of the one character expected.
    iconv_t o = iconv_open("UTF-32LE", pCharset);
    if (o == (iconv_t)-1) return -1;
    char aIn[1] = {(char)iByte};
    unsigned char aOut[8] = {0};
    // iconv advances the pointers and lowers the counts it is given, so it gets copies and the
    // arrays stay reachable.
    char* pIn = aIn;
    char* pOut = reinterpret_cast<char*>(aOut);
    size_t iInLeft = 1, iOutLeft = sizeof(aOut);
    const size_t r = iconv(o, &pIn, &iInLeft, &pOut, &iOutLeft);
    iconv_close(o);
    // A valid byte gives exactly one character of 4 bytes, which leaves 4 of the 8 free. A failed
    // conversion or any other length counts as not part of the charset.
    if (r == (size_t)-1 || iOutLeft != 4) return 0;
    // Puts the bytes together from the lowest up: AC 20 00 00 becomes 0x20AC. The 64-bit type
    // keeps -1 apart from real characters.
    return (int64_t)aOut[0] | ((int64_t)aOut[1] << 8) | ((int64_t)aOut[2] << 16) | ((int64_t)aOut[3] << 24);
}

// The caller owns the returned reference and must release it. The result is null when Create
// fails, so callers assert on it before use.
GFXFont* NewFont(uint8 iKind, uint8 iCodePage = 0)
{
    GFXFont* p = nullptr;
    EXPECT_TRUE(GFXFont::Create(iKind, &p));
    if (p) p->StaticFontSetCodePage(iCodePage);
    return p;
}

// Walks the cells of each page and expects the character iconv gives, or 0 where the font leaves
// the cell empty. Page 6 is the exception, since it fills unused cells with Arabic forms of its
// own.
TEST(GFXFontCodePageTest, TablesEqualIconvWhereverItKnowsTheByte)
{
    struct Page
    {
        uint8 iCodePage;
        const char* pCharset;
        // The controls a font keeps as themselves (else they hold 0).
        bool bKeepsControls;
        // Tells whether cells 0x80 to 0x9F hold their own codes. Page 0 has false here but is
        // still compared with iconv, because Windows-1252 assigns printable characters in that
        // range.
        bool bKeepsC1;
    };
    const Page aPages[] = {
        {0, "CP1252", true, false},      {2, "ISO-8859-2", false, false}, {5, "ISO-8859-5", false, false},
        {6, "ISO-8859-6", false, false}, {7, "ISO-8859-7", false, false}, {9, "ISO-8859-9", false, false},
        {15, "ISO-8859-15", true, true},
    };
    for (const Page& o : aPages)
    {
        SCOPED_TRACE(o.pCharset);
        GFXFont* pFont = NewFont(GFXFont::kFontTypeStatic, o.iCodePage);
        ASSERT_NE(pFont, nullptr);
        // Probing with the letter A rules out -1 for the rest of the loop, so a 0 from iconv can
        // be read as "byte not assigned".
        ASSERT_NE(IconvCharacter(o.pCharset, 0x41), -1) << "iconv lacks the charset";
        EXPECT_EQ(pFont->StaticFontGetCharCodeFromGlyphIndex(0), 0u);
        std::vector<uint32> aPresentationForms;
        for (uint32 c = 1; c < 256; c++)
        {
            SCOPED_TRACE(c);
            const uint32 iTable = pFont->StaticFontGetCharCodeFromGlyphIndex((uint8)c);
            const bool bControl = c < 0x20 || c == 0x7F;
            const bool bC1 = c >= 0x80 && c < 0xA0;
            const int64_t iIconv = IconvCharacter(o.pCharset, (uint8)c);
            // The form must sit in a cell that 8859-6 leaves open or uses for a control: cell 0x7F
            // holds 0xFEFB although iconv gives 0x7F for that byte. A form in place of an assigned
            // letter falls through to the comparison and fails.
            if (o.iCodePage == 6 && iTable >= 0xFE70 && iTable <= 0xFEFF && (iIconv == 0 || bControl || bC1))
            {
                // The gaps of 8859-6 hold the joined Arabic forms instead.
                aPresentationForms.push_back(iTable);
                continue;
            }
            // Controls the page does not keep must be 0. Other cells equal iconv, including 0 for
            // a byte the charset does not assign.
            if ((bControl && !o.bKeepsControls) || (bC1 && !o.bKeepsC1 && o.iCodePage != 0))
                EXPECT_EQ(iTable, 0u);
            else
                EXPECT_EQ((int64_t)iTable, iIconv);
        }
        if (o.iCodePage == 6)
        {
            EXPECT_EQ(aPresentationForms.size(), 79u);
            // Sorting puts equal codes side by side, which adjacent_find needs to detect a form
            // stored twice.
            std::sort(aPresentationForms.begin(), aPresentationForms.end());
            EXPECT_EQ(std::adjacent_find(aPresentationForms.begin(), aPresentationForms.end()),
                      aPresentationForms.end())
                << "each form has one cell";
        }
        // Every character above 255 finds the first cell that holds it.
        for (uint32 c = 255; c > 0; c--)
        {
            const uint32 iCode = pFont->StaticFontGetCharCodeFromGlyphIndex((uint8)c);
            // Codes below 256 are left out because a byte is looked up as its own cell, without
            // the map.
            if (iCode < 256) continue;
            uint32 iFirst = c;
            for (uint32 k = 0; k < c; k++)
                if (pFont->StaticFontGetCharCodeFromGlyphIndex((uint8)k) == iCode) iFirst = k;
            EXPECT_EQ(pFont->GetGlyphIndexFromCharCode(iCode), iFirst);
        }
        pFont->Release();
    }
}

TEST(GFXFontCodePageTest, CharactersFindTheirGlyphInEachKind)
{
    struct Case
    {
        const char* pWhat;
        uint8 iKind;
        uint8 iCodePage;
        uint32 iCode;
        uint16_t iGlyph;
    };
    // The numeric font uses 0 to 9 for digits, 14 for percent, 15 for a letter, 16 for the line
    // feed and 17 for the return; it looks at the low byte, so 0x0137 counts as 0x37, the digit 7.
    // The dynamic font places control codes at 0xFF00 plus the code, which makes the line feed
    // 0xFF0A. The static font answers 0 for a character its page lacks.
    const Case aCases[] = {
        {"alef, code page 6", 1, 6, 0x0627, 0xC7},
        {"lam-alef, code page 6", 1, 6, 0xFEFB, 0x7F},
        {"final lam-alef, code page 6", 1, 6, 0xFEFC, 0x1F},
        {"a byte is its own cell", 1, 6, 0x41, 0x41},
        {"euro, code page 15", 1, 15, 0x20AC, 0xA4},
        {"Z caron, code page 15", 1, 15, 0x017D, 0xB4},
        {"euro, Windows-1252", 1, 0, 0x20AC, 0x80},
        {"a character the page lacks", 1, 0, 0x4E00, 0},
        {"a code page without a table", 1, 3, 0x20AC, 0},
        {"digit 7", 2, 0, '7', 7},
        {"percent", 2, 0, '%', 14},
        {"letter a", 2, 0, 'a', 15},
        {"line feed", 2, 0, '\n', 16},
        {"carriage return", 2, 0, '\r', 17},
        {"only the low byte counts", 2, 0, 0x0137, 7},
        {"dynamic line feed", 3, 0, '\n', 0xFF0A},
        {"dynamic code 0", 3, 0, 0, 0xFF00},
        {"a new dynamic font starts with the Windows-1252 map", 3, 0, 0x20AC, 0x80},
        {"kind 0", 0, 0, 'A', 0},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        GFXFont* p = NewFont(o.iKind, o.iCodePage);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetGlyphIndexFromCharCode(o.iCode), o.iGlyph);
        p->Release();
    }
}

// The look-up map has to follow the page: entries of the old page must vanish and not only be
// joined by new ones.
TEST(GFXFontCodePageTest, AChangedCodePageRebuildsTheMap)
{
    GFXFont* p = NewFont(GFXFont::kFontTypeStatic);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetGlyphIndexFromCharCode(0x20AC), 0x80) << "a new font has the Windows-1252 map";
    p->StaticFontSetCodePage(5);
    // The euro was at 0x80 under Windows-1252; page 5 has no euro, so a leftover entry would show
    // up here.
    EXPECT_EQ(p->GetGlyphIndexFromCharCode(0x20AC), 0);
    EXPECT_EQ(p->GetGlyphIndexFromCharCode(0x0416), 0xB6) << "Cyrillic Zhe";
    // No table exists for page 42, so both directions empty: the map has no entries and the cells
    // read 0.
    p->StaticFontSetCodePage(42);
    EXPECT_EQ(p->GetCharMapCount(), 0u);
    EXPECT_EQ(p->StaticFontGetCharCodeFromGlyphIndex(0xB6), 0u);
    p->Release();
}

TEST(GFXFontMetricsTest, WidthsHeightsAndOffsetsByKind)
{
    GFXFont* pStatic = NewFont(GFXFont::kFontTypeStatic);
    ASSERT_NE(pStatic, nullptr);
    struct Width
    {
        float fIn;
        uint8 iStored;
    };
    // Widths are clamped to 0..1, scaled by 255 and cut to a whole number: 0.5 gives 127.5 and is
    // stored as 127, while 1.7 is stored as 255 and -0.2 as 0.
    for (const Width& o : {Width{1.7f, 255}, Width{-0.2f, 0}, Width{0.5f, 127}, Width{1.0f, 255}})
    {
        pStatic->StaticFontSetGlyphWidth('a', o.fIn);
        EXPECT_EQ(pStatic->StaticFontGetGlyphWidthByte('a'), o.iStored) << o.fIn;
    }
    EXPECT_FLOAT_EQ(pStatic->GetGlyphWidth('b'), 1.0f) << "255 at construction";
    pStatic->StaticFontSetGlyphWidth('c', 0.5f);
    // The factor is 1/255, so 0.5 reads back as about 0.498. Layout results rest on the stored
    // byte, not on the width that was set.
    EXPECT_FLOAT_EQ(pStatic->GetGlyphWidth('c'), 127 * 0.003921569f);
    EXPECT_EQ(pStatic->GetGlyphHeight('c'), 1.0f);
    EXPECT_EQ(pStatic->GetGlyphYOffset('c'), 0.0f);
    EXPECT_EQ(pStatic->GetGlyphWidth(300), 0.0f) << "no cell 300";
    pStatic->Release();

    GFXFont* pDynamic = NewFont(GFXFont::kFontTypeDynamic);
    ASSERT_NE(pDynamic, nullptr);
    // The line feed has metrics even though this font has no face loaded: no width, but a full
    // line of height.
    const uint16_t iLineFeed = pDynamic->GetGlyphIndexFromCharCode('\n');
    EXPECT_EQ(pDynamic->GetGlyphWidth(iLineFeed), 0.0f);
    EXPECT_EQ(pDynamic->GetGlyphHeight(iLineFeed), 1.0f);
    EXPECT_EQ(pDynamic->GetGlyphYOffset(iLineFeed), 0.0f);
    EXPECT_EQ(pDynamic->GetGlyphWidth(0x0102), 0.0f) << "a page that does not exist";
    pDynamic->Release();
}

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
class GFXFontFileTest : public FontKernelTest
{
};

// Writes one file per case, loads it into a font created as static, and compares the fields. A
// version or kind that leaves a field out must keep the font's default for it, which is 255 for
// widths and 512 for the page size.
TEST_F(GFXFontFileTest, EveryVersionAndKindLoads)
{
    std::vector<uint8> aWidths(256);
    // Cell 1 gets 254, which differs from the default 255, so that one byte shows whether the
    // width table was read.
    for (uint32 i = 0; i < 256; i++) aWidths[i] = (uint8)(255 - i);
    struct Case
    {
        const char* pWhat;
        FontFileRecord oRecord;
        bool bLoads;
        uint8 iWidthOfCell1;
        uint16_t iPreferredSize;
        // The font's own warning (the factory adds its own before it).
        std::string sWarning;
        std::vector<std::string> aErrors;
    };
    // Each value differs from what a new font holds, so a field that was skipped can be told from
    // one that was read.
    auto Record = [&](uint8 v, uint8 iKind, std::string sTexture = "Cells") {
        FontFileRecord o;
        o.iVersion = v;
        o.iKind = iKind;
        o.iCodePage = 15;
        o.iReserved = 0xA5A5F00Du;
        o.sTexture = sTexture;
        o.aWidths = aWidths;
        o.sData = "not a font";
        o.iPreferredSize = 1024;
        return o;
    };
    FontFileRecord oTooLong = Record(3, 3);
    // The data "not a font" is 10 bytes long, so 11 is the smallest size that runs past the file.
    oTooLong.iDataSize = 11;
    FontFileRecord oHuge = Record(3, 3);
    // Close to the 32-bit limit: adding this size to a 32-bit file position would wrap around and
    // look small.
    oHuge.iDataSize = 0xFFFFFFF0;
    // Page edges: the largest a file may ask for, and beyond it.
    FontFileRecord oLargestPage = Record(3, 3);
    oLargestPage.iPreferredSize = 2048;
    FontFileRecord oPage4096 = Record(3, 3);
    oPage4096.iPreferredSize = 4096;
    FontFileRecord oPage16384 = Record(3, 3);
    oPage16384.iPreferredSize = 16384;
    // The page size is read before the data size, so the fonts with a bad data size still report
    // 1024, while a refused page size leaves 512. Static and numeric fonts naming a missing
    // texture load with a warning and no texture; the dynamic ones give no warning.
    const Case aCases[] = {
        {"version 1 static keeps its widths", Record(1, 1), true, 255, 512,
         "Invalid Texture 'Cells', discarding it.", {}},
        {"version 2 static reads them", Record(2, 1), true, 254, 512,
         "Invalid Texture 'Cells', discarding it.", {}},
        {"numeric", Record(3, 2), true, 254, 512, "Invalid Texture 'Cells', discarding it.", {}},
        {"no texture name", Record(3, 1, ""), true, 254, 512, "Null Texture name, discarding it.", {}},
        {"version 2 dynamic keeps the page size", Record(2, 3), true, 255, 512, "", {}},
        {"version 3 dynamic reads it", Record(3, 3), true, 255, 1024, "", {}},
        {"kind 0 ends after the reserved word", Record(3, 0), true, 255, 512, "", {}},
        {"data size beyond the file", oTooLong, false, 255, 1024, "",
         {"Font data size 11 is larger than the file (10 bytes left)"}},
        {"a data size of 4 GB", oHuge, false, 255, 1024, "",
         {"Font data size 4294967280 is larger than the file (10 bytes left)"}},
        {"a page edge of 2048", oLargestPage, true, 255, 2048, "", {}},
        {"a page edge of 4096 is refused", oPage4096, false, 255, 512, "", {"Font page size 4096 is larger than 2048"}},
        {"a page edge of 16384 is refused", oPage16384, false, 255, 512, "",
         {"Font page size 16384 is larger than 2048"}},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        WriteFont("Face", FontFileBytes(o.oRecord));
        // Clears the messages of earlier cases, since the log is compared in full for errors and
        // by its last entry for warnings.
        CapturedLines().clear();
        GFXFont* p = nullptr;
        // The font starts as static whatever the file holds; the kind check below shows that Load
        // takes the kind from the file.
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &p));
        p->SetName(String("Face"));
        EXPECT_EQ(p->Load(), o.bLoads) << oLog.Problems();
        const std::vector<std::string> aWarnings = oLog.Texts('W');
        EXPECT_EQ(aWarnings.empty() ? std::string() : aWarnings.back(), o.sWarning);
        EXPECT_EQ(oLog.Texts('E'), o.aErrors);
        // These header fields are checked after failed loads too: they are read before the page
        // and data sizes that make a load fail.
        EXPECT_EQ(p->GetFontType(), o.oRecord.iKind);
        EXPECT_EQ(p->GetCodePage(), 15);
        EXPECT_EQ(p->GetReservedWord(), 0xA5A5F00Du);
        EXPECT_EQ(p->StaticFontGetGlyphWidthByte(1), o.iWidthOfCell1);
        EXPECT_EQ(p->DynamicFontGetPreferredTextureSize(), o.iPreferredSize);
        EXPECT_EQ(p->GetStaticTexture(), nullptr);
        EXPECT_FALSE(p->DynamicFontHasFace()) << "these bytes are no font";
        p->Release();
    }
}

TEST_F(GFXFontFileTest, AHeaderThatIsNotAFontFails)
{
    // The explicit length 8 is needed because the literal contains zero bytes, which would
    // otherwise end the string early.
    WriteFont("Bad", std::string("\x03\x00\x00\x00NcZ\x03", 8) + std::string(8, '\0'));
    EXPECT_EQ(LoadFont("Bad"), nullptr);
    FontFileRecord oNewer;
    // One above the newest version that loads, so the version number alone has to make the load
    // fail.
    oNewer.iVersion = 4;
    WriteFont("Newer", FontFileBytes(oNewer));
    EXPECT_EQ(LoadFont("Newer"), nullptr);
}

// Builds a font with the setters, saves it, and compares the file with the bytes made from the
// record. It then loads the file and saves it again, so a field that Load dropped would change the
// second file.
TEST_F(GFXFontFileTest, SavedFontsLoadBackTheSame)
{
    FontFileRecord oStatic;
    oStatic.iKind = GFXFont::kFontTypeStatic;
    oStatic.iCodePage = 7;
    oStatic.iReserved = 0xDEADBEEFu;
    // The byte that the width 0.5 set below is stored as; the other cells keep the record's
    // default.
    oStatic.aWidths[0x41] = 127;
    FontFileRecord oDynamic;
    oDynamic.iKind = GFXFont::kFontTypeDynamic;
    oDynamic.iReserved = 7;
    oDynamic.iPreferredSize = 256;
    // The length counts 3 control bytes and 21 characters. It must be given because the data
    // starts with a zero byte.
    oDynamic.sData = std::string("\0\1\2 bytes of a font file", 24);
    oTree.MakeFolder("Resources/Fonts");
    for (const FontFileRecord& o : {oStatic, oDynamic})
    {
        SCOPED_TRACE((int)o.iKind);
        GFXFont* p = nullptr;
        ASSERT_TRUE(GFXFont::Create(o.iKind, &p));
        p->SetName(String("Saved"));
        p->StaticFontSetCodePage(o.iCodePage);
        p->SetReservedWord(o.iReserved);
        p->StaticFontSetGlyphWidth(0x41, 0.5f);
        p->DynamicFontSetPreferredTextureSize(o.iPreferredSize);
        // Import works from a file, so the bytes go to disk first. The static record has no data
        // and skips this.
        if (!o.sData.empty())
        {
            oTree.Write("data.bin", o.sData);
            p->DynamicFontImportData(String(oTree.Path("data.bin").c_str()));
        }
        ASSERT_TRUE(p->Save());
        p->Release();
        // Compared before loading, so an error in Save cannot be hidden by a matching error in
        // Load.
        EXPECT_EQ(ReadFont("Saved"), FontFileBytes(o));

        GFXFont* pBack = LoadFont("Saved");
        ASSERT_NE(pBack, nullptr) << oLog.Problems();
        EXPECT_EQ(pBack->GetReservedWord(), o.iReserved);
        EXPECT_EQ(pBack->GetCodePage(), o.iCodePage);
        const Torvane::EngineCore::Buffer& oData = pBack->DynamicFontGetData();
        // Built from pointer and size, since the data holds a zero byte that would end a C string.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(oData.GetData()), oData.GetSize()), o.sData);
        ASSERT_TRUE(pBack->Save());
        EXPECT_EQ(ReadFont("Saved"), FontFileBytes(o));
        pBack->Release();
    }
}

// The caller asks for a font by name without giving its kind, so the numeric kind can only come
// from the file.
TEST_F(GFXFontFileTest, TheFactoryMakesFontsOfTheFilesKind)
{
    FontFileRecord o;
    o.iKind = GFXFont::kFontTypeNumeric;
    o.sTexture = "";
    WriteFont("Digits", FontFileBytes(o));
    Resource* p = Factory()->GetResource(Resource::kTypeFont, String("Digits"));
    ASSERT_NE(p, nullptr) << oLog.Problems();
    EXPECT_EQ(p->GetType(), Resource::kTypeFont);
    // The cast relies on the type check above. The pointer shares p's reference, so the test
    // releases once.
    GFXFont* pFont = static_cast<GFXFont*>(p);
    EXPECT_EQ(pFont->GetFontType(), GFXFont::kFontTypeNumeric);
    EXPECT_EQ(pFont->GetGlyphIndexFromCharCode('9'), 9);
    // Changes the object but not the file, so Reload has to bring the word back from 99 to 0.
    pFont->SetReservedWord(99);
    EXPECT_TRUE(pFont->Reload());
    EXPECT_EQ(pFont->GetReservedWord(), 0u) << "back to the file";
    p->Release();
}

TEST_F(GFXFontFileTest, AStaticFontReportsItsTextureOnce)
{
    GFXFont* pFont = NewFont(GFXFont::kFontTypeStatic);
    GFXTexture* pTexture = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pTexture));
    pTexture->SetName(String("Cells"));
    pFont->StaticFontSetTexture(pTexture);
    // Drops the test's own reference at once. The texture stays alive through the font, so the
    // searches below depend on the reference it took.
    pTexture->Release();
    EXPECT_EQ(pFont->GetStaticTexture(), pTexture) << "the font holds its own reference";

    struct Case
    {
        const char* pWhat;
        Resource::Type eFilter;
        bool bModifiedOnly;
        bool bAdds;
    };
    // A search adds the texture when the filter names its type or any type. With modified
    // resources only, an unchanged texture is left out and the result is false.
    const Case aCases[] = {
        {"textures", Resource::kTypeTexture, false, true},
        {"any type", Resource::kTypeAll, false, true},
        {"meshes", Resource::kTypeMesh, false, false},
        {"modified only, texture unchanged", Resource::kTypeTexture, true, false},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        Array<ResourceRef> aRefs;
        EXPECT_EQ(pFont->SearchReferencedResources(o.eFilter, aRefs, o.bModifiedOnly, false), o.bAdds);
        // Stops on a wrong count, because the checks below read entry 0.
        ASSERT_EQ(aRefs.GetCount(), o.bAdds ? 1u : 0u);
        if (o.bAdds)
        {
            EXPECT_EQ(aRefs[0].eType, Resource::kTypeTexture);
            EXPECT_STREQ(aRefs[0].sName.GetBuffer(), "Cells");
            // Runs with the array that already lists the texture: nothing is added, and the return
            // value says so.
            EXPECT_FALSE(pFont->SearchReferencedResources(o.eFilter, aRefs, false, false)) << "listed already";
            EXPECT_EQ(aRefs.GetCount(), 1u);
        }
    }
    pFont->Release();
}

} // namespace
