/*
 * Holds a table of named, typed values and moves it to and from binary files. An entry keeps a
 * number as raw bits in iNumber, and a string or array as an object behind pValue whose real class
 * follows from iType, so type and object have to change together. Saving writes a header, a count
 * and one section per entry. Loading checks the header and then reads each entry through a
 * SectionReader, which tests every length against the bytes left before using it. The file kind
 * found in a header is kept and written again by the next save.
 */
#include "EngineCore/EditionLevel/EditionData.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>
#include <type_traits>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const uint32 kSaveBufferSize = 1024 * 1024;
const uint8 kFileKindNcP = 1;
const uint8 kFileKindNcI = 2;
const uint8 kFileKindNcX = 3;

// The entry type of an array of T.
template <typename T>
constexpr uint8 ArrayEntryType()
{
    using std::is_same;
    // Float is the fallback, so a new element type needs a line of its own here, or its arrays
    // would be tagged as Float32.
    return is_same<T, String>::value   ? EditionData::kEntryTypeArrayOfString
           : is_same<T, uint8>::value  ? EditionData::kEntryTypeArrayOfUInt8
           : is_same<T, uint16>::value ? EditionData::kEntryTypeArrayOfUInt16
           : is_same<T, uint32>::value ? EditionData::kEntryTypeArrayOfUInt32
           : is_same<T, int8>::value   ? EditionData::kEntryTypeArrayOfInt8
           : is_same<T, int16>::value  ? EditionData::kEntryTypeArrayOfInt16
           : is_same<T, int32>::value  ? EditionData::kEntryTypeArrayOfInt32
                                       : EditionData::kEntryTypeArrayOfFloat32;
}

// Calls f with a null pointer of the value kind an entry type holds (a
// String, or an Array of the element type); false for types holding none.
template <typename F>
bool WithValueKind(uint8 iType, F f)
{
    // The null pointer carries nothing but a type: the generic lambdas passed as f deduce their
    // class from it and never read through it. Numbers have no object, so for them f is not
    // called.
    switch (iType)
    {
    case EditionData::kEntryTypeString:
        f((String*)nullptr);
        return true;
    case EditionData::kEntryTypeArrayOfString:
        f((Array<String>*)nullptr);
        return true;
    case EditionData::kEntryTypeArrayOfUInt8:
        f((Array<uint8>*)nullptr);
        return true;
    case EditionData::kEntryTypeArrayOfUInt16:
        f((Array<uint16>*)nullptr);
        return true;
    case EditionData::kEntryTypeArrayOfUInt32:
        f((Array<uint32>*)nullptr);
        return true;
    case EditionData::kEntryTypeArrayOfInt8:
        f((Array<int8>*)nullptr);
        return true;
    case EditionData::kEntryTypeArrayOfInt16:
        f((Array<int16>*)nullptr);
        return true;
    case EditionData::kEntryTypeArrayOfInt32:
        f((Array<int32>*)nullptr);
        return true;
    case EditionData::kEntryTypeArrayOfFloat32:
        f((Array<float>*)nullptr);
        return true;
    default:
        return false;
    }
}

bool IsKnownType(uint8 iType)
{
    // Valid types form two ranges. SetType refuses a value outside both and leaves the entry as it
    // was.
    return iType <= EditionData::kEntryTypeFloat32 ||
           (iType >= EditionData::kEntryTypeArrayOfString && iType <= EditionData::kEntryTypeArrayOfFloat32);
}

// Bytes of one number of a number type, or of one element of an array type.
uint32 NumberWidth(uint8 iType)
{
    switch (iType)
    {
    case EditionData::kEntryTypeUInt8:
    case EditionData::kEntryTypeInt8:
    case EditionData::kEntryTypeArrayOfUInt8:
    case EditionData::kEntryTypeArrayOfInt8:
        return 1;
    case EditionData::kEntryTypeUInt16:
    case EditionData::kEntryTypeInt16:
    case EditionData::kEntryTypeArrayOfUInt16:
    case EditionData::kEntryTypeArrayOfInt16:
        return 2;
    default:
        return 4;
    }
}

void WriteNumber(File& oFile, uint32 iBits, uint32 iWidth)
{
    // The casts keep the low bytes, so an Int8 of -1 goes out as the single byte 0xFF whatever the
    // upper bits hold.
    if (iWidth == 1)
        oFile << (uint8)iBits;
    else if (iWidth == 2)
        oFile << (uint16)iBits;
    else
        oFile << iBits;
}

void WriteElement(File& oFile, const String& s)
{
    oFile << s;
}
template <typename T>
void WriteElement(File& oFile, const T& v)
{
    oFile << v;
}

// Reads inside one entry's section and never past its end: a value that
// does not fit ends the entry.
class SectionReader
{
public:
    // iEnd is a position in the file, not a length, so it stays valid while the cursor moves.
    SectionReader(File& oFile, uint32 iEnd) : oFile(oFile), iEnd(iEnd) {}

    // A cursor at or past the end gives 0, where a plain subtraction could wrap to a huge unsigned
    // count and let every check pass.
    uint32 Left() const { return oFile.GetCursor() < iEnd ? iEnd - oFile.GetCursor() : 0; }

    // Narrow values are zero-extended into iBits. The caller gives them their sign back by casting
    // to the signed type of the same width.
    bool ReadNumber(uint32 iWidth, uint32& iBits)
    {
        if (Left() < iWidth) return false;
        if (iWidth == 1)
        {
            uint8 i;
            oFile >> i;
            iBits = i;
        }
        else if (iWidth == 2)
        {
            uint16 i;
            oFile >> i;
            iBits = i;
        }
        else
        {
            oFile >> iBits;
        }
        return true;
    }

    bool ReadString(String& s)
    {
        if (Left() < 4) return false;
        uint32 iLength;
        // The length is only peeked at, leaving the cursor in place, because GetSecureString reads
        // it again along with the text. With 10 bytes left, a length of up to 6 is accepted.
        // memcpy is used since the position need not be aligned.
        memcpy(&iLength, oFile.GetStream().GetData() + oFile.GetCursor(), 4);
        if (iLength > Left() - 4) return false;
        oFile.GetSecureString(s, File::kNoStringLimit);
        return true;
    }

    bool ReadElement(String& s) { return ReadString(s); }
    template <typename T>
    bool ReadElement(T& v)
    {
        uint32 iBits;
        if (!ReadNumber(sizeof(T), iBits)) return false;
        // Four-byte values are copied bit for bit, so that 0x3F800000 becomes the float 1.0 and
        // not 1065353216.0.
        if (sizeof(T) == 4)
            memcpy(&v, &iBits, 4);
        else
            v = (T)iBits;
        return true;
    }

    // An array's count, bounded by what its smallest elements would take.
    bool ReadCount(uint32 iMinElementBytes, uint32& iCount)
    {
        // Left is evaluated after the count has been read, so it covers the elements alone. The
        // product is taken in 64 bits: 0x40000000 elements of 4 bytes would come to 0 in 32 bits
        // and pass.
        return ReadNumber(4, iCount) && (uint64)iCount * iMinElementBytes <= Left();
    }

private:
    File& oFile;
    const uint32 iEnd;
};

template <typename T>
bool ReadArray(SectionReader& oReader, EditionData::Entry& oEntry, bool (EditionData::Entry::*pSet)(const Array<T>&))
{
    uint32 iCount;
    // A string takes at least the 4 bytes of its length field, even when empty. Checking the count
    // before Reserve keeps a damaged count from asking for more elements than the section could
    // hold.
    if (!oReader.ReadCount(std::is_same<T, String>::value ? 4 : (uint32)sizeof(T), iCount)) return false;
    Array<T> a;
    if (!a.Reserve(iCount)) return false;
    for (uint32 i = 0; i < iCount; i++)
    {
        T v = T();
        if (!oReader.ReadElement(v)) return false;
        a.Add(v);
    }
    // The entry is set only once every element has been read, so a failure above leaves it without
    // a partial array.
    return (oEntry.*pSet)(a);
}

// The value of an entry just added, in the form of its type.
bool ReadValue(SectionReader& oReader, EditionData::Entry& oEntry, uint8 iType)
{
    typedef EditionData::Entry E;
    uint32 iBits = 0;
    // The setters also set the entry's type, so a type whose case calls none leaves the entry with
    // the type it was added with.
    switch (iType)
    {
    case EditionData::kEntryTypeString:
    {
        String s;
        return oReader.ReadString(s) && oEntry.SetValueAsString(s);
    }
    case EditionData::kEntryTypeUInt8:
    case EditionData::kEntryTypeUInt16:
    case EditionData::kEntryTypeUInt32:
    case EditionData::kEntryTypeInt8:
    case EditionData::kEntryTypeInt16:
    case EditionData::kEntryTypeInt32:
    case EditionData::kEntryTypeFloat32:
        if (!oReader.ReadNumber(NumberWidth(iType), iBits)) return false;
        switch (iType)
        {
        case EditionData::kEntryTypeUInt8:
            return oEntry.SetValueAsUInt8((uint8)iBits);
        case EditionData::kEntryTypeUInt16:
            return oEntry.SetValueAsUInt16((uint16)iBits);
        case EditionData::kEntryTypeUInt32:
            return oEntry.SetValueAsUInt32(iBits);
        case EditionData::kEntryTypeInt8:
            return oEntry.SetValueAsInt8((int8)(uint8)iBits);
        case EditionData::kEntryTypeInt16:
            return oEntry.SetValueAsInt16((int16)(uint16)iBits);
        case EditionData::kEntryTypeInt32:
            return oEntry.SetValueAsInt32((int32)iBits);
        default:
        {
            float f;
            // The file holds the float's bits, as WriteValue took them from iNumber, so they are
            // copied and not converted.
            memcpy(&f, &iBits, 4);
            return oEntry.SetValueAsFloat32(f);
        }
        }
    case EditionData::kEntryTypeArrayOfString:
        return ReadArray<String>(oReader, oEntry, &E::SetValueAsArrayOfString);
    case EditionData::kEntryTypeArrayOfUInt8:
        return ReadArray<uint8>(oReader, oEntry, &E::SetValueAsArrayOfUInt8);
    case EditionData::kEntryTypeArrayOfUInt16:
        return ReadArray<uint16>(oReader, oEntry, &E::SetValueAsArrayOfUInt16);
    case EditionData::kEntryTypeArrayOfUInt32:
        return ReadArray<uint32>(oReader, oEntry, &E::SetValueAsArrayOfUInt32);
    case EditionData::kEntryTypeArrayOfInt8:
        return ReadArray<int8>(oReader, oEntry, &E::SetValueAsArrayOfInt8);
    case EditionData::kEntryTypeArrayOfInt16:
        return ReadArray<int16>(oReader, oEntry, &E::SetValueAsArrayOfInt16);
    case EditionData::kEntryTypeArrayOfInt32:
        return ReadArray<int32>(oReader, oEntry, &E::SetValueAsArrayOfInt32);
    case EditionData::kEntryTypeArrayOfFloat32:
        return ReadArray<float>(oReader, oEntry, &E::SetValueAsArrayOfFloat32);
    default:
        // Type 0 and types outside the table hold nothing.
        return true;
    }
}
} // namespace

//------------------------------------------------------------------------------
// Entries
//------------------------------------------------------------------------------
EditionData::Entry::Entry(const Entry& o) : iType(kEntryTypeNone), iNumber(0), pValue(nullptr)
{
    *this = o;
}

EditionData::Entry& EditionData::Entry::operator=(const Entry& o)
{
    if (this == &o) return *this;
    // Has to run before iType is overwritten: the old object is freed as the class that the old
    // type names.
    ReleaseValue();
    iType = o.iType;
    iNumber = o.iNumber;
    // A source with no object is an empty string or array, and the copy then has none either, just
    // the type.
    if (o.pValue)
    {
        WithValueKind(iType,
                      [&](auto* pKind)
                      {
                          typedef typename std::remove_pointer<decltype(pKind)>::type T;
                          // Value allocates a separate object for this entry, so the two never
                          // share one. If there is no memory, pValue stays null and the copy reads
                          // as empty.
                          if (T* p = Value<T>()) *p = *static_cast<const T*>(o.pValue);
                      });
    }
    return *this;
}

template <typename T>
T* EditionData::Entry::Value()
{
    // The object is made on first use and reused while the type stays the same. The cast below is
    // unchecked, so T must be the class that iType names; the setters make sure of it by calling
    // SetType first.
    if (!pValue)
    {
        T* p = nullptr;
        if (!QEL_ALLOC(p, true, 0)) return nullptr;
        pValue = p;
    }
    return static_cast<T*>(pValue);
}

void EditionData::Entry::ReleaseValue()
{
    if (pValue)
    {
        // pValue is untyped, so the class is recovered from iType and the object is freed through
        // a pointer of its real type.
        WithValueKind(iType,
                      [&](auto* pKind)
                      {
                          typedef typename std::remove_pointer<decltype(pKind)>::type T;
                          T* p = static_cast<T*>(pValue);
                          Memory::Free(p);
                      });
    }
    pValue = nullptr;
    // The type is left alone here; SetType and the assignment operator replace it after the
    // release.
    iNumber = 0;
}

bool EditionData::Entry::SetType(uint8 iNewType)
{
    if (!IsKnownType(iNewType)) return false;
    // Setting the type an entry already has keeps its value, while a change of type discards both
    // object and number.
    if (iNewType == iType) return true;
    ReleaseValue();
    iType = iNewType;
    return true;
}

bool EditionData::Entry::SetNumber(uint8 iNewType, uint32 iBits)
{
    // SetType comes first because a change of type resets iNumber to 0, which would wipe bits
    // stored before it.
    SetType(iNewType);
    iNumber = iBits;
    return true;
}

bool EditionData::Entry::SetValueAsFloat32(float f)
{
    uint32 iBits;
    // Floats share iNumber with the integers as a bit pattern, 1.0 being 0x3F800000, and
    // GetValueAsFloat32 copies the bits back.
    memcpy(&iBits, &f, 4);
    return SetNumber(kEntryTypeFloat32, iBits);
}

bool EditionData::Entry::SetValueAsString(const String& s)
{
    SetType(kEntryTypeString);
    String* p = Value<String>();
    // Without memory the entry has already become a string, and reads as an empty one.
    if (!p) return false;
    *p = s;
    return true;
}

template <typename T>
bool EditionData::Entry::SetArray(const Array<T>& a)
{
    // The tag is derived from T, so the object that Value makes next matches what ReleaseValue and
    // WriteValue will take it for.
    SetType(ArrayEntryType<T>());
    Array<T>* p = Value<Array<T>>();
    if (!p) return false;
    p->Copy(a);
    // Copy's outcome is judged by the count: fewer elements than in the source means that the copy
    // did not complete.
    return p->GetCount() == a.GetCount();
}

bool EditionData::Entry::GetValueAsString(String& s) const
{
    // On a mismatch the caller's string is left untouched. A string entry with no object yet is
    // still a success and gives an empty string.
    if (iType != kEntryTypeString) return false;
    if (pValue)
        s = *static_cast<const String*>(pValue);
    else
        s.Empty();
    return true;
}

template <typename T>
bool EditionData::Entry::GetArray(Array<T>& a) const
{
    // Element types must match exactly; an array of UInt8 is not handed out as one of Int8 or
    // UInt16.
    if (iType != ArrayEntryType<T>()) return false;
    if (pValue)
        a.Copy(*static_cast<const Array<T>*>(pValue));
    else
        a.RemoveAll();
    return true;
}

bool EditionData::Entry::GetValueAsUInt8(uint8& i) const
{
    // The test is for a number of whatever type, and the low bits are taken without a range check:
    // a stored 300 comes out as 44.
    if (!IsNumber()) return false;
    i = (uint8)iNumber;
    return true;
}

bool EditionData::Entry::GetValueAsUInt16(uint16& i) const
{
    if (!IsNumber()) return false;
    i = (uint16)iNumber;
    return true;
}

bool EditionData::Entry::GetValueAsUInt32(uint32& i) const
{
    if (!IsNumber()) return false;
    i = iNumber;
    return true;
}

bool EditionData::Entry::GetValueAsInt8(int8& i) const
{
    if (!IsNumber()) return false;
    // Going through uint8 first picks the low byte, which is then read as signed: 0xFF gives -1.
    i = (int8)(uint8)iNumber;
    return true;
}

bool EditionData::Entry::GetValueAsInt16(int16& i) const
{
    if (!IsNumber()) return false;
    i = (int16)(uint16)iNumber;
    return true;
}

bool EditionData::Entry::GetValueAsInt32(int32& i) const
{
    if (!IsNumber()) return false;
    i = (int32)iNumber;
    return true;
}

bool EditionData::Entry::GetValueAsFloat32(float& f) const
{
    if (!IsNumber()) return false;
    memcpy(&f, &iNumber, 4);
    return true;
}

void EditionData::Entry::WriteValue(File& oFile) const
{
    // What is written for each type has to match what ReadValue takes back: the bare bytes of a
    // number, a string with its length, or a count and then the elements. An entry of type 0
    // writes nothing.
    if (IsNumber())
    {
        WriteNumber(oFile, iNumber, NumberWidth(iType));
        return;
    }
    if (iType == kEntryTypeString)
    {
        // A string entry without an object is written as an empty string, so that the reader still
        // finds a length field.
        oFile << (pValue ? *static_cast<const String*>(pValue) : String());
        return;
    }
    WithValueKind(iType,
                  [&](auto* pKind)
                  {
                      typedef typename std::remove_pointer<decltype(pKind)>::type A;
                      // The lambda is also instantiated for String, though that case has returned
                      // above; if constexpr keeps the array code out of that instance.
                      if constexpr (!std::is_same<A, String>::value)
                      {
                          const A* p = static_cast<const A*>(pValue);
                          // A missing array is written as a count of 0. The count is a uint32, the
                          // 4 bytes that ReadCount expects.
                          const uint32 n = p ? p->GetCount() : 0;
                          oFile << n;
                          for (uint32 i = 0; i < n; i++) WriteElement(oFile, (*p)[i]);
                      }
                  });
}

//------------------------------------------------------------------------------
// The table
//------------------------------------------------------------------------------
EditionData::EditionData() : iFlags(0), iFileKind(kFileKindNcX)
{
    // The kernel supplies the kind for a table that was not loaded, so its instance must exist
    // before the first table is made. CheckHeader replaces the kind when a file is read.
    iFileKind = (uint8)Kernel::GetInstance()->GetDefaultResourceFileKind();
}

EditionData::~EditionData()
{
    oEntries.RemoveAll();
}

bool EditionData::AddEntry(const String& sName)
{
    // A name already present is refused and its entry stays unchanged, which LoadEntry relies on
    // for repeated names.
    if (oEntries.Contains(sName)) return false;
    if (!oEntries.AddEmpty(sName)) return false;
    SetModified(true);
    return true;
}

void EditionData::RemoveEntry(const String& sName)
{
    oEntries.Remove(sName);
    SetModified(true);
}

void EditionData::RemoveAllEntries()
{
    // Clearing an empty table changes nothing, so it does not mark it as modified.
    if (!oEntries.GetCount()) return;
    oEntries.RemoveAll();
    SetModified(true);
}

void EditionData::SetModified(bool bModified)
{
    // One bit is set or cleared, leaving other bits in iFlags as they are.
    if (bModified)
        iFlags |= kFlagModified;
    else
        iFlags &= ~kFlagModified;
}

// Makes the setter and getter of one number kind. Both pass a lambda that calls the Entry method
// with the same Kind suffix, so Kind must be spelled exactly as in those method names.
#define QEL_EDITION_ACCESSORS(Kind, Type)                                                                      \
    bool EditionData::SetEntryValueAs##Kind(const String& sName, Type v)                                       \
    {                                                                                                          \
        return SetWith(sName, [&](Entry& e) { return e.SetValueAs##Kind(v); });                                \
    }                                                                                                          \
    bool EditionData::GetEntryValueAs##Kind(const String& sName, Type& v) const                               \
    {                                                                                                          \
        return GetWith(sName, [&](const Entry& e) { return e.GetValueAs##Kind(v); });                          \
    }
// The same pair for arrays, which are passed by reference so that the call itself copies no
// elements.
#define QEL_EDITION_ARRAY_ACCESSORS(Kind, Element)                                                             \
    bool EditionData::SetEntryValueAs##Kind(const String& sName, const Array<Element>& a)                      \
    {                                                                                                          \
        return SetWith(sName, [&](Entry& e) { return e.SetValueAs##Kind(a); });                                \
    }                                                                                                          \
    bool EditionData::GetEntryValueAs##Kind(const String& sName, Array<Element>& a) const                     \
    {                                                                                                          \
        return GetWith(sName, [&](const Entry& e) { return e.GetValueAs##Kind(a); });                          \
    }

bool EditionData::SetEntryValueAsString(const String& sName, const String& s)
{
    return SetWith(sName, [&](Entry& e) { return e.SetValueAsString(s); });
}
bool EditionData::GetEntryValueAsString(const String& sName, String& s) const
{
    return GetWith(sName, [&](const Entry& e) { return e.GetValueAsString(s); });
}
QEL_EDITION_ACCESSORS(UInt8, uint8)
QEL_EDITION_ACCESSORS(UInt16, uint16)
QEL_EDITION_ACCESSORS(UInt32, uint32)
QEL_EDITION_ACCESSORS(Int8, int8)
QEL_EDITION_ACCESSORS(Int16, int16)
QEL_EDITION_ACCESSORS(Int32, int32)
QEL_EDITION_ACCESSORS(Float32, float)
QEL_EDITION_ARRAY_ACCESSORS(ArrayOfString, String)
QEL_EDITION_ARRAY_ACCESSORS(ArrayOfUInt8, uint8)
QEL_EDITION_ARRAY_ACCESSORS(ArrayOfUInt16, uint16)
QEL_EDITION_ARRAY_ACCESSORS(ArrayOfUInt32, uint32)
QEL_EDITION_ARRAY_ACCESSORS(ArrayOfInt8, int8)
QEL_EDITION_ARRAY_ACCESSORS(ArrayOfInt16, int16)
QEL_EDITION_ARRAY_ACCESSORS(ArrayOfInt32, int32)
QEL_EDITION_ARRAY_ACCESSORS(ArrayOfFloat32, float)
#undef QEL_EDITION_ACCESSORS
#undef QEL_EDITION_ARRAY_ACCESSORS

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
bool EditionData::OpenForSave(const String& sPath, File& oFile, bool bBinary)
{
    if (sPath.GetLength() < 2)
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to save an edition file with no file name");
        return false;
    }
    return oFile.OpenForSave(sPath.GetBuffer(), bBinary, kSaveBufferSize);
}

bool EditionData::OpenForLoad(const String& sPath, File& oFile, bool bBinary)
{
    if (sPath.GetLength() < 2)
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to load a edition file with an empty name");
        return false;
    }
    if (!oFile.OpenForLoad(sPath.GetBuffer(), bBinary)) return false;
    // A file with no bytes has no header to check. It is closed before false is returned, so the
    // caller has nothing to clean up.
    if (oFile.GetSize() == 0)
    {
        oFile.Close();
        return false;
    }
    return true;
}

// On success the file stays open just behind the header, and the caller writes its own content and
// closes it.
bool EditionData::OpenForSaveAndSaveHeader(const String& sPath, File& oFile, uint8 iVersion)
{
    if (!OpenForSave(sPath, oFile, true)) return false;
    SaveHeader(oFile, iVersion);
    return true;
}

bool EditionData::OpenForLoadAndCheckHeader(const String& sPath, File& oFile, uint8& iVersion)
{
    if (!OpenForLoad(sPath, oFile, true)) return false;
    if (CheckHeader(oFile, iVersion)) return true;
    // Closed here because a caller that gets false is not expected to hold an open file; on true,
    // the cursor stands after the version.
    oFile.Close();
    return false;
}

void EditionData::SaveHeader(File& oFile, uint8 iVersion) const
{
    // Written as a string, so a length of 3 comes before the letters; CheckHeader tests that
    // length first.
    oFile << String(iFileKind == kFileKindNcP ? "NcP" : iFileKind == kFileKindNcI ? "NcI" : "NcX");
    oFile << iVersion;
}

bool EditionData::CheckHeader(File& oFile, uint8& iVersion)
{
    // The magic is a string of exactly three characters; any other length is
    // not a magic at all, and nothing after it is read.
    uint32 iLength = 0;
    oFile >> iLength;
    // The fourth character stays zero and ends the text for strcmp. If the length is not 3 or the
    // bytes are missing, the text stays empty, matches no kind, and iFileKind keeps its value.
    char aMagic[4] = {};
    if (iLength == 3 && oFile.GetSize() - oFile.GetCursor() >= 3) oFile.ReadBuffer(aMagic, 1, 3);
    if (!strcmp(aMagic, "NcX"))
        iFileKind = kFileKindNcX;
    else if (!strcmp(aMagic, "NcI"))
        iFileKind = kFileKindNcI;
    else if (!strcmp(aMagic, "NcP"))
        iFileKind = kFileKindNcP;
    else
        return false;
    // The version is only handed back; what to do with it is left to the caller.
    oFile >> iVersion;
    return true;
}

bool EditionData::Save(const String& sPath)
{
    File oFile;
    if (!OpenForSave(sPath, oFile, true)) return false;
    Save(oFile);
    // The modified mark is cleared only after Close has succeeded, so a save that fails there
    // still leaves the table marked as unsaved.
    if (!oFile.Close()) return false;
    SetModified(false);
    return true;
}

void EditionData::Save(File& oFile) const
{
    SaveHeader(oFile, kFileVersion);
    oFile << oEntries.GetCount();
    for (uint32 i = 0; i < oEntries.GetCount(); i++)
    {
        const Entry& e = oEntries.GetAt(i);
        // Each entry is a section of its own, with its size in front of it. That size gives
        // LoadEntry a limit for the entry's reads.
        oFile.BeginWriteSection();
        oFile << oEntries.GetKeyAt(i);
        oFile << e.iType;
        e.WriteValue(oFile);
        oFile.EndWriteSection();
    }
}

bool EditionData::Load(const String& sPath)
{
    // Done before opening, so the old entries are gone even when the file cannot be opened.
    RemoveAllEntries();
    File oFile;
    if (!OpenForLoad(sPath, oFile, true)) return false;
    const bool bOk = Load(oFile);
    oFile.Close();
    return bOk;
}

bool EditionData::Load(File& oFile)
{
    RemoveAllEntries();
    uint8 iVersion;
    if (!CheckHeader(oFile, iVersion)) return false;

    const char* pPath = oFile.GetRequestedPath().GetBuffer();
    // The path is only used for the "%s" in the warnings, which must not be given a null pointer.
    if (!pPath) pPath = "";
    bool bOk = true;
    uint32 iCount = 0;
    // The count comes from the file, so it is tested against the bytes that follow before the loop
    // trusts it. With 40 bytes left, 10 entries pass and 11 do not.
    oFile >> iCount;
    // Every entry takes at least its section's size field.
    if (oFile.GetCursor() > oFile.GetSize() || (uint64)iCount * 4 > oFile.GetSize() - oFile.GetCursor())
    {
        Log::WarningF(Log::kCategoryLoadSave, "Edition file '%s' is corrupted: %u entries cannot fit in it", pPath,
                      iCount);
        bOk = false;
    }
    // The first bad entry ends the loop, and the ones read before it stay in the table although
    // the result is false.
    for (uint32 i = 0; bOk && i < iCount; i++)
    {
        if (!LoadEntry(oFile))
        {
            Log::WarningF(Log::kCategoryLoadSave, "Edition file '%s' is corrupted: entry %u runs past its end",
                          pPath, i);
            bOk = false;
        }
    }
    // AddEntry marked the table as modified for every entry read, so the mark is taken off after
    // the loop.
    SetModified(false);
    return bOk;
}

bool EditionData::LoadEntry(File& oFile)
{
    // A section that claims more bytes than follow is cut.
    const uint32 iLeft = oFile.GetCursor() < oFile.GetSize() ? oFile.GetSize() - oFile.GetCursor() : 0;
    if (iLeft < 4) return false;
    uint32 iDeclared;
    // The size is peeked at without moving the cursor, because BeginReadSection has to find it
    // there.
    memcpy(&iDeclared, oFile.GetStream().GetData() + oFile.GetCursor(), 4);
    // A declared size larger than what follows the size field fails the entry before its section
    // is opened, and Load stops there.
    if (iDeclared > iLeft - 4) return false;

    oFile.BeginReadSection();
    SectionReader oReader(oFile, oFile.GetCursor() + oFile.GetCurrentSectionSize());
    String sName;
    uint32 iType = 0;
    bool bOk = oReader.ReadString(sName) && oReader.ReadNumber(1, iType);
    // For a repeated name AddEntry gives false while bOk stays true: the first entry is kept, this
    // one is passed over, and loading goes on.
    if (bOk && AddEntry(sName))
    {
        // A type outside the table leaves the entry empty (type 0).
        Entry* pEntry = oEntries.Get(sName);
        bOk = ReadValue(oReader, *pEntry, (uint8)iType);
        // An entry whose value could not be read in full is taken out again, so that no name is
        // left with a missing value.
        if (!bOk) oEntries.Remove(sName);
    }
    // Runs on success and failure alike, to match BeginReadSection. A repeated name leaves its
    // value unread, so reaching the next entry depends on this call.
    oFile.EndReadSection();
    return bOk;
}

} // namespace EngineCore
} // namespace Torvane
