//------------------------------------------------------------------------------
// An XML document: the document node (its children are the prolog nodes, the
// root element and the nodes after it), the parse settings with the first
// error of the last parse, and the parser's cursor. Parsing reports its
// progress through the ProgressData base.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/XML/ParseInfo.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"

namespace Torvane
{
namespace EngineCore
{

class XMLDoc : public ProgressData
{
public:
    // Elements nested deeper than this fail the parse with a logged error.
    static constexpr uint32 kMaxDepth = 512;

    explicit XMLDoc(const char* pName = nullptr);
    ~XMLDoc() override {}

    // Reads the text (zero-terminated) into the document node with the given
    // settings, or the document's own when null. Answers where reading
    // stopped, or null on failure (the cause is logged; the document keeps
    // what it held before).
    const char* Parse(const char* pText, ParseInfo* pInfo = nullptr);

    // The first element child of the document node; null when none.
    XMLNode* RootElement() const;
    void ClearError() { oParseInfo.ClearError(); }
    bool HasError() const { return oParseInfo.bErrorOccurred; }
    void Empty() { oDocument.Close(); }
    // The document node becomes a deep copy of the other's.
    bool Copy(const XMLDoc& o);

    XMLNode& GetDocumentNode() { return oDocument; }
    const XMLNode& GetDocumentNode() const { return oDocument; }
    ParseInfo& GetParseInfo() { return oParseInfo; }
    const ParseInfo& GetParseInfo() const { return oParseInfo; }

protected:
    friend class XMLParser;

    XMLNode oDocument;
    ParseInfo oParseInfo;
    String sScratch;
    const char* pTextStart;
    const char* pCursor;

private:
    XMLDoc(const XMLDoc&) = delete;
    XMLDoc& operator=(const XMLDoc&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
