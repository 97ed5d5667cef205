//------------------------------------------------------------------------------
// The engine's script value: nil, a number, a string, a boolean or an object
// held by identifiers (its scene's and its own, never its address). Strings
// are owned, their buffers come from the StringManager.
//
// So far the kinds that AI messages carry; tables, hash tables and XML keep
// their type code here but hold no container until the script runtime
// brings them: their file form is read past and written empty.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class String;

class AIVariable
{
public:
    enum Type : uint8
    {
        kTypeNil = 0,
        kTypeNumber = 1,
        kTypeString = 2,
        kTypeBoolean = 3,
        kTypeTable = 4,
        kTypeObject = 5,
        kTypeHashTable = 6,
        kTypeXML = 7,
    };

    AIVariable() : iType(kTypeNil), iFlags(0), iAuxiliary(0), iFirstWord(0), pText(nullptr) {}
    AIVariable(const AIVariable& o) : iType(kTypeNil), iFlags(0), iAuxiliary(0), iFirstWord(0), pText(nullptr)
    {
        *this = o;
    }
    ~AIVariable() { SetType(kTypeNil); }

    // Copies type, flags and value; a string gets its own buffer.
    AIVariable& operator=(const AIVariable& o);

    uint8 GetType() const { return iType; }
    // Nothing when the type is already that; otherwise releases the content
    // and clears the value.
    void SetType(uint8 iNewType);

    void SetNumberValue(float f);
    float GetNumberValue() const { return iType == kTypeNumber ? fNumber : 0.0f; }
    void SetBooleanValue(bool b);
    bool GetBooleanValue() const { return iType == kTypeBoolean && iBoolean != 0; }
    // A length of 0 or 1 (only the terminator) gives the empty string, which
    // has no buffer.
    void SetStringValue(const String& s);
    // iLength counts the zero at pChars[iLength - 1].
    void SetStringValue(const char* pChars, uint32 iLength);
    // Never null: "" for the empty string and for other types.
    const char* GetStringValue() const { return iType == kTypeString && iLength ? pText : ""; }
    // Counts the terminator; 0 for the empty string.
    uint32 GetStringLength() const { return iType == kTypeString ? iLength : 0; }
    // Scene 0: a runtime object or none; object 0: no object.
    void SetObjectValue(uint32 iSceneID, uint32 iObjectID);
    uint32 GetObjectSceneID() const { return iType == kTypeObject ? iSceneID : 0; }
    uint32 GetObjectID() const { return iType == kTypeObject ? iObjectID : 0; }

    // The file form: the type byte, then a number, a string, a boolean, a
    // table's items or an XML text; nothing more for other types (object
    // references are not saved). Both always answer true.
    bool Save(File& oFile) const;
    bool Load(File& oFile);

    // Player environments keep each variable's status beside its value: 0
    // done, 1 not found, 2 loading, 3 saving. Assignment copies it.
    uint16 GetStatus() const { return iAuxiliary; }
    void SetStatus(uint16 i) { iAuxiliary = i; }

private:
    uint8 iType;
    uint8 iFlags;
    uint16 iAuxiliary;
    // The value word that the type selects.
    union
    {
        uint32 iFirstWord;
        float fNumber;
        uint32 iBoolean;
        uint32 iLength;
        uint32 iSceneID;
    };
    union
    {
        char* pText;
        uint32 iObjectID;
    };
};

} // namespace EngineCore
} // namespace Torvane
