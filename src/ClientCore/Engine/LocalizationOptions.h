//------------------------------------------------------------------------------
// The client's own texts in the kernel's localization table: the names of the
// languages, the options and about screens, the launcher menu, the console and
// the client's error and information messages, in French (language 1),
// English (2) and the fallback language "Unknown" (3).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{
class Localization;
}

namespace ClientCore
{

using EngineCore::String;
using EngineCore::uint32;

class LocalizationOptions
{
public:
    // One text: the row stores it with Localization::SetTranslationFor.
    struct Row
    {
        uint32 iLanguage;
        const char* pCategory;
        const char* pReference;
        const char* pTranslation;
    };

    // Stores the table the texts go into and the language number.
    static void SetLocalization(EngineCore::Localization* pTable, uint32 iLanguageNumber);
    static EngineCore::Localization* GetLocalization() { return pLocalization; }
    static uint32 GetLanguage() { return iLanguage; }

    // Adds every row: the six language descriptions, then the French, the
    // English and the fallback rows.
    static void BuildLocalization();
    // The rows in the order BuildLocalization adds them.
    static uint32 GetRowCount();
    static const Row& GetRow(uint32 iIndex);

    // The text unchanged: the client's own messages reach the log in English.
    static String GetTranslationFor(const String& sCategory, const String& sText);

private:
    static EngineCore::Localization* pLocalization;
    static uint32 iLanguage;
};

} // namespace ClientCore
} // namespace Torvane
