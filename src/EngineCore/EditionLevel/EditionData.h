//------------------------------------------------------------------------------
// Editor-side data of a resource: named, typed entries (numbers, texts and
// arrays of them) kept beside the resource in a file of their own,
// "<name>.edf" under the folder of the resource's type. The resource
// constructor makes one in editor mode only; the player runs in player mode,
// where no resource has any.
//
// File: the magic ("NcP", "NcI" or "NcX" as a string), a version byte (1),
// the entry count, then one section per entry in name order holding the
// name, the type byte and the value.
//
// Numbers are kept in one 32-bit word: a getter of another number type reads
// that word as its own type (the low byte of an int16 -2 read as uint8 is
// 254). A getter of another kind (a number, a text or an array of another
// element type) answers false and leaves its out value as it was.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class File;

class EditionData
{
public:
    static const uint8 kFileVersion = 1;

    enum EntryType : uint8
    {
        kEntryTypeNone = 0,
        kEntryTypeString = 1,
        kEntryTypeUInt8 = 2,
        kEntryTypeUInt16 = 3,
        kEntryTypeUInt32 = 4,
        kEntryTypeInt8 = 5,
        kEntryTypeInt16 = 6,
        kEntryTypeInt32 = 7,
        kEntryTypeFloat32 = 8,
        kEntryTypeArrayOfString = 16,
        kEntryTypeArrayOfUInt8 = 17,
        kEntryTypeArrayOfUInt16 = 18,
        kEntryTypeArrayOfUInt32 = 19,
        kEntryTypeArrayOfInt8 = 20,
        kEntryTypeArrayOfInt16 = 21,
        kEntryTypeArrayOfInt32 = 22,
        kEntryTypeArrayOfFloat32 = 23,
    };

    class Entry
    {
    public:
        Entry() : iType(kEntryTypeNone), iNumber(0), pValue(nullptr) {}
        Entry(const Entry& o);
        Entry& operator=(const Entry& o);
        ~Entry() { ReleaseValue(); }

        uint8 GetType() const { return iType; }
        // Another type releases the old value and clears it; the same type
        // keeps it. False for a type outside the table.
        bool SetType(uint8 iNewType);

        bool SetValueAsString(const String& s);
        bool SetValueAsUInt8(uint8 i) { return SetNumber(kEntryTypeUInt8, i); }
        bool SetValueAsUInt16(uint16 i) { return SetNumber(kEntryTypeUInt16, i); }
        bool SetValueAsUInt32(uint32 i) { return SetNumber(kEntryTypeUInt32, i); }
        bool SetValueAsInt8(int8 i) { return SetNumber(kEntryTypeInt8, (uint8)i); }
        bool SetValueAsInt16(int16 i) { return SetNumber(kEntryTypeInt16, (uint16)i); }
        bool SetValueAsInt32(int32 i) { return SetNumber(kEntryTypeInt32, (uint32)i); }
        bool SetValueAsFloat32(float f);
        bool SetValueAsArrayOfString(const Array<String>& a) { return SetArray(a); }
        bool SetValueAsArrayOfUInt8(const Array<uint8>& a) { return SetArray(a); }
        bool SetValueAsArrayOfUInt16(const Array<uint16>& a) { return SetArray(a); }
        bool SetValueAsArrayOfUInt32(const Array<uint32>& a) { return SetArray(a); }
        bool SetValueAsArrayOfInt8(const Array<int8>& a) { return SetArray(a); }
        bool SetValueAsArrayOfInt16(const Array<int16>& a) { return SetArray(a); }
        bool SetValueAsArrayOfInt32(const Array<int32>& a) { return SetArray(a); }
        bool SetValueAsArrayOfFloat32(const Array<float>& a) { return SetArray(a); }

        bool GetValueAsString(String& s) const;
        bool GetValueAsUInt8(uint8& i) const;
        bool GetValueAsUInt16(uint16& i) const;
        bool GetValueAsUInt32(uint32& i) const;
        bool GetValueAsInt8(int8& i) const;
        bool GetValueAsInt16(int16& i) const;
        bool GetValueAsInt32(int32& i) const;
        bool GetValueAsFloat32(float& f) const;
        bool GetValueAsArrayOfString(Array<String>& a) const { return GetArray(a); }
        bool GetValueAsArrayOfUInt8(Array<uint8>& a) const { return GetArray(a); }
        bool GetValueAsArrayOfUInt16(Array<uint16>& a) const { return GetArray(a); }
        bool GetValueAsArrayOfUInt32(Array<uint32>& a) const { return GetArray(a); }
        bool GetValueAsArrayOfInt8(Array<int8>& a) const { return GetArray(a); }
        bool GetValueAsArrayOfInt16(Array<int16>& a) const { return GetArray(a); }
        bool GetValueAsArrayOfInt32(Array<int32>& a) const { return GetArray(a); }
        bool GetValueAsArrayOfFloat32(Array<float>& a) const { return GetArray(a); }

        // The value in its file form (nothing for type 0).
        void WriteValue(File& oFile) const;

    private:
        friend class EditionData;

        bool IsNumber() const { return iType >= kEntryTypeUInt8 && iType <= kEntryTypeFloat32; }
        bool SetNumber(uint8 iNewType, uint32 iBits);
        template <typename T>
        bool SetArray(const Array<T>& a);
        template <typename T>
        bool GetArray(Array<T>& a) const;
        // The held text or array of the entry's type, made on first use.
        template <typename T>
        T* Value();
        void ReleaseValue();

        uint8 iType;
        // Number types: the value's bits, zero-extended from its width.
        uint32 iNumber;
        // Type 1: a String; types 16 to 23: an Array of the element type.
        void* pValue;
    };

    EditionData();
    virtual ~EditionData();

    bool HasEntries() const { return oEntries.GetCount() != 0; }
    uint32 GetEntryCount() const { return oEntries.GetCount(); }
    const String& GetEntryNameAt(uint32 i) const { return oEntries.GetKeyAt(i); }
    Entry* GetEntry(const String& sName) { return oEntries.Get(sName); }
    const Entry* GetEntry(const String& sName) const { return oEntries.Get(sName); }

    // False when the name exists.
    bool AddEntry(const String& sName);
    void RemoveEntry(const String& sName);
    void RemoveAllEntries();

    bool IsModified() const { return (iFlags & kFlagModified) != 0; }
    void SetModified(bool bModified);
    // 1 "NcP", 2 "NcI", any other "NcX".
    uint8 GetFileKind() const { return iFileKind; }

    bool SetEntryValueAsString(const String& sName, const String& s);
    bool SetEntryValueAsUInt8(const String& sName, uint8 i);
    bool SetEntryValueAsUInt16(const String& sName, uint16 i);
    bool SetEntryValueAsUInt32(const String& sName, uint32 i);
    bool SetEntryValueAsInt8(const String& sName, int8 i);
    bool SetEntryValueAsInt16(const String& sName, int16 i);
    bool SetEntryValueAsInt32(const String& sName, int32 i);
    bool SetEntryValueAsFloat32(const String& sName, float f);
    bool SetEntryValueAsArrayOfString(const String& sName, const Array<String>& a);
    bool SetEntryValueAsArrayOfUInt8(const String& sName, const Array<uint8>& a);
    bool SetEntryValueAsArrayOfUInt16(const String& sName, const Array<uint16>& a);
    bool SetEntryValueAsArrayOfUInt32(const String& sName, const Array<uint32>& a);
    bool SetEntryValueAsArrayOfInt8(const String& sName, const Array<int8>& a);
    bool SetEntryValueAsArrayOfInt16(const String& sName, const Array<int16>& a);
    bool SetEntryValueAsArrayOfInt32(const String& sName, const Array<int32>& a);
    bool SetEntryValueAsArrayOfFloat32(const String& sName, const Array<float>& a);

    bool GetEntryValueAsString(const String& sName, String& s) const;
    bool GetEntryValueAsUInt8(const String& sName, uint8& i) const;
    bool GetEntryValueAsUInt16(const String& sName, uint16& i) const;
    bool GetEntryValueAsUInt32(const String& sName, uint32& i) const;
    bool GetEntryValueAsInt8(const String& sName, int8& i) const;
    bool GetEntryValueAsInt16(const String& sName, int16& i) const;
    bool GetEntryValueAsInt32(const String& sName, int32& i) const;
    bool GetEntryValueAsFloat32(const String& sName, float& f) const;
    bool GetEntryValueAsArrayOfString(const String& sName, Array<String>& a) const;
    bool GetEntryValueAsArrayOfUInt8(const String& sName, Array<uint8>& a) const;
    bool GetEntryValueAsArrayOfUInt16(const String& sName, Array<uint16>& a) const;
    bool GetEntryValueAsArrayOfUInt32(const String& sName, Array<uint32>& a) const;
    bool GetEntryValueAsArrayOfInt8(const String& sName, Array<int8>& a) const;
    bool GetEntryValueAsArrayOfInt16(const String& sName, Array<int16>& a) const;
    bool GetEntryValueAsArrayOfInt32(const String& sName, Array<int32>& a) const;
    bool GetEntryValueAsArrayOfFloat32(const String& sName, Array<float>& a) const;

    bool OpenForSave(const String& sPath, File& oFile, bool bBinary);
    bool OpenForLoad(const String& sPath, File& oFile, bool bBinary);
    bool OpenForSaveAndSaveHeader(const String& sPath, File& oFile, uint8 iVersion);
    bool OpenForLoadAndCheckHeader(const String& sPath, File& oFile, uint8& iVersion);

    // False, with the modified flag kept, when the file cannot be written.
    bool Save(const String& sPath);
    // The entries read before damaged data stay; the load then answers false.
    bool Load(const String& sPath);
    // The same file's bytes, written to a file opened for saving (the caller
    // closes it, and the modified flag stays) or read from one opened for
    // loading, from its cursor on.
    void Save(File& oFile) const;
    bool Load(File& oFile);

private:
    EditionData(const EditionData&) = delete;
    EditionData& operator=(const EditionData&) = delete;

    static const uint32 kFlagModified = 0x01;

    void SaveHeader(File& oFile, uint8 iVersion) const;
    // Reads the magic (setting the file kind) and the version; false for an
    // unknown magic.
    bool CheckHeader(File& oFile, uint8& iVersion);
    // Reads one entry's section; false when its data runs past the end.
    bool LoadEntry(File& oFile);

    template <typename F>
    bool SetWith(const String& sName, F fSet)
    {
        Entry* p = oEntries.Get(sName);
        if (!p || !fSet(*p)) return false;
        SetModified(true);
        return true;
    }
    template <typename F>
    bool GetWith(const String& sName, F fGet) const
    {
        const Entry* p = oEntries.Get(sName);
        return p && fGet(*p);
    }

    uint32 iFlags;
    uint8 iFileKind;
    StringHashTable<Entry> oEntries;
};

} // namespace EngineCore
} // namespace Torvane
