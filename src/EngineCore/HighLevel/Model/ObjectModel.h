//------------------------------------------------------------------------------
// A named prefab: a default object from which instances are made by copying.
// The factory lists every live model; the last release takes it off the list
// and destroys it. The default object refers back to its model without a
// reference, and its identifier stays 0.
//
// Models are stored as "mdo" files under a pack's "Models/" folder:
//   magic        string "NcP", "NcI" or "NcX" (the format kind, written back
//                as it was read)
//   (reserved)   uint32, version uint8, uint8, uint16 (version 6 written)
//   (old)        uint32                                      versions 1 to 5
//   references   section: uint32 count, then per resource a uint8 type
//                and a string name                          version 6 on
//   model value  uint32
//   (old)        string                                      versions 1 to 3
//   (old)        four float32                                versions 1 to 4
//   default      section: one object record, saved with identifier 0 and
//   object       no model name
//
// Index:
//   references and fields     AddRef, Release, name, ready flag, kind, value
//   default object            Create/Destroy/UpdateDefaultObject, Copy
//   searches and integrity    Search..., CheckIntegrity
//   files                     Load, Save, SaveToDisk, Reload, the resource
//                             list that scene preloading reads ahead
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Object;
class ObjectModelFactory;

class ObjectModel
{
public:
    static const uint8 kFileVersion = 6;
    // Which magic the model's file carries.
    enum FormatKind : uint8
    {
        kFormatNcP = 1,
        kFormatNcI = 2,
        kFormatNcX = 3,
    };

    // What follows the magic of a model file.
    struct FileHeader
    {
        uint32 iReserved;
        uint8 iVersion;
        uint8 iReserved8;
        uint16 iReserved16;
    };

    // Of the kernel's default format kind, not ready, without a default
    // object.
    ObjectModel();
    ~ObjectModel();

    static ObjectModelFactory* GetFactory();

    void AddRef() { iRefCount++; }
    int32 GetRefCount() const { return iRefCount; }
    // The last one takes the model off the factory's list and destroys it.
    void Release();

    const String& GetName() const { return sName; }
    void SetName(const String& s) { sName = s; }
    // Objects of a model that is not ready are not drawn.
    bool IsReady() const { return iReady != 0; }
    void SetReady(bool b) { iReady = b ? 1 : 0; }
    uint8 GetFormatKind() const { return iFormatKind; }
    void SetFormatKind(uint8 i) { iFormatKind = i; }
    // Kept with the model and written back as it was read.
    uint32 GetModelValue() const { return iModelValue; }
    void SetModelValue(uint32 i) { iModelValue = i; }

    //--------------------------------------------------------------------------
    // Default object
    //--------------------------------------------------------------------------
    Object* GetDefaultObject() const { return pDefaultObject; }
    // True at once when there is one; false when the object cannot be made.
    bool CreateDefaultObject(uint32 iTypeMask);
    void DestroyDefaultObject();
    // The default object becomes a copy of the object (without its model),
    // placed at the origin without rotation, not temporary, with ID 0.
    bool UpdateDefaultObject(const Object* pObject);
    // Takes the ready flag, value and name of the other, and makes the
    // default object a copy of the other's; false when either has none.
    bool Copy(const ObjectModel& oOther);

    //--------------------------------------------------------------------------
    // Searches and integrity. A search meets each model once, so that models
    // holding instances of each other end.
    //--------------------------------------------------------------------------
    bool SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels);
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bSkipModel);
    // A model must not hold an instance of itself at any depth; with bFix
    // such an instance loses its model link, with a warning. True when none
    // was found or each was fixed.
    bool CheckIntegrity(bool bFix);
    bool CheckObjectIntegrityRecursive(bool bFix, Object* pObject);

    //--------------------------------------------------------------------------
    // Files
    //--------------------------------------------------------------------------
    // The magic, which sets the format kind, and the header; false for a
    // magic that is none of the three.
    bool LoadHeader(File& oFile, FileHeader& oHeader);
    // Adds, from the start of an open model file, each resource it lists
    // that the list lacks; the file's cursor is left where it was. True when
    // something was added.
    static bool ReadReferencedResources(File& oFile, Array<ResourceRef>& aReferences);
    static bool SkipReferencedResources(File& oFile, uint8 iVersion);
    bool SaveReferencedResources(File& oFile);
    bool LoadDefaultObject(File& oFile);
    bool SaveDefaultObject(File& oFile);
    // Everything after the header.
    bool Save(File& oFile);
    // Writes the model's file under the work path's "Models/" folder.
    bool SaveToDisk();
    // Reads a whole model file; names inside resolve in the model's pack.
    bool Load(File& oFile);
    // Everything after the header of a file of that version.
    bool Load(File& oFile, uint8 iVersion);
    bool Reload();

    // Where a model of that name is read from: the work path, the pack
    // folder of the name, "Models/", the file name and ".mdo".
    static String GetFilePath(const String& sModelName);

private:
    ObjectModel(const ObjectModel&) = delete;
    ObjectModel& operator=(const ObjectModel&) = delete;

    uint8 iReady;
    uint8 iFormatKind;
    int32 iRefCount;
    uint32 iModelValue;
    String sName;
    Object* pDefaultObject;
    // The search pass that last met this model.
    uint32 iSearchPass;
};

} // namespace EngineCore
} // namespace Torvane
