// XMLObject::CreateFromString against pugixml and tinyxml2 on the same 5 MB
// document, in one run after a warm-up; prints each parser's MB/s and the
// ratios at the end (goal: at least tinyxml2's speed).
#include "EngineCore/HighLevel/XML/XMLObject.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#ifdef QEL_HAVE_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef QEL_HAVE_TINYXML2
#include <tinyxml2.h>
#endif

using namespace Torvane::EngineCore;

namespace
{
// 5u << 20 is 5,242,880 bytes. It is a lower bound, since the generator below finishes the group
// it is in before it stops.
const size_t kDocumentSize = 5u << 20;

// A document shaped like the engine's own: a prolog, groups of elements
// with a few attributes each, short text values, comments and empty
// elements, indented with tabs and line breaks. Made once, before timing.
const std::string& Document()
{
    // Built on the first call, so that call must come before any timed loop; the warm-up in main
    // makes it. Later calls return the same string, which gives each parser identical bytes.
    static const std::string s = []
    {
        std::string t;
        // The spare 4096 bytes take the last group's overshoot and the closing tag, so the string
        // need not grow while it is filled.
        t.reserve(kDocumentSize + 4096);
        uint32 iSeed = 12345;
        // A linear congruential generator with a fixed seed, wrapping modulo 2^32. The upper 16
        // bits are used because the low bits of such a generator repeat after short periods. From
        // the seed 12345 the first state is 3554416254, whose upper half is 54236, so a first call
        // of Next(12) gives 8.
        auto Next = [&](uint32 n)
        {
            iSeed = iSeed * 1103515245u + 12345u;
            return (iSeed >> 16) % n;
        };
        static const char* const aWords[] = {"alpha", "beacon", "cinder", "delta", "ember", "flux",
                                             "glyph", "harbor", "ion",    "jade",  "kiln",  "lumen"};
        char aLine[512];
        t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated catalogue -->\n<Catalog "
             "version=\"3\">\n";
        // The size is tested only between groups, so no element is ever cut off and the document
        // stays well formed.
        for (uint32 iGroup = 0; t.size() < kDocumentSize; iGroup++)
        {
            snprintf(aLine, sizeof(aLine), "\t<Group id=\"g%u\" name=\"%s %u\" visible=\"%s\">\n", iGroup,
                     aWords[Next(12)], iGroup, Next(2) ? "true" : "false");
            t += aLine;
            if (Next(4) == 0) t += "\t\t<!-- a note about this group -->\n";
            // n is drawn once, in the initializer, and lies between 4 and 15.
            for (uint32 i = 0, n = 4 + Next(12); i < n; i++)
            {
                // Next never returns more than 65535, so x stays within 655.35 and y within
                // 65.535.
                const float x = (float)Next(100000) / 100.0f, y = (float)Next(100000) / 1000.0f;
                // About one item in three is an empty element; the others carry text, so both
                // forms are parsed.
                if (Next(3) == 0)
                    snprintf(aLine, sizeof(aLine),
                             "\t\t<Item id=\"%u.%u\" kind=\"%s\" x=\"%.2f\" y=\"%.3f\"/>\n", iGroup, i,
                             aWords[Next(12)], x, y);
                else
                    snprintf(
                        aLine, sizeof(aLine),
                        "\t\t<Item id=\"%u.%u\" kind=\"%s\" x=\"%.2f\" y=\"%.3f\">%s %s and %s, %u</Item>\n",
                        iGroup, i, aWords[Next(12)], x, y, aWords[Next(12)], aWords[Next(12)],
                        aWords[Next(12)], Next(1000));
                t += aLine;
            }
            t += "\t\t<Settings>\n";
            for (uint32 i = 0, n = 1 + Next(4); i < n; i++)
            {
                snprintf(aLine, sizeof(aLine), "\t\t\t<Option key=\"%s%u\" value=\"%u\"/>\n",
                         aWords[Next(12)], i, Next(10000));
                t += aLine;
            }
            t += "\t\t</Settings>\n\t</Group>\n";
        }
        t += "</Catalog>\n";
        return t;
    }();
    return s;
}

// Call it after the timing loop, when iterations() holds the full count. The library divides the
// total by the measured time to give the bytes_per_second counter that main reads.
void SetBytes(benchmark::State& oState)
{
    oState.SetBytesProcessed((int64_t)oState.iterations() * (int64_t)Document().size());
}

// Two runs per parser: into a new document each time, its tree freed outside
// the timing ("fresh"), and into one reused document, whose previous tree
// each parse frees first ("reuse").
bool ParseOurs(XMLObject& oDoc)
{
    // Only a pointer is passed, so the end is found from the terminating null, while the peers
    // below are given the size. Asking for the root element makes a parse that built no tree count
    // as a failure.
    return oDoc.CreateFromString(Document().c_str()) && oDoc.RootElement();
}

// The parser is a template argument, so each instantiation calls it directly and not through a
// run-time pointer.
template <typename Doc, bool (*Parse)(Doc&)>
void Fresh(benchmark::State& oState)
{
    for (auto _ : oState)
    {
        // Constructing the document is inside the timing; only its deletion is left out.
        Doc* pDoc = new Doc;
        if (!Parse(*pDoc)) oState.SkipWithError("parse failed");
        oState.PauseTiming();
        delete pDoc;
        oState.ResumeTiming();
    }
    SetBytes(oState);
}

// Nothing is paused here, so from the second iteration on the time includes whatever the parser
// does to drop the previous tree.
template <typename Doc, bool (*Parse)(Doc&)>
void Reuse(benchmark::State& oState)
{
    Doc oDoc;
    for (auto _ : oState)
        if (!Parse(oDoc)) oState.SkipWithError("parse failed");
    SetBytes(oState);
}

#ifdef QEL_HAVE_PUGIXML
// load_buffer leaves the source untouched and works on its own copy, so the shared text survives
// for the next run and the copying is part of the time.
bool ParsePugi(pugi::xml_document& oDoc)
{
    return oDoc.load_buffer(Document().data(), Document().size()) && oDoc.first_child();
}
#endif

#ifdef QEL_HAVE_TINYXML2
bool ParseTiny(tinyxml2::XMLDocument& oDoc)
{
    return oDoc.Parse(Document().data(), Document().size()) == tinyxml2::XML_SUCCESS && oDoc.RootElement();
}
#endif

// A ratio above 1 means XMLObject is faster: 300 MB/s against 200 MB/s prints 1.50.
void PrintRatios(const FigureReporter& oReporter)
{
    const std::map<std::string, double>& a = oReporter.Figures();
    printf("\nParsing a %.1f MB document\n", (double)Document().size() / (1024.0 * 1024.0));
    for (const auto& o : a) printf("  %-22s %8.1f MB/s\n", o.first.c_str(), o.second);
    for (const char* pMode : {"Fresh", "Reuse"})
    {
        // These keys must match the names registered in main. A benchmark that was filtered out or
        // whose library was not built has no entry and is passed over.
        const auto ours = a.find(std::string("XMLObject/") + pMode);
        if (ours == a.end()) continue;
        for (const char* pPeer : {"TinyXML2", "PugiXML"})
        {
            const auto peer = a.find(std::string(pPeer) + "/" + pMode);
            if (peer != a.end() && peer->second > 0)
                printf("  %s: XMLObject / %-9s %.2f (speed ratio)\n", pMode, pPeer,
                       ours->second / peer->second);
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Warm-up: the document, the allocator's memory and every parser's code
    // are touched before the first timed run.
    {
        // The block's end frees the warm-up trees before any benchmark runs.
        XMLObject oDoc;
        for (int i = 0; i < 3; i++) ParseOurs(oDoc);
#ifdef QEL_HAVE_PUGIXML
        pugi::xml_document oPugi;
        for (int i = 0; i < 3; i++) ParsePugi(oPugi);
#endif
#ifdef QEL_HAVE_TINYXML2
        tinyxml2::XMLDocument oTiny;
        for (int i = 0; i < 3; i++) ParseTiny(oTiny);
#endif
    }
    benchmark::RegisterBenchmark("XMLObject/Fresh", Fresh<XMLObject, ParseOurs>)
        ->Unit(benchmark::kMillisecond);
#ifdef QEL_HAVE_TINYXML2
    benchmark::RegisterBenchmark("TinyXML2/Fresh", Fresh<tinyxml2::XMLDocument, ParseTiny>)
        ->Unit(benchmark::kMillisecond);
#endif
#ifdef QEL_HAVE_PUGIXML
    benchmark::RegisterBenchmark("PugiXML/Fresh", Fresh<pugi::xml_document, ParsePugi>)
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::RegisterBenchmark("XMLObject/Reuse", Reuse<XMLObject, ParseOurs>)
        ->Unit(benchmark::kMillisecond);
#ifdef QEL_HAVE_TINYXML2
    benchmark::RegisterBenchmark("TinyXML2/Reuse", Reuse<tinyxml2::XMLDocument, ParseTiny>)
        ->Unit(benchmark::kMillisecond);
#endif
#ifdef QEL_HAVE_PUGIXML
    benchmark::RegisterBenchmark("PugiXML/Reuse", Reuse<pugi::xml_document, ParsePugi>)
        ->Unit(benchmark::kMillisecond);
#endif
    // Takes the library's own flags, such as a filter, out of the command line, so it must come
    // before the run.
    benchmark::Initialize(&argc, argv);
    // The figure is the throughput in MB/s.
    FigureReporter oReporter(
        [](const benchmark::BenchmarkReporter::Run& r)
        {
            // The counter exists only where SetBytes was reached; -1.0 stands for a run without
            // it. A value of 524,288,000 bytes per second becomes 500.
            const auto it = r.counters.find("bytes_per_second");
            return it == r.counters.end() ? -1.0 : it->second.value / (1024.0 * 1024.0);
        });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    PrintRatios(oReporter);
    benchmark::Shutdown();
    return 0;
}
