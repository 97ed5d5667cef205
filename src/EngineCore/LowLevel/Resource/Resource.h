//------------------------------------------------------------------------------
// Base of every loadable asset: a reference-counted object with a type, a
// path-like name and a few flags, made and shared by the ResourceFactory.
//
// Also the one place where a resource's file path is built and where the
// header shared by the versioned resource files is written and checked:
//   offset 0  4 bytes  length of the magic (3), little-endian
//   offset 4  3 bytes  "NcP" (kind 1), "NcI" (kind 2) or "NcX" (kind 3)
//   offset 7  1 byte   format version
// The type's own data follows at offset 8.
//
// Every virtual member that has a body is defined in this header: the class
// then has no key function, so code built with type information (tests,
// tools) emits the type data of this base itself, the engine having none.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class EditionData;
class File;
class ResourceFactory;
struct ResourceRef;

class Resource : public RefCounter
{
public:
    enum Type : uint32
    {
        kTypeNone = 0,
        kTypeTexture = 1,
        kTypeMesh = 2,
        kTypeMaterial = 3,
        kTypeFont = 4,
        kTypeScript = 5,
        // 6 and 7 have no class, folder or extension.
        kTypeAIModel = 8,
        kTypeAnimClip = 9,
        kTypeAnimBank = 10,
        kTypeSkeleton = 11,
        kTypeSound = 12,
        kTypeMusic = 13,
        kTypeParticleSystem = 14,
        kTypeCursor = 15,
        kTypeMovie = 16,
        kTypeTextureClip = 17,
        kTypeSoundBank = 18,
        kTypeHUDTemplate = 19,
        kTypePolygonTrail = 20,
        kTypeTextureCube = 21,
        kTypeRenderMap = 22,
        kTypeHeightMap = 23,
        kTypePixelMap = 24,
        // The filter of reference searches that accepts every type.
        kTypeAll = 0x7FFFFFFF,
    };

    // Types 0 to 24 have a slot in the factory's tables.
    static const uint32 kTypeCount = 25;

    enum Flag : uint32
    {
        kFlagLoaded = 1,     // read from its file by the factory
        kFlagCanBeSaved = 2, // set by the kinds that can save themselves
        kFlagModified = 4,
        kFlagPersistent = 8, // listed in the factory's name table, not its temporary list
    };

    // Header kinds, each with its magic.
    enum HeaderKind : uint8
    {
        kHeaderKindNcP = 1,
        kHeaderKindNcI = 2,
        kHeaderKindNcX = 3,
    };

    static const uint32 kHeaderMagicLength = 3;
    static const uint32 kHeaderSize = 8;
    // Saves go through a buffer of this size from the start.
    static const uint32 kSaveBufferSize = 0x100000;
    // A name that begins with it came from an import; the marker is not saved.
    static const char* const kImportMarker;
    static const uint32 kImportMarkerLength = 10;

    explicit Resource(Type eType);
    // Leaves the factory's table or list, then frees the edition data.
    ~Resource() override { Destroy(); }

    //--------------------------------------------------------------------------
    // Virtual operations, in slot order after Release and the destructors
    //--------------------------------------------------------------------------
    virtual bool HasBeenModified() { return (iFlags & kFlagModified) != 0; }
    // Adds the resources this one needs; the filter kTypeAll takes every
    // type. True when something was added.
    virtual bool SearchReferencedResources(Type /*eFilter*/, Array<ResourceRef>& /*aReferences*/,
                                           bool /*bModifiedOnly*/, bool /*bPassOn*/)
    {
        return false;
    }
    // What a SearchReferencedResources adds for one resource it holds (null
    // adds nothing): the resource itself when the filter takes its type and,
    // with bModifiedOnly, it has been modified. The second form goes on into
    // what that resource references, whatever the filter said of it.
    static bool AddReference(Resource* p, Type eType, Type eFilter, Array<ResourceRef>& aReferences,
                             bool bModifiedOnly);
    static bool AddReferenceAndItsOwn(Resource* p, Type eType, Type eFilter, Array<ResourceRef>& aReferences,
                                      bool bModifiedOnly, bool bPassOn);
    virtual uint32 ComputeDeviceMemoryUsed() { return 0; }
    virtual uint32 ComputeSystemMemoryUsed() { return 32; }
    virtual bool Load() = 0;
    virtual bool Reload() = 0;
    virtual bool Save() = 0;
    virtual bool IsLoading() { return false; }
    // A kind that loads in the background answers false until it is done.
    virtual bool FinishLoading() { return true; }
    // A listed resource's new name changes what the factory's searches answer.
    virtual void SetName(const String& sNewName)
    {
        sName = sNewName;
        OnNameChanged();
    }
    virtual bool CheckIntegrity(bool /*bRepair*/) { return true; }
    virtual bool Duplicate(const String& /*sNewName*/) { return false; }

    //--------------------------------------------------------------------------
    // Fields
    //--------------------------------------------------------------------------
    Type GetType() const { return eType; }
    const String& GetName() const { return sName; }
    uint32 GetFlags() const { return iFlags; }
    bool HasFlags(uint32 iMask) const { return (iFlags & iMask) == iMask; }
    void AddFlags(uint32 iMask) { iFlags |= iMask; }
    void RemoveFlags(uint32 iMask) { iFlags &= ~iMask; }
    uint8 GetHeaderKind() const { return iHeaderKind; }
    void SetHeaderKind(uint8 iKind) { iHeaderKind = iKind; }
    EditionData* GetEditionData() const { return pEditionData; }

    // The kernel's factory (null while the kernel is not started).
    static ResourceFactory* GetFactory();
    // True tells the factory, which tells the host; false clears silently.
    void SetModified(bool bModified);
    // The name without a leading import marker, as files hold it.
    String GetNameForSave() const { return GetNameForSave(sName); }
    static String GetNameForSave(const String& sResourceName);

    // The format version a versioned type writes and the highest it reads;
    // false for the raw formats, cursors and the types without a class.
    static bool GetFileVersion(Type eType, uint8& iVersion);

    //--------------------------------------------------------------------------
    // Files
    //--------------------------------------------------------------------------
    // Opens <root>[<pack>/]Resources/<type folder><file>.<extension>, the
    // root being the additional path when the file exists there (unless
    // skipped), else the work path. A null extension is the type's first.
    bool OpenForLoad(File& oFile, bool bBinary, const char* pExtension, bool bSkipAdditionalPath);
    // <work path>Resources/<type folder><name for save>.<first extension>:
    // a pack prefix stays part of the name, as sub-folders.
    bool OpenForSave(File& oFile, bool bBinary);
    // Opens and reads the header. A file too short for a header, a wrong
    // magic or a version above the highest known fails with a logged error
    // and leaves the file closed.
    bool OpenForLoadAndCheckHeader(File& oFile, uint8& iVersion, uint8 iHighestKnownVersion);
    bool OpenForSaveAndSaveHeader(File& oFile, uint8 iVersion);

    // Edition side files (<name>.edf); nothing without edition data.
    EditionData* LoadEditionData();
    bool SaveEditionData();

private:
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    void Destroy();
    static void OnNameChanged();

    Type eType;
    String sName;
    uint32 iFlags;
    // Editor mode only.
    EditionData* pEditionData;
    uint8 iHeaderKind;
};

// A resource named by its type and name, as reference searches list them.
struct ResourceRef
{
    Resource::Type eType;
    String sName;

    bool operator==(const ResourceRef& o) const { return eType == o.eType && sName == o.sName; }
};

} // namespace EngineCore
} // namespace Torvane
