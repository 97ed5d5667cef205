//------------------------------------------------------------------------------
// The engine's script value: nil, a number, a string, a boolean, a table (an
// array of values), an object held by identifiers (its scene's and its own,
// never its address), a hash table (values keyed by string) or an XML
// document. Strings, tables, hash tables and documents are owned and copied
// deeply; their buffers come from the StringManager and the heap.
//
// 16 bytes on this target: the type, the flags, the auxiliary word, the 32-bit
// first word, then a pointer-sized second word (text, container or object
// identifier).
//
// Tables and hash tables nest to any depth (a script adds a table to a table,
// takes a handle to the copy and goes on): releasing, copying, comparing and
// clearing object references walk the nesting in a loop, never one call per
// level.
//
// Index:
//   type and kinds         SetType, Set/Get...Value
//   objects                SetObjectValue, GetObjectValue, InvalidateObjectReferences
//   copies and comparison  operator=, operator==
//   file form              Save, Load
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/BlockHashTable.h"

namespace Torvane
{
namespace EngineCore
{

class AIVariable;
class File;
class Object;
class String;
class XMLObject;

typedef Array<AIVariable, 0> AIVariableArray;
typedef StringBlockHashTable<AIVariable, 0> AIVariableHashTable;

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

    // Tables nested deeper than this in a file load empty, with a logged
    // error: a crafted file cannot exhaust the stack.
    static constexpr uint32 kMaxLoadDepth = 64;

    AIVariable() : iType(kTypeNil), iFlags(0), iAuxiliary(0), iFirstWord(0), pSecond(nullptr) {}
    AIVariable(const AIVariable& o) : iType(kTypeNil), iFlags(0), iAuxiliary(0), iFirstWord(0), pSecond(nullptr)
    {
        *this = o;
    }
    ~AIVariable() { SetType(kTypeNil); }

    // Copies type, flags, auxiliary word and value; strings, containers and
    // documents are copied deeply, an object as the object it resolves to
    // now. Safe when the source is this value, lies inside it or holds it.
    AIVariable& operator=(const AIVariable& o);

    uint8 GetType() const { return iType; }
    // Nothing when the type is already that; otherwise releases the content,
    // clears the value and gives a table, hash table or document a new empty
    // container (a document with one root element "xml"). Flags and
    // auxiliary word stay.
    void SetType(uint8 iNewType);

    uint8 GetFlags() const { return iFlags; }
    void SetFlags(uint8 i) { iFlags = i; }
    uint16 GetAuxiliary() const { return iAuxiliary; }
    void SetAuxiliary(uint16 i) { iAuxiliary = i; }
    // Player environments keep each variable's status in the auxiliary word:
    // 0 done, 1 not found, 2 loading, 3 saving. Assignment copies it.
    uint16 GetStatus() const { return iAuxiliary; }
    void SetStatus(uint16 i) { iAuxiliary = i; }

    void SetNumberValue(float f);
    float GetNumberValue() const { return iType == kTypeNumber ? fNumber : 0.0f; }
    void SetBooleanValue(bool b);
    bool GetBooleanValue() const { return iType == kTypeBoolean && iBoolean != 0; }
    // A length of 0 or 1 (only the terminator) gives the empty string, which
    // has no buffer. A string of unchanged length keeps its buffer.
    void SetStringValue(const String& s);
    // iLength counts the zero at pChars[iLength - 1].
    void SetStringValue(const char* pChars, uint32 iLength);
    // Never null: "" for the empty string and for other types.
    const char* GetStringValue() const { return iType == kTypeString && iLength ? pText : ""; }
    // Counts the terminator; 0 for the empty string.
    uint32 GetStringLength() const { return iType == kTypeString ? iLength : 0; }

    // Scene 0: a runtime object or none; object 0: no object.
    void SetObjectValue(uint32 iSceneID, uint32 iObjectID);
    // The IDs of the object and its scene; both 0 for null.
    void SetObjectValue(const Object* pObject);
    // Resolved anew on every call through the current game; null for no
    // object, no game, an object not found or one marked for destruction.
    Object* GetObjectValue() const;
    uint32 GetObjectSceneID() const { return iType == kTypeObject ? iSceneID : 0; }
    uint32 GetObjectID() const { return iType == kTypeObject ? iObjectID : 0; }
    // Object values that refer to the object (by its scene, or by its ID
    // alone for a runtime object) hold no object afterwards; tables and hash
    // tables pass it on to their items.
    void InvalidateObjectReferences(const Object* pObject);

    // Deep copies; the source may be this value's own container or lie
    // inside it.
    void SetTableValue(const AIVariableArray& aSource);
    void SetHashTableValue(const AIVariableHashTable& oSource);
    void SetXMLObjectValue(const XMLObject& oSource);
    // The owned container of a table, hash table or document; null for other
    // types (and when memory ran out making it).
    AIVariableArray* GetTableValue() const { return iType == kTypeTable ? pTable : nullptr; }
    AIVariableHashTable* GetHashTableValue() const { return iType == kTypeHashTable ? pHashTable : nullptr; }
    XMLObject* GetXMLObjectValue() const { return iType == kTypeXML ? pXML : nullptr; }

    // False for different types; numbers as floats, strings by content,
    // objects by what they resolve to now, tables and hash tables item by
    // item, documents by their printed text; two nils are equal.
    bool operator==(const AIVariable& o) const;
    bool operator!=(const AIVariable& o) const { return !(*this == o); }

    // The file form: the type byte, then a number, a string, a boolean, a
    // table's items (one section each) or an XML text; nothing more for other
    // types (object references and hash-table contents are not saved). Both
    // always answer true; Load appends to a table it already holds. A table
    // nested kMaxLoadDepth levels deep is written empty, as Load would read
    // it, with one logged warning per value saved.
    bool Save(File& oFile) const;
    bool Load(File& oFile) { return Load(oFile, 0); }

private:
    bool Save(File& oFile, uint32 iDepth, bool& bCut) const;
    bool Load(File& oFile, uint32 iDepth);
    // Copies the source's type, flags and value into this nil value; the
    // source is only read.
    void CopyFrom(const AIVariable& o);
    // The same, but a table or hash table gets a new empty container: its
    // items are left for the caller to copy.
    void CopyOuterFrom(const AIVariable& o);
    // Fills pCopy, a new container of the type, with deep copies of the
    // source's items, one container at a time.
    static void CopyContainer(uint8 iType, const void* pSource, void* pCopy);
    // operator== but for tables and hash tables, which match here when their
    // item counts do.
    bool SameOuter(const AIVariable& o) const;
    // Item by item, and key by key for hash tables, through every nesting.
    static bool SameContainers(uint8 iType, const void* pA, const void* pB);
    // Exchanges everything but flags and auxiliary word.
    void SwapContent(AIVariable& o);
    void ReleaseContent();
    // Frees a container of the type and everything nested in it.
    static void ReleaseContainer(uint8 iType, void* pContainer);
    // The object case of InvalidateObjectReferences.
    void ForgetObject(const Object* pObject);

    uint8 iType;
    uint8 iFlags;
    uint16 iAuxiliary;
    // The first word, as the type selects it.
    union
    {
        uint32 iFirstWord;
        float fNumber;
        uint32 iBoolean;
        uint32 iLength;
        uint32 iSceneID;
    };
    // The second word, pointer-sized.
    union
    {
        void* pSecond;
        char* pText;
        uint32 iObjectID;
        AIVariableArray* pTable;
        AIVariableHashTable* pHashTable;
        XMLObject* pXML;
    };
};

static_assert(sizeof(AIVariable) == 16, "type, flags, auxiliary, first word and a pointer-sized second word");

// Environment variables by name, a player's and the game's initial ones:
// many names set in any order, so kept in blocks.
typedef StringBlockHashTable<AIVariable> EnvironmentVariableTable;

} // namespace EngineCore
} // namespace Torvane
