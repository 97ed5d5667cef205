//------------------------------------------------------------------------------
// Localization: the tables, the escape rule, language choice and the string
// table file.
//------------------------------------------------------------------------------
#include "EngineCore/Kernel/Localization.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Device language codes 0 to 34.
const char* const aShortNames[] = {
    "Unknown", "ALB", "ARA", "BAH", "BUL", "CAT", "CHI", "CZE", "DAN", "DUT", "US",  "FIN",
    "FR",      "GER", "GRE", "HEB", "HUN", "ICE", "ITA", "JAP", "KOR", "NOR", "POL", "POR",
    "RHA",     "ROM", "RUS", "SER", "SLO", "SPA", "SWE", "THA", "TUR", "URD", "CHI",
};
} // namespace

// The code is signed, so both bounds are checked before it serves as an index: 10 gives "US",
// while -1 and 35 give "Unknown". FindLanguage compares these names with the short descriptions,
// so a changed name no longer matches a string table written for the old one.
const char* Localization::GetDeviceLanguageShortName(int32 iCode)
{
    const int32 n = (int32)(sizeof(aShortNames) / sizeof(aShortNames[0]));
    return iCode >= 0 && iCode < n ? aShortNames[iCode] : "Unknown";
}

//------------------------------------------------------------------------------
// Tables
//------------------------------------------------------------------------------
bool Localization::Unescape(String& s)
{
    const char* p = s.GetBuffer();
    // Without a backslash nothing is copied. Otherwise plain runs are copied whole between
    // escapes: for the four characters a\tb it adds "a", then a tab, and the last run "b" after
    // the loop. Any other backslash stays as written, and one at the very end meets the terminator
    // in p[1] and matches nothing.
    if (!strchr(p, '\\')) return false;
    String sOut;
    bool bChanged = false;
    const char* pRun = p;
    while (*p)
    {
        if (p[0] == '\\' && (p[1] == 't' || p[1] == 'n'))
        {
            sOut.AddData((uint32)(p - pRun), pRun);
            sOut += p[1] == 't' ? '\t' : '\n';
            p += 2;
            pRun = p;
            bChanged = true;
        }
        else
        {
            p++;
        }
    }
    if (!bChanged) return false;
    sOut.AddData((uint32)(p - pRun), pRun);
    s = sOut;
    return true;
}

void Localization::ReplaceOrAdd(StringTable& oTable, uint32 iKey, const String& sValue)
{
    if (!oTable.Set(iKey, sValue)) oTable.Add(iKey, sValue);
}

void Localization::SetDescription(uint32 iKey, const String& sText)
{
    if (oDescriptions.Set(iKey, sText)) return;
    if (!oDescriptions.Add(iKey, sText)) return;
    // Reached only for a new entry, so replacing a description adds no table. Starting empty, the
    // first entry gives 1 / 2 = 0 languages, the second gives 1 and appends the first table, and
    // the fourth gives 2 and appends the second.
    if (GetLanguageCount() > aLanguages.GetCount()) aLanguages.AddEmpty(1, true);
}

// Take the reference a\nb and the translation c\td, both with written backslashes. The entry under
// the written key is changed to hold a real tab, and the same text is stored under the key of the
// reference with a real line feed. Both strings are passed by value, so unescaping them leaves the
// caller's own as they were.
void Localization::SetEscaped(StringTable& oTable, uint32 iWrittenKey, String sReference, String sTranslation)
{
    if (!strchr(sReference.GetBuffer(), '\\') && !strchr(sTranslation.GetBuffer(), '\\')) return;
    const String sWritten = sTranslation;
    Unescape(sReference);
    Unescape(sTranslation);
    // The text just stored under the written reference reads unescaped too.
    String* pStored = oTable.Get(iWrittenKey);
    if (pStored && *pStored == sWritten) *pStored = sTranslation;
    const uint32 iKey = Key(sReference);
    // An empty translation only fills a gap; it does not replace a text already stored under the
    // unescaped reference.
    if (!sTranslation.IsEmpty())
        ReplaceOrAdd(oTable, iKey, sTranslation);
    else if (!oTable.Contains(iKey))
        oTable.Add(iKey, sTranslation);
}

void Localization::SetTranslationFor(uint32 iLanguage, const String& sCategory, const String& sReference,
                                     const String& sTranslation)
{
    if (iLanguage == 0)
    {
        SetDescription(Key(sReference), sTranslation);
        return;
    }
    // Languages count from 1 and tables from 0, so language 2 is aLanguages[1]. A language without
    // a table is ignored; none is created here.
    if (iLanguage > aLanguages.GetCount()) return;
    LanguageTable& oLanguage = aLanguages[iLanguage - 1];
    const uint32 iCategory = Key(sCategory);
    if (!oLanguage.Contains(iCategory)) oLanguage.AddEmpty(iCategory);
    StringTable* pStrings = oLanguage.Get(iCategory);
    if (!pStrings) return;
    const uint32 iKey = Key(sReference);
    // An empty text never replaces a translation already there.
    if (!pStrings->Contains(iKey))
        pStrings->Add(iKey, sTranslation);
    else if (!sTranslation.IsEmpty())
        pStrings->Set(iKey, sTranslation);
    SetEscaped(*pStrings, iKey, sReference, sTranslation);
}

// Language 0 reads the descriptions and ignores sCategory. A missing language, category or text
// each leads back to sReference.
String Localization::GetTranslationFor(uint32 iLanguage, const String& sCategory,
                                       const String& sReference) const
{
    if (iLanguage == 0)
    {
        const String* pText = oDescriptions.Get(Key(sReference));
        return pText ? *pText : sReference;
    }
    if (iLanguage > aLanguages.GetCount()) return sReference;
    const StringTable* pStrings = aLanguages[iLanguage - 1].Get(Key(sCategory));
    if (!pStrings) return sReference;
    const String* pText = pStrings->Get(Key(sReference));
    return pText ? *pText : sReference;
}

String Localization::GetTranslationFor(const String& sCategory, const String& sReference) const
{
    const uint32 iLanguage = FindLanguage();
    if (iLanguage == 0) return sReference;
    return GetTranslationFor(iLanguage, sCategory, sReference);
}

void Localization::ResetCategory(const String& sCategory)
{
    const uint32 iCategory = Key(sCategory);
    for (uint32 i = 0; i < aLanguages.GetCount(); i++) aLanguages[i].Remove(iCategory);
}

void Localization::ResetAllCategory()
{
    // GetLanguageCount still counts the descriptions afterwards, but lookups in languages from 1
    // on answer the reference until tables are appended again.
    aLanguages.RemoveAll(true);
}

//------------------------------------------------------------------------------
// Languages
//------------------------------------------------------------------------------
uint32 Localization::GetLanguageFromDescription(const char* pFormat, const String& sDescription) const
{
    // Builds the reference for each language in turn, such as Short_Language_Description_2, and
    // compares its text. A missing description is compared by the reference itself, as a lookup
    // would show it. The first match wins.
    const uint32 n = GetLanguageCount();
    for (uint32 i = 1; i <= n; i++)
    {
        String sReference;
        sReference.Format(pFormat, (int)i);
        const String* pText = oDescriptions.Get(Key(sReference));
        const String& sText = pText ? *pText : sReference;
        if (sText == sDescription) return i;
    }
    // No match falls back to language 1 when there is a table for it, else to 0, which makes the
    // two-argument GetTranslationFor answer the reference.
    return aLanguages.GetCount() > 0 ? 1 : 0;
}

uint32 Localization::GetLanguageFromLongDescription(const String& sDescription) const
{
    return GetLanguageFromDescription("Long_Language_Description_%i", sDescription);
}

uint32 Localization::GetLanguageFromShortDescription(const String& sDescription) const
{
    return GetLanguageFromDescription("Short_Language_Description_%i", sDescription);
}

uint32 Localization::FindLanguage() const
{
    // Three entries are still 3 / 2 = 1 language. Below that there is nothing to choose between,
    // so the device is not asked.
    if (oDescriptions.GetCount() < 3) return 1;
    return GetLanguageFromShortDescription(
        String(GetDeviceLanguageShortName((int32)SystemUtils::GetLanguage())));
}

//------------------------------------------------------------------------------
// String table file
//------------------------------------------------------------------------------
namespace
{
bool IsElement(const XMLNode* pNode, const char* pName)
{
    return pNode && pNode->GetKind() == XMLNode::kKindElement && pNode->GetName() == pName;
}
} // namespace

void Localization::Load(const String& sPath)
{
    // The name is stored before reading, so GetFileName returns it even when the load fails. The
    // tables are not cleared: a second file is laid over the texts of the first.
    sFileName = sPath;
    if (sPath.IsEmpty()) return;
    XMLObject oDocument;
    if (!oDocument.CreateFromFile(sPath.GetBuffer()))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Could not load localization file '%s'", sPath.GetBuffer());
        return;
    }
    const XMLNode* pRoot = oDocument.RootElement();
    if (!pRoot) return;

    uint32 iLanguage = 0;
    for (uint32 i = 0; i < pRoot->GetChildCount(); i++)
    {
        const XMLNode* pNode = pRoot->GetChild(i);
        if (IsElement(pNode, "S"))
        {
            SetDescription(Key(pNode->Attribute("Ref")), pNode->GetValue());
            continue;
        }
        if (!IsElement(pNode, "L")) continue;
        // The n-th language element is language n, whatever the descriptions.
        iLanguage++;
        // The table may exist already, appended by SetDescription or an earlier load, and is then
        // filled further. The second test ends the load if the append failed, since the index
        // below would be out of range.
        if (aLanguages.GetCount() < iLanguage) aLanguages.AddEmpty(1, true);
        if (aLanguages.GetCount() < iLanguage) return;
        LanguageTable& oLanguage = aLanguages[iLanguage - 1];
        for (uint32 j = 0; j < pNode->GetChildCount(); j++)
        {
            const XMLNode* pCategory = pNode->GetChild(j);
            if (!IsElement(pCategory, "C")) continue;
            const uint32 iCategory = Key(pCategory->Attribute("Cat"));
            if (!oLanguage.Contains(iCategory)) oLanguage.AddEmpty(iCategory);
            StringTable* pStrings = oLanguage.Get(iCategory);
            if (!pStrings) continue;
            for (uint32 k = 0; k < pCategory->GetChildCount(); k++)
            {
                const XMLNode* pString = pCategory->GetChild(k);
                if (!IsElement(pString, "S")) continue;
                const String sReference(pString->Attribute("Ref"));
                // An element without text stands for its reference.
                const String& sText = pString->GetValue().IsEmpty() ? sReference : pString->GetValue();
                const uint32 iKey = Key(sReference);
                // The text must be stored under the written key first, because SetEscaped looks
                // that entry up and corrects it.
                ReplaceOrAdd(*pStrings, iKey, sText);
                SetEscaped(*pStrings, iKey, sReference, sText);
            }
        }
    }
}

} // namespace EngineCore
} // namespace Torvane
