//------------------------------------------------------------------------------
// The XML document that owners keep.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/XML/XMLObject.h"

#include "EngineCore/HighLevel/XML/XMLPrinter.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <atomic>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Documents are made on loading threads too.
std::atomic<uint32> iNextSerial(1);
} // namespace

XMLObject::XMLObject() : iSerial(iNextSerial.fetch_add(1, std::memory_order_relaxed))
{
}

bool XMLObject::CreateFromString(const char* pText)
{
    if (!pText || !pText[0]) return false;
    Empty();
    // Each parse reports its own first error: one left over from an earlier
    // text would make this document refuse to print.
    ClearError();
    const size_t iLength = strlen(pText);
    SetProgressMax(iLength > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)iLength);
    if (Parse(pText)) return true;
    Empty();
    return false;
}

bool XMLObject::CreateFromFile(const char* pPath)
{
    if (!pPath) return false;
    Empty();
    File oFile;
    if (!oFile.OpenForLoad(pPath)) return false;
    const uint32 iSize = oFile.GetSize();
    if (iSize == 0)
    {
        oFile.Close();
        return false;
    }
    SetProgressMax(iSize);
    String sText;
    sText.AddData(iSize, reinterpret_cast<const char*>(oFile.GetStream().GetData()));
    oFile.Close();
    return CreateFromString(sText.GetBuffer());
}

bool XMLObject::Load(File& oFile)
{
    const uint32 iSize = oFile.GetSize();
    if (iSize == 0)
    {
        Empty();
        return true;
    }
    // The stream's bytes are not zero-terminated: the parser reads a copy.
    String sText;
    sText.AddData(iSize, reinterpret_cast<const char*>(oFile.GetStream().GetData()));
    if (sText.IsEmpty())
    {
        Empty();
        ClearError();
        return false;
    }
    return CreateFromString(sText.GetBuffer());
}

bool XMLObject::DumpToString(String& sOut) const
{
    if (HasError()) return false;
    Buffer oText;
    if (!XMLPrinter::Print(oDocument, DisplayOptions(), oText)) return false;
    XMLTextSink::ToString(oText, sOut);
    return true;
}

bool XMLObject::DumpToBuffer(Buffer& oOut) const
{
    if (HasError()) return false;
    return XMLPrinter::Print(oDocument, DisplayOptions(), oOut);
}

bool XMLObject::Save(File& oFile) const
{
    Buffer oText;
    if (!DumpToBuffer(oText)) return false;
    oFile.WriteBuffer(oText.GetData(), 1, oText.GetSize());
    return true;
}

bool XMLObject::DumpToFile(const char* pPath) const
{
    // The whole text is printed before the file is opened: a document that
    // cannot print leaves the file as it was. Closing writes the file safely
    // and tells whether that worked.
    Buffer oText;
    if (!pPath || !DumpToBuffer(oText)) return false;
    File oFile;
    if (!oFile.OpenForSave(pPath, true, kSaveBufferSize)) return false;
    oFile.WriteBuffer(oText.GetData(), 1, oText.GetSize());
    return oFile.Close();
}

} // namespace EngineCore
} // namespace Torvane
