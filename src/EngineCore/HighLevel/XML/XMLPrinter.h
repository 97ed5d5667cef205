//------------------------------------------------------------------------------
// Tree to text: the compact, tab-indented form that the parser reads back to
// the same tree. No line break between siblings or after a start tag; an
// element with children closes on a new line at its own depth:
//     <root a="1" >\t<b>x</b>\t<c/>\r\n</root>
// Every attribute text ends with a blank. The walk keeps its own stack, so a
// tree of any depth prints without recursion.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Torvane
{
namespace EngineCore
{

class XMLAttr;
class XMLNode;

// Text appended to a Buffer whose capacity doubles, so that building a long
// text stays linear (a Buffer alone grows to the exact size asked for).
// After a failed append every later one fails too.
class XMLTextSink
{
public:
    // iMaxBytes bounds the buffer's size: an append past it fails.
    explicit XMLTextSink(Buffer& oOut, uint32 iMaxBytes = 0xFFFFFFFFu)
        : oOut(oOut), iMaxBytes(iMaxBytes), bFailed(false), bTooLarge(false)
    {
    }

    bool Add(const char* pBytes, uint32 n);
    bool Add(const char* pText);
    bool Add(char c) { return Add(&c, 1); }
    bool AddTabs(int32 n);
    bool Failed() const { return bFailed; }
    // Failed because the text would pass iMaxBytes.
    bool TooLarge() const { return bTooLarge; }
    // The text as a String (the bytes appended to the buffer so far).
    static void ToString(const Buffer& oText, String& sOut);

private:
    Buffer& oOut;
    const uint32 iMaxBytes;
    bool bFailed;
    bool bTooLarge;
};

class XMLPrinter
{
public:
    enum Result
    {
        kPrinted,
        kNoMemory,
        // The text would pass the byte limit.
        kTooLarge,
        // Elements nest deeper than the depth limit (the printed node's own
        // level counts 1).
        kTooDeep
    };

    // Appends the printed form of the node; false (the buffer as it was)
    // when memory ran short.
    static bool Print(const XMLNode& oNode, const DisplayOptions& oOptions, Buffer& oOut);
    // The same within limits on the text's bytes and the elements' depth:
    // printing stops as soon as one is passed, leaving the buffer as it was,
    // so the work is bounded by the limit, not by the tree.
    static Result Print(const XMLNode& oNode, const DisplayOptions& oOptions, Buffer& oOut, uint32 iMaxBytes,
                        uint32 iMaxDepth);
    static void PrintAttr(const XMLAttr& oAttr, const DisplayOptions& oOptions, XMLTextSink& oSink);
    // A value through the options' entity table when they ask for it.
    static void PrintValue(const String& sValue, const DisplayOptions& oOptions, XMLTextSink& oSink);
};

} // namespace EngineCore
} // namespace Torvane
