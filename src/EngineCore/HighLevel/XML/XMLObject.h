//------------------------------------------------------------------------------
// The XML document that owners keep: creation from a text, a file or a file
// stream, and printing to a string, a buffer, a file stream or a file.
//
// Text is stored and printed without entity conversion, so a document the
// engine writes reads back to the same tree. A document that carries a parse
// error refuses to print until ClearError.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/XML/XMLDoc.h"

namespace Torvane
{
namespace EngineCore
{

class Buffer;
class File;

class XMLObject : public XMLDoc
{
public:
    // DumpToFile's initial save buffer.
    static constexpr uint32 kSaveBufferSize = 0x100000;

    XMLObject();
    ~XMLObject() override { Empty(); }

    // A number no other document of this run carries: a name made from it
    // (a download's cache file, say) stays this document's for its whole
    // life, and a later document at the same address never takes it over.
    uint32 GetSerial() const { return iSerial; }

    // A download into the document has been started and not given up (the
    // script package's mark; a copy does not carry it).
    bool IsReceiving() const { return bReceiving; }
    void SetReceiving(bool b) { bReceiving = b; }

    // Each creation starts with the document emptied and the error of an
    // earlier parse cleared; a failed one leaves the document empty.
    bool CreateFromString(const char* pText);
    bool CreateFromFile(const char* pPath);
    // The whole data of the stream; an empty stream empties the document.
    bool Load(File& oFile);

    // False when the document carries a parse error.
    bool DumpToString(String& sOut) const;
    // Appends the text without terminator.
    bool DumpToBuffer(Buffer& oOut) const;
    bool Save(File& oFile) const;
    // The file is replaced only once the whole text is printed.
    bool DumpToFile(const char* pPath) const;

    void Empty() { XMLDoc::Empty(); }
    bool IsEmpty() const { return oDocument.GetChildCount() == 0; }
    XMLDoc* GetDocument() { return this; }

private:
    uint32 iSerial;
    bool bReceiving = false;
};

} // namespace EngineCore
} // namespace Torvane
