// A 1 MB audio-analysis document, as the ride's levels are read: parsed with
// xml.createFromString and walked step by step through the element bindings
// (each called through its slot of the engine's native API table, as
// compiled models call them), against the same parse and walk written
// against the C++ document, in the same run. Each walk reads every step's
// name and attribute texts and takes the attributes as numbers the way
// string.toNumber does. Prints both times and their ratio (goal: within
// 1.5x), and the engine's memory counters before and after.
//
// Beside them, xml.toString on the trees that stop it: a chain of 512
// levels, which prints, chains of 513 and 20,000 levels, refused as too deep
// to read back, and 100 values of 6,000 bytes, refused as past a script
// string. Printing stops at the first limit passed, so none of them costs
// more than the limit: the median of each is printed (goal: each under 2 s,
// and the 20,000 levels at most 1.5 times the 513 levels).
//
// For instruction counts, run one side alone under callgrind:
//   valgrind --tool=callgrind build/bin/bench_xml_bindings
//       --benchmark_filter=BM_WalkThroughBindings --benchmark_repetitions=1
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineMemory.h"
#include "HeadlessGame.h"
#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

using namespace Torvane::EngineCore;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

const size_t kDocumentSize = 1u << 20;
const int64_t kWalks = 20;

// Steps and bass hits in time order, then the song record, as the analysis
// files hold them.
const std::string& Document()
{
    static const std::string s = []
    {
        std::string t = "<?xml version=\"1.0\"?>\n<analysis>\n\t<steps>\n";
        uint32 iSeed = 777;
        auto Next = [&](uint32 n)
        {
            iSeed = iSeed * 1103515245u + 12345u;
            return (iSeed >> 16) % n;
        };
        char aLine[256];
        float fTime = 0.0f;
        static const uint32 aModels[] = {5, 6, 10};
        while (t.size() < kDocumentSize - 256)
        {
            fTime += 0.05f + (float)Next(1000) / 2000.0f;
            if (Next(4) == 0)
                snprintf(aLine, sizeof(aLine), "\t\t<BASS t=\"%.3f\"/>\n", fTime);
            else
                snprintf(aLine, sizeof(aLine), "\t\t<STEP t=\"%.3f\" m=\"%u\" r=\"%u\" s=\"%u\"/>\n", fTime,
                         aModels[Next(3)], Next(360), Next(180));
            t += aLine;
        }
        t += "\t</steps>\n\t<song>\n\t\t<record title=\"Night Ride\" artist=\"The Bench\" ref=\"song-1\" "
             "seed=\"123456789012\" tempo=\"128\"/>\n\t</song>\n</analysis>\n";
        return t;
    }();
    return s;
}

// What a walk adds up, so that nothing of it can be left out.
struct Sums
{
    uint32 iSteps = 0, iBass = 0, iTextBytes = 0;
    double fNumbers = 0.0;
    bool operator==(const Sums& o) const
    {
        return iSteps == o.iSteps && iBass == o.iBass && iTextBytes == o.iTextBytes && fNumbers == o.fNumbers;
    }
};

AIStack* pStack = nullptr;

//------------------------------------------------------------------------------
// Through the bindings
//------------------------------------------------------------------------------
QelX::AIVariable Call1(uint32 iSlot, std::initializer_list<QelX::AIVariable> aIn)
{
    QelX::AIVariable oOut;
    QelX::CallNativeAPISlot(iSlot, (int)aIn.size(), aIn.begin(), &oOut);
    return oOut;
}

QelX::AIVariable Number(float f)
{
    return QelX::AIVariable(f);
}

Sums WalkThroughBindings()
{
    Sums o;
    // One outermost call: its handles and its document go at the end.
    pStack->Reset();
    QelX::AIVariable vText;
    vText.SetStringValue(Document().c_str());
    const QelX::AIVariable hDocument = Call1(Slot::xml_newInstance, {});
    Call1(Slot::xml_createFromString, {hDocument, vText});
    const QelX::AIVariable hRoot = Call1(Slot::xml_getRootElement, {hDocument});
    const QelX::AIVariable hSteps = Call1(Slot::xml_getElementChildAt, {hRoot, Number(0)});
    for (QelX::AIVariable e = Call1(Slot::xml_getElementFirstChild, {hSteps}); !e.IsNil();
         e = Call1(Slot::xml_getElementNextSibling, {e}))
    {
        const QelX::AIVariable vName = Call1(Slot::xml_getElementName, {e});
        const bool bStep = strcmp(vName.pString, "STEP") == 0;
        if (!bStep && strcmp(vName.pString, "BASS") != 0) continue;
        (bStep ? o.iSteps : o.iBass)++;
        for (int i = 0, n = bStep ? 4 : 1; i < n; i++)
        {
            const QelX::AIVariable a = Call1(Slot::xml_getElementAttributeAt, {e, Number((float)i)});
            const QelX::AIVariable v = Call1(Slot::xml_getAttributeValue, {a});
            o.iTextBytes += (uint32)strlen(v.pString);
            o.fNumbers += Call1(Slot::string_toNumber, {v}).fNumber;
        }
    }
    pStack->Reset();
    return o;
}

//------------------------------------------------------------------------------
// The same against the C++ document
//------------------------------------------------------------------------------
Sums WalkInCpp()
{
    Sums o;
    XMLObject oDocument;
    oDocument.CreateFromString(Document().c_str());
    const XMLNode* pSteps = oDocument.RootElement()->GetChild(0u);
    for (const XMLNode* e = pSteps->FirstChild(); e; e = e->NextSiblingElement())
    {
        const String& sName = e->GetName();
        const bool bStep = sName == "STEP";
        if (!bStep && sName != "BASS") continue;
        (bStep ? o.iSteps : o.iBass)++;
        for (uint32 i = 0, n = bStep ? 4 : 1; i < n; i++)
        {
            const String& sValue = e->GetAttr(i)->GetValue();
            o.iTextBytes += sValue.GetCharCount();
            float f = 0.0f;
            sValue.IsFloat(&f);
            o.fNumbers += f;
        }
    }
    return o;
}

//------------------------------------------------------------------------------
// xml.toString on trees it refuses or just prints
//------------------------------------------------------------------------------
// The chains hang from the documents' root elements, node by node.
const uint32 aChainLevels[] = {512, 513, 20000};
const int kLargeValues = 100;
const size_t kLargeValueSize = 6000;
std::unique_ptr<XMLObject> aChains[3];
std::unique_ptr<XMLObject> pLargeValues;
std::atomic<int> iWarnings{0};

std::unique_ptr<XMLObject> NewDocument()
{
    std::unique_ptr<XMLObject> p(new XMLObject());
    p->GetDocumentNode().AppendChild("xml", nullptr);
    return p;
}

void MakeRefusedTrees()
{
    for (int i = 0; i < 3; i++)
    {
        aChains[i] = NewDocument();
        XMLNode* p = aChains[i]->RootElement();
        for (uint32 k = 1; k < aChainLevels[i]; k++) p = p->AppendChild("c", nullptr);
    }
    pLargeValues = NewDocument();
    const std::string sValue(kLargeValueSize, 'v');
    for (int i = 0; i < kLargeValues; i++) pLargeValues->RootElement()->AppendChild("c", sValue.c_str());
}

// The bytes xml.toString gives for the root element of the document, in one
// outermost call.
uint32 PrintedBytes(XMLObject& oDocument)
{
    pStack->Reset();
    QelX::AIVariable hRoot;
    hRoot.SetHandleValue(
        pStack->CreateTemporaryHandle(AIStack::kHandleXMLElement, oDocument.RootElement(), false));
    const QelX::AIVariable vText = Call1(Slot::xml_toString, {hRoot});
    pStack->Reset();
    return vText.pString ? (uint32)strlen(vText.pString) : 0;
}

void BM_ToStringChain(benchmark::State& state)
{
    XMLObject& oDocument = *aChains[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(PrintedBytes(oDocument));
    state.SetLabel(std::to_string(aChainLevels[state.range(0)]) + " levels");
}

void BM_ToStringLargeValues(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(PrintedBytes(*pLargeValues));
}

void BM_WalkThroughBindings(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(WalkThroughBindings());
}

void BM_WalkInCpp(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(WalkInCpp());
}

} // namespace

int main(int argc, char** argv)
{
    Game* pGame = QelBench::StartHeadlessGame();
    pStack = pGame->GetAIStack();

    // The printed chain reads as long as it is; the others give nothing,
    // each with its warning.
    MakeRefusedTrees();
    Log::SetWarningCallback([](int32, const char*) { iWarnings++; });
    const uint32 iPrinted = PrintedBytes(*aChains[0]);
    const bool bRefused = PrintedBytes(*aChains[1]) == 0 && PrintedBytes(*aChains[2]) == 0 &&
                          PrintedBytes(*pLargeValues) == 0 && iWarnings.load() == 3;

    // Both walks read the same; warm both before timing.
    const Sums oBindings = WalkThroughBindings(), oCpp = WalkInCpp();
    for (int i = 0; i < 3; i++)
    {
        WalkThroughBindings();
        WalkInCpp();
    }

    const QelBench::EngineMemory oBefore = QelBench::ReadEngineMemory();
    benchmark::RegisterBenchmark("BM_WalkThroughBindings", BM_WalkThroughBindings)
        ->Iterations(kWalks)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_WalkInCpp", BM_WalkInCpp)
        ->Iterations(kWalks)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_ToStringChain", BM_ToStringChain)
        ->DenseRange(0, 2)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_ToStringLargeValues", BM_ToStringLargeValues)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter([](const FigureReporter::Run& r) { return r.GetAdjustedRealTime(); });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const QelBench::EngineMemory oAfter = QelBench::ReadEngineMemory();

    const double fBindings = oReporter.Figure("BM_WalkThroughBindings");
    const double fCpp = oReporter.Figure("BM_WalkInCpp");
    printf("\nDocument: %zu bytes, %u steps and %u bass hits\n", Document().size(), oCpp.iSteps, oCpp.iBass);
    printf("Same steps, texts and numbers through the bindings and in C++: %s\n", oBindings == oCpp ? "yes" : "NO");
    if (fBindings > 0 && fCpp > 0)
        printf("Parse and walk through the bindings against the C++ document (fastest repetition): %.2f ms "
               "against %.2f ms, %.2fx (goal: within 1.5x)\n",
               fBindings, fCpp, fBindings / fCpp);

    printf("\nxml.toString: a chain of 512 levels printed as %u bytes; 513 and 20,000 levels and %d "
           "values of %zu bytes refused, each with its warning: %s\n",
           iPrinted, kLargeValues, kLargeValueSize, bRefused ? "yes" : "NO");
    const double aToString[4] = {
        oReporter.Median("BM_ToStringChain/0"), oReporter.Median("BM_ToStringChain/1"),
        oReporter.Median("BM_ToStringChain/2"), oReporter.Median("BM_ToStringLargeValues")};
    printf("xml.toString (median): 512 levels %.1f us, 513 levels %.1f us, 20,000 levels %.1f us, "
           "large values %.1f us (goal: each under 2 s)\n",
           aToString[0], aToString[1], aToString[2], aToString[3]);
    if (aToString[1] > 0 && aToString[2] > 0)
        printf("20,000 levels against 513 levels: %.2fx (goal: at most 1.5x: the printing stops at the "
               "first level too deep)\n",
               aToString[2] / aToString[1]);
    QelBench::PrintEngineMemory(oBefore, oAfter);

    for (std::unique_ptr<XMLObject>& p : aChains) p.reset();
    pLargeValues.reset();
    Log::SetWarningCallback(nullptr);
    QelBench::ReleaseHeadlessGame(pGame);
    QelBench::StopHeadlessEngine();
    benchmark::Shutdown();
    return 0;
}
