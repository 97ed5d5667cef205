//------------------------------------------------------------------------------
// One attribute of an XML node: a name and a value, both stored as written.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class XMLAttr
{
public:
    XMLAttr() {}
    ~XMLAttr() { Empty(); }

    // Attributes live in the XML record storage: made and freed only here
    // (XMLNode::CreateAttr makes one with a name and a value).
    static XMLAttr* Create();
    static void Destroy(XMLAttr* pAttr);

    bool IsEmpty() const { return sName.IsEmpty() && sValue.IsEmpty(); }
    void Empty()
    {
        sName.Empty();
        sValue.Empty();
    }

    const String& GetName() const { return sName; }
    const String& GetValue() const { return sValue; }
    void SetName(const char* pName) { sName = pName; }
    void SetName(const String& sText) { sName = sText; }
    void SetValue(const char* pValue) { sValue = pValue; }
    void SetValue(const String& sText) { sValue = sText; }

    // 'name="value" ' (or 'name="" '); nothing for an empty attribute.
    String GetXML(const DisplayOptions& oOptions = DisplayOptions()) const;

private:
    friend class XMLParser;

    XMLAttr(const XMLAttr&) = delete;
    XMLAttr& operator=(const XMLAttr&) = delete;

    String sName;
    String sValue;
};

} // namespace EngineCore
} // namespace Torvane
