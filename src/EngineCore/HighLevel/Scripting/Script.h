//------------------------------------------------------------------------------
// A script: a resource of type 5 holding one script function of an AI model
// as source text ("lua", read in editor mode only) with the byte code
// compiled from it ("lub"). Nothing here runs a script: the text is loaded,
// saved and analysed for the editor-side operations of AI models.
//
// The text has the form of one function definition:
//   function <owner>.<name> ( <parameters> ) <body> end
//
// Index:
//   resource            Create, Release, Load, Reload, Save, LoadByteCode
//   analyses            BuildStrippedText, Find..., Replace...
//   byte code           FindStringsInByteCode, FindTextInByteCode
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class Script : public Resource
{
public:
    // Identifiers read from a text are cut to this many characters.
    static const uint32 kMaxIdentifierLength = 63;
    // Tokens read from byte code are cut to this many characters.
    static const uint32 kMaxByteCodeTokenLength = 510;

    Script() : Resource(kTypeScript) { AddFlags(kFlagCanBeSaved); }
    ~Script() override;

    // A new empty script with one reference; false, with null and a logged
    // error, when memory runs out.
    static bool Create(Script** ppScript);

    void Release() override;
    // The text (editor mode only) and the byte code; a missing file leaves
    // its part as it was. Always true.
    bool Load() override;
    // Empties text and byte code, then loads.
    bool Reload() override;
    // Writes the text, without a resource header; never the byte code.
    bool Save() override;
    // Replaces the byte code by the file's contents; false when it does not
    // open.
    bool LoadByteCode(const String& sPath);

    const String& GetText() const { return sText; }
    void SetText(const String& s) { sText = s; }
    const Buffer& GetByteCode() const { return oByteCode; }

    //--------------------------------------------------------------------------
    // Analyses. Each has a form on the script's text and one on a given text;
    // "found" is the result, the outputs are emptied first.
    //--------------------------------------------------------------------------
    // Comments removed, whitespace reduced to single spaces where two
    // identifier characters meet; with bEmptyStrings every literal becomes
    // empty, with bStripNewlines line feeds count as whitespace.
    String BuildStrippedText(bool bEmptyStrings, bool bStripNewlines) const;
    static String BuildStrippedText(const String& sSource, bool bEmptyStrings, bool bStripNewlines);

    bool FindFunctionName(String& sName) const { return FindFunctionName(sText, sName); }
    static bool FindFunctionName(const String& sSource, String& sName);
    bool FindFunctionMetatable(String& sOwner) const { return FindFunctionMetatable(sText, sOwner); }
    static bool FindFunctionMetatable(const String& sSource, String& sOwner);
    bool FindFunctionParameters(Array<String>& aNames) const { return FindFunctionParameters(sText, aNames); }
    static bool FindFunctionParameters(const String& sSource, Array<String>& aNames);
    bool FindLocalVariables(Array<String>& aNames) const { return FindLocalVariables(sText, aNames); }
    static bool FindLocalVariables(const String& sSource, Array<String>& aNames);
    bool FindFunctionReturns(uint32& iCount) const { return FindFunctionReturns(sText, iCount); }
    static bool FindFunctionReturns(const String& sSource, uint32& iCount);
    bool FindIfBodyIsEmpty(bool& bEmpty) const { return FindIfBodyIsEmpty(sText, bEmpty); }
    static bool FindIfBodyIsEmpty(const String& sSource, bool& bEmpty);

    bool ReplaceFunctionName(const String& sName) { return ReplaceFunctionName(sText, sName); }
    static bool ReplaceFunctionName(String& sSource, const String& sName);
    bool ReplaceFunctionMetatable(const String& sOwner) { return ReplaceFunctionMetatable(sText, sOwner); }
    static bool ReplaceFunctionMetatable(String& sSource, const String& sOwner);

    // Adds every letter-and-digit token that a zero byte ends; the table's
    // entry count afterwards.
    uint32 FindStringsInByteCode(StringHashTable<uint32>& oStrings) const;
    // The offset from iStart of the text's first occurrence within iLength
    // bytes from iStart (to the end for a negative length); -1 when none.
    int32 FindTextInByteCode(const String& sNeedle, uint32 iStart, int32 iLength) const;

private:
    // <work path>[<pack>/]Resources/Scripts/<file>.lua
    String BuildSourcePath() const;

    String sText;
    Buffer oByteCode;
};

} // namespace EngineCore
} // namespace Torvane
