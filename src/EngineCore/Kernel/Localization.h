//------------------------------------------------------------------------------
// Translated texts by language and category.
//
// Language 0 is the description table (the names of the languages); the
// languages proper count from 1. Texts are keyed by the CRC-32 of their
// category name and of their reference text, so two references with the same
// checksum are one entry. A lookup that finds nothing answers the reference
// text itself: an untranslated text shows its reference.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/HashTable.h"

namespace Torvane
{
namespace EngineCore
{

class Localization
{
public:
    Localization() {}
    ~Localization() {}

    // Reads a string table file (XML) into the tables; an empty path only
    // stores the name. A missing or unreadable file changes no table.
    void Load(const String& sPath);
    void Save() {}
    const String& GetFileName() const { return sFileName; }

    void SetTranslationFor(uint32 iLanguage, const String& sCategory, const String& sReference,
                           const String& sTranslation);
    String GetTranslationFor(uint32 iLanguage, const String& sCategory, const String& sReference) const;
    // In the language FindLanguage chooses.
    String GetTranslationFor(const String& sCategory, const String& sReference) const;

    // Description entries / 2: two descriptions name each language.
    uint32 GetLanguageCount() const { return oDescriptions.GetCount() / 2; }
    uint32 GetLanguageFromLongDescription(const String& sDescription) const;
    uint32 GetLanguageFromShortDescription(const String& sDescription) const;
    // The device's language, among the languages described; 1 with at most
    // one language.
    uint32 FindLanguage() const;

    // Removes the category from every language.
    void ResetCategory(const String& sCategory);
    // Removes every language table; the descriptions stay.
    void ResetAllCategory();

    // Short names of the device language codes; "Unknown" outside the table.
    static const char* GetDeviceLanguageShortName(int32 iCode);

private:
    typedef IntegerHashTable<String> StringTable;
    typedef IntegerHashTable<StringTable> LanguageTable;

    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    static uint32 Key(const String& s) { return Crc32::Compute(s.GetBuffer()); }
    // The CRC-32 of the empty string when the text is missing.
    static uint32 Key(const char* p) { return Crc32::Compute(p ? p : ""); }
    // Turns the two-character sequences backslash-t and backslash-n into a
    // tab and a line feed; true when the text changed.
    static bool Unescape(String& s);
    static void ReplaceOrAdd(StringTable& oTable, uint32 iKey, const String& sValue);
    // Sets a description, appending a language table when the descriptions
    // now name more languages than there are tables.
    void SetDescription(uint32 iKey, const String& sText);
    // The escape rule after a translation was stored under the written
    // reference: that entry reads unescaped, and the unescaped reference
    // finds the same text.
    static void SetEscaped(StringTable& oTable, uint32 iWrittenKey, String sReference, String sTranslation);
    uint32 GetLanguageFromDescription(const char* pFormat, const String& sDescription) const;

    StringTable oDescriptions;
    String sFileName;
    Array<LanguageTable> aLanguages;
};

} // namespace EngineCore
} // namespace Torvane
