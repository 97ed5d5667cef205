// New glyphs of a dynamic font (DejaVu Sans, 32-texel cells on a 512 page):
// the font's generation of 200 characters it does not have yet (FreeType
// load and render, copy into the page's texel cache, metrics, the page's
// creation and its one upload) against FreeType's own FT_Load_Char with
// rendering of the same characters at the same size, in the same run. The
// ratio is printed at the end, and again without the page's cost, taken as
// the time of a font that makes one character (a new page, one glyph, one
// upload). The device runs on a surfaceless EGL context.
//
// Then the line breaks of one word of 200,000 letters in a line a few
// letters wide, a break every few glyphs (median of five, goal: within a
// frame's 100 ms; moving the rest of the list for each break made it
// seconds).
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "FigureReporter.h"
#include "OffscreenBench.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const uint32 kCell = 32;
std::vector<uint32> aCodes;
std::string sText;
GFXFont* pFont = nullptr;
FT_Library pLibrary = nullptr;
FT_Face pFace = nullptr;

// 200 characters with ink: printable ASCII, then Latin-1 and Latin
// Extended-A from U+00A1.
void MakeText()
{
    for (uint32 c = 0x21; aCodes.size() < 200; c++)
    {
        if (c == 0x7F) c = 0xA1;
        aCodes.push_back(c);
        if (c < 0x80)
            sText += (char)c;
        else
        {
            sText += (char)(0xC0 | (c >> 6));
            sText += (char)(0x80 | (c & 0x3F));
        }
    }
}

// Every iteration starts from a font without pages, so that each of the 200
// characters is new.
void BM_FontNewGlyphs(benchmark::State& oState)
{
    for (auto _ : oState)
    {
        pFont->DynamicFontPageDestroyAll();
        if (!pFont->DynamicFontGenerateGlyphs(sText.data(), (uint32)sText.size(), true))
            oState.SkipWithError("generation");
    }
    if (pFont->GetCharMapCount() != aCodes.size()) oState.SkipWithError("not every character was generated");
    oState.SetItemsProcessed((int64_t)oState.iterations() * (int64_t)aCodes.size());
}

// The page's creation and upload around a single new glyph.
void BM_FontNewPage(benchmark::State& oState)
{
    for (auto _ : oState)
    {
        pFont->DynamicFontPageDestroyAll();
        if (!pFont->DynamicFontGenerateGlyphs("A", 1, false)) oState.SkipWithError("generation");
    }
    oState.SetItemsProcessed((int64_t)oState.iterations());
}

void BM_FreeTypeLoadChar(benchmark::State& oState)
{
    for (auto _ : oState)
    {
        FT_Set_Char_Size(pFace, kCell * 64, kCell * 64, 72, 72);
        for (uint32 c : aCodes)
        {
            if (FT_Load_Char(pFace, c, FT_LOAD_RENDER) != 0) oState.SkipWithError("load");
            benchmark::DoNotOptimize(pFace->glyph->bitmap.buffer);
        }
    }
    oState.SetItemsProcessed((int64_t)oState.iterations() * (int64_t)aCodes.size());
}

// The median time of five layouts of one long word, and its line count.
void PrintLongWordBreaks()
{
    const uint32 kLetters = 200000;
    const std::string sWord(kLetters, 'a');
    if (!pFont->DynamicFontGenerateGlyphs(sWord.data(), 1, false)) return;
    const uint32 iCapacity = 2 * kLetters + 1;
    std::vector<uint16> aGlyphs(iCapacity);
    uint32 iCount = 0, iBreaks = 0;
    uint16 iCursor = GFXFont::kNoCursor;
    bool bConverted = true;
    const double fMilliseconds = MedianOfFiveMilliseconds(
        [&]
        {
            bool bTruncated = false;
            iBreaks = pFont->ComputeGlyphListBreaks(aGlyphs.data(), iCapacity, iCount, false, 0.0f, 0.0f,
                                                    1.0f, 3.0f, false, bTruncated, iCursor, nullptr, nullptr);
        },
        [&]
        {
            iCount = 0;
            iCursor = GFXFont::kNoCursor;
            bConverted = pFont->ConvertTextToGlyphList(aGlyphs.data(), iCount, sWord.data(), kLetters,
                                                       iCursor, false) &&
                         bConverted;
        },
        [] {});
    if (!bConverted) return;
    printf("line breaks of a word of %u letters: %u lines in %.2f ms (median of five; goal: within a frame's "
           "100 ms)\n",
           kLetters, iBreaks + 1, fMilliseconds);
}

} // namespace

int main(int argc, char** argv)
{
    MakeText();
    Kernel* pKernel = Kernel::GetInstance();
    GFXDevice* pDevice = QelBench::StartEngine("bench_glyphs");
    if (!pDevice) return 1;
    if (!GFXFont::Create(GFXFont::kFontTypeDynamic, &pFont) || !pFont->DynamicFontImportData(String(kFontPath)) ||
        FT_Init_FreeType(&pLibrary) != 0 || FT_New_Face(pLibrary, kFontPath, 0, &pFace) != 0)
    {
        fprintf(stderr, "bench_glyphs: %s does not open (fonts-dejavu-core)\n", kFontPath);
        return 1;
    }
    // Warm both paths (fresh memory is slow to touch the first time).
    for (int i = 0; i < 3; i++)
    {
        pFont->DynamicFontPageDestroyAll();
        pFont->DynamicFontGenerateGlyphs(sText.data(), (uint32)sText.size(), true);
        for (uint32 c : aCodes) FT_Load_Char(pFace, c, FT_LOAD_RENDER);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_FontNewGlyphs", BM_FontNewGlyphs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_FontNewPage", BM_FontNewPage)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_FreeTypeLoadChar", BM_FreeTypeLoadChar)->Unit(benchmark::kMicrosecond);
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double r = oReporter.Ratio("BM_FontNewGlyphs", "BM_FreeTypeLoadChar");
    if (r > 0)
        printf("new glyphs / FreeType load and render: %.3f (200 characters, 32-texel cells, page creation and "
               "upload included)\n",
               r);
    const double fAll = oReporter.Figure("BM_FontNewGlyphs"), fPage = oReporter.Figure("BM_FontNewPage"),
                 fPeer = oReporter.Figure("BM_FreeTypeLoadChar");
    if (fAll > 0 && fPage > 0 && fPeer > 0)
        printf("per glyph without the page: %.3f (%.2f us against %.2f us)\n",
               ((fAll - fPage) / 199.0) / (fPeer / 200.0), (fAll - fPage) / 199.0, fPeer / 200.0);
    PrintLongWordBreaks();

    pFont->Release();
    FT_Done_Face(pFace);
    FT_Done_FreeType(pLibrary);
    pKernel->Shutdown();
    return 0;
}
