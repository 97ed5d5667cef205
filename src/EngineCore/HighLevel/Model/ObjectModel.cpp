//------------------------------------------------------------------------------
// Object models: references, the default object, searches, integrity and the
// model file.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Model/ObjectModel.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectResourceList.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Keeps a reference-counted model around one default object and moves that object to and from
// model files. Loading goes from magic and header through the fields of the file's version to the
// default object, and saving writes the current version in the same order, with a resource list
// gathered by searching the default object. Searches share a pass number and a depth at file
// scope, which end cycles between models. Both directions run the integrity check, which cuts
// instances of a model out of its own groups. The name must be set before loading, since pack and
// path come from it.
const char* const kMagics[] = {"NcP", "NcI", "NcX"};
const char* const kBadMagic = "Trying to load a model file with a bad magic number";

// The searches in progress: a search that starts outside any model opens a
// new pass, and a model met again within the pass is not searched again.
// Main thread only, as models are.
uint32 iSearchDepth = 0;
uint32 iCurrentSearchPass = 0;

// One model's turn in a search.
class SearchVisit
{
public:
    // Stamps the model's own pass field through the reference. Say a search of A leads to B and
    // back to A: at depth 0, A opens pass 8 and is stamped 8; at depth 1, B carries an older
    // number and is stamped 8 too; at depth 2, A already has 8, so IsFirst is false and the search
    // turns back.
    explicit SearchVisit(uint32& iModelPass) : bFirst(true)
    {
        if (iSearchDepth == 0)
        {
            // On overflow the counter goes on at 1, because 0 is what a newly made model carries
            // and must not match a pass.
            if (++iCurrentSearchPass == 0) iCurrentSearchPass = 1;
        }
        else if (iModelPass == iCurrentSearchPass)
            bFirst = false;
        iModelPass = iCurrentSearchPass;
        // A repeated visit is not counted, and the destructor tests the same flag. Otherwise the
        // depth would not come back to 0 and the next outside search would not open a new pass.
        if (bFirst) iSearchDepth++;
    }
    ~SearchVisit()
    {
        if (bFirst) iSearchDepth--;
    }
    // False when the model was met before in this search.
    bool IsFirst() const { return bFirst; }

private:
    bool bFirst;
};

// A model name the rewrite may write under "Models/": no component that
// climbs out of it, and no absolute path.
bool StaysInsideModels(const String& sName)
{
    const char* p = sName.GetBuffer();
    if (!p) return true;
    if (p[0] == '/') return false;
    // Goes through the name one component at a time. "Cars/../Old" gives "Cars", then "..", which
    // has length 2 and two dots and refuses the name; "..a" has length 3 and passes.
    for (const char* pPart = p; *pPart;)
    {
        const char* pEnd = pPart;
        while (*pEnd && *pEnd != '/') pEnd++;
        if (pEnd - pPart == 2 && pPart[0] == '.' && pPart[1] == '.') return false;
        pPart = *pEnd ? pEnd + 1 : pEnd;
    }
    return true;
}

} // namespace

// The count starts at 1, so whoever creates a model already owns one reference.
ObjectModel::ObjectModel()
    : iReady(0), iFormatKind((uint8)Kernel::GetInstance()->GetDefaultResourceFileKind()), iRefCount(1),
      iModelValue(0), pDefaultObject(nullptr), iSearchPass(0)
{
}

ObjectModel::~ObjectModel()
{
    DestroyDefaultObject();
}

ObjectModelFactory* ObjectModel::GetFactory()
{
    return Kernel::GetInstance()->GetObjectModelFactory();
}

void ObjectModel::Release()
{
    if (--iRefCount > 0) return;
    // Off the list before the memory goes, so that a later lookup by name cannot return a freed
    // model.
    if (ObjectModelFactory* pFactory = GetFactory()) pFactory->RemoveObjectModel(this);
    ObjectModel* pThis = this;
    Memory::Free(pThis);
}

//------------------------------------------------------------------------------
// Default object
//------------------------------------------------------------------------------
bool ObjectModel::CreateDefaultObject(uint32 iTypeMask)
{
    if (pDefaultObject) return true;
    ObjectFactory* pFactory = Object::GetFactory();
    // A missing object factory ends in the same false result as a failed creation.
    pDefaultObject = pFactory ? pFactory->CreateObject(iTypeMask, 0) : nullptr;
    if (!pDefaultObject) return false;
    pDefaultObject->SetModel(this);
    pDefaultObject->SetID(0);
    return true;
}

void ObjectModel::DestroyDefaultObject()
{
    if (!pDefaultObject) return;
    Object* p = pDefaultObject;
    // The model link goes first: the default object holds no reference to
    // give back.
    p->SetModel(nullptr);
    pDefaultObject = nullptr;
    p->Release();
}

bool ObjectModel::UpdateDefaultObject(const Object* pObject)
{
    if (!pDefaultObject || !pObject || !pDefaultObject->Copy(*pObject, false)) return false;
    Transform& oTransform = pDefaultObject->GetTransform();
    // The resets follow the copy, so that they override whatever it took over from the source
    // object.
    oTransform.SetTranslation(Vector3(0.0f, 0.0f, 0.0f), Transform::kSpaceParent);
    oTransform.SetRotation(Quaternion(), Transform::kSpaceGlobal);
    pDefaultObject->RemoveFlags(Object::kFlagTemporary);
    pDefaultObject->SetID(0);
    return true;
}

// Flag, value and name are taken before the default objects are looked at, so they have changed
// even when the result is false. The format kind and the reference count stay this model's own.
bool ObjectModel::Copy(const ObjectModel& oOther)
{
    iReady = oOther.iReady;
    iModelValue = oOther.iModelValue;
    sName = oOther.sName;
    if (!pDefaultObject || !oOther.pDefaultObject) return false;
    return pDefaultObject->Copy(*oOther.pDefaultObject, false);
}

//------------------------------------------------------------------------------
// Searches and integrity
//------------------------------------------------------------------------------
bool ObjectModel::SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels)
{
    // The visit must outlive the search below: if the depth fell back early, a nested model would
    // open a new pass and the models already met would be searched again.
    const SearchVisit oVisit(iSearchPass);
    return oVisit.IsFirst() && pDefaultObject &&
           pDefaultObject->SearchReferencedObjectModels(iObjectType, aModels);
}

bool ObjectModel::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                            bool bModifiedOnly, bool)
{
    const SearchVisit oVisit(iSearchPass);
    return oVisit.IsFirst() && pDefaultObject &&
           pDefaultObject->SearchReferencedResources(eFilter, aReferences, bModifiedOnly, false);
}

bool ObjectModel::CheckIntegrity(bool bFix)
{
    return CheckObjectIntegrityRecursive(bFix, pDefaultObject);
}

// Walks the group tree depth first; a null object or one that is no group is sound. Without bFix a
// level stops at its first looping instance and the false result passes up through bSound. With
// bFix the link is cut and the walk goes on, also into the object just fixed, so the result is
// true.
bool ObjectModel::CheckObjectIntegrityRecursive(bool bFix, Object* pObject)
{
    const ObjectGroupAttributes* pGroup = pObject ? pObject->GetGroupAttributes() : nullptr;
    if (!pGroup) return true;
    bool bSound = true;
    for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
    {
        Object* pSub = pGroup->GetSubObjectAt(i);
        if (!pSub) continue;
        if (pSub->GetModel() == this)
        {
            if (!bFix) return false;
            Log::WarningF(Log::kCategoryLoadSave, "Model '%s' had an integrity problem (looping references): fixed.",
                          sName.GetBuffer() ? sName.GetBuffer() : "");
            pSub->SetModel(nullptr);
        }
        if (pSub->GetGroupAttributes() && !CheckObjectIntegrityRecursive(bFix, pSub)) bSound = false;
    }
    return bSound;
}

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
String ObjectModel::GetFilePath(const String& sModelName)
{
    String sFolder, sFile;
    // A name without a slash has no pack folder. With the "Models/" directory, "Pack/Car" becomes
    // the work path plus "Pack/Models/Car.mdo", and "Car" becomes the work path plus
    // "Models/Car.mdo".
    if (!sModelName.SplitAfterLastSlash(sFolder, sFile)) sFile = sModelName;
    const ObjectModelFactory* pFactory = GetFactory();
    return Kernel::GetInstance()->GetWorkPath() + sFolder +
           (pFactory ? pFactory->GetDirectory() : String("Models/")) + sFile + ".mdo";
}

bool ObjectModel::LoadHeader(File& oFile, FileHeader& oHeader)
{
    String sMagic;
    oFile.GetSecureString(sMagic, 3);
    uint8 iKind = 0;
    for (uint8 i = 0; i < 3; i++)
    {
        // Kinds count from 1, which leaves 0 to mean that nothing matched: "NcI" at index 1 gives
        // 2, kFormatNcI.
        if (sMagic == kMagics[i]) iKind = (uint8)(i + 1);
    }
    if (!iKind)
    {
        Log::Warning(Log::kCategoryLoadSave, kBadMagic);
        return false;
    }
    iFormatKind = iKind;
    oFile >> oHeader.iReserved >> oHeader.iVersion >> oHeader.iReserved8 >> oHeader.iReserved16;
    return true;
}

bool ObjectModel::ReadReferencedResources(File& oFile, Array<ResourceRef>& aReferences)
{
    // Put back on both ways out, so the caller can go on reading as if the list had not been
    // looked at.
    const uint32 iFormerCursor = oFile.GetCursor();
    oFile.SetCursor(0);
    String sMagic;
    oFile.GetSecureString(sMagic, 3);
    if (!(sMagic == kMagics[0] || sMagic == kMagics[1] || sMagic == kMagics[2]))
    {
        oFile.SetCursor(iFormerCursor);
        Log::Warning(Log::kCategoryLoadSave, kBadMagic);
        return false;
    }
    FileHeader oHeader;
    oFile >> oHeader.iReserved >> oHeader.iVersion >> oHeader.iReserved8 >> oHeader.iReserved16;
    bool bAdded = false;
    Array<ResourceRef> aListed;
    if (oHeader.iVersion >= 6 && ObjectResourceList::Read(oFile, aListed, "Model file's referenced resources"))
    {
        // Room for the worst case, where no listed resource is known yet: 10 held and 4 listed
        // reserve 14, even if duplicates then leave fewer.
        aReferences.Reserve(aReferences.GetCount() + aListed.GetCount());
        for (uint32 i = 0; i < aListed.GetCount(); i++)
        {
            if (aReferences.AddIfNotPresent(aListed[i])) bAdded = true;
        }
    }
    oFile.SetCursor(iFormerCursor);
    return bAdded;
}

bool ObjectModel::SkipReferencedResources(File& oFile, uint8 iVersion)
{
    if (iVersion < 6) return true;
    if (!ObjectResourceList::SectionFits(oFile)) return false;
    // Opening and closing the section without reading its content takes the cursor past the list
    // to the model value.
    oFile.BeginReadSection();
    oFile.EndReadSection();
    return true;
}

bool ObjectModel::SaveReferencedResources(File& oFile)
{
    Array<ResourceRef> aReferences;
    // The result is not needed: a model without references still writes its list, because readers
    // of version 6 expect that section before the model value.
    SearchReferencedResources((Resource::Type)Resource::kTypeAll, aReferences, false, false);
    ObjectResourceList::Write(oFile, aReferences);
    return true;
}

bool ObjectModel::LoadDefaultObject(File& oFile)
{
    if (!ObjectResourceList::SectionFits(oFile))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Model '%s': its default object runs past the end of its file",
                    sName.GetBuffer() ? sName.GetBuffer() : "");
        return false;
    }
    oFile.BeginReadSection();
    bool bLoaded = true;
    // An empty section counts as loaded and leaves the default object as it was. SaveDefaultObject
    // writes one when the model has no default object.
    if (oFile.GetCurrentSectionSize() != 0)
    {
        if (!pDefaultObject) CreateDefaultObject(0);
        bLoaded = pDefaultObject && pDefaultObject->Load(oFile);
        if (pDefaultObject && !bLoaded)
        {
            // What a damaged record left half read is not kept.
            DestroyDefaultObject();
            CreateDefaultObject(0);
        }
        if (pDefaultObject)
        {
            pDefaultObject->SetID(0);
            pDefaultObject->SetModel(this);
        }
    }
    oFile.EndReadSection();
    return bLoaded;
}

bool ObjectModel::SaveDefaultObject(File& oFile)
{
    oFile.BeginWriteSection();
    bool bSaved = false;
    if (Object* p = pDefaultObject)
    {
        p->SetID(0);
        p->AddRef();
        // The record carries no model name.
        p->SetModel(nullptr);
        bSaved = p->Save(oFile);
        // The link comes back whether or not the save worked, so a failed save does not leave the
        // live default object detached.
        p->SetModel(this);
        p->Release();
    }
    else
        Log::WarningF(Log::kCategoryLoadSave, "Trying to save model '%s' without default object",
                      sName.GetBuffer() ? sName.GetBuffer() : "");
    oFile.EndWriteSection();
    return bSaved;
}

bool ObjectModel::Save(File& oFile)
{
    // Comes before any writing, so that no instance of the model itself gets into the record. The
    // steps after it must keep the order in which Load reads them.
    CheckIntegrity(true);
    SaveReferencedResources(oFile);
    oFile << iModelValue;
    return SaveDefaultObject(oFile);
}

bool ObjectModel::SaveToDisk()
{
    if (!StaysInsideModels(sName))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Model '%s' is not written: its name leaves the models folder",
                      sName.GetBuffer());
        return false;
    }
    const ObjectModelFactory* pFactory = GetFactory();
    const String sPath = Kernel::GetInstance()->GetWorkPath() +
                         (pFactory ? pFactory->GetDirectory() : String("Models/")) + sName + ".mdo";
    File oFile;
    if (!oFile.OpenForSave(sPath.GetBuffer(), true)) return false;
    // SetFormatKind accepts any number, so all but 1 and 2 are written as 3. This keeps the index
    // within the three magics: kind 0 gives kMagics[2], "NcX".
    const uint8 iKind = iFormatKind == kFormatNcP || iFormatKind == kFormatNcI ? iFormatKind : (uint8)kFormatNcX;
    // The casts fix the width of each field, which must match the members that LoadHeader reads
    // into.
    oFile << kMagics[iKind - 1] << (uint32)0 << kFileVersion << (uint8)0 << (uint16)0;
    if (!Save(oFile))
    {
        // A model that could not be written whole leaves the old file as
        // it was.
        oFile.Discard();
        return false;
    }
    return oFile.Close();
}

bool ObjectModel::Load(File& oFile)
{
    Kernel* pKernel = Kernel::GetInstance();
    pKernel->PushPackName(sName.TrimAfterLastSlash(false, true));
    FileHeader oHeader;
    // A bad header keeps the second load from running, and with no return in between the pushed
    // pack name is popped on failure too.
    const bool bLoaded = LoadHeader(oFile, oHeader) && Load(oFile, oHeader.iVersion);
    pKernel->PopPackName();
    return bLoaded;
}

bool ObjectModel::Load(File& oFile, uint8 iVersion)
{
    if (iVersion == 0)
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to load a model with an unknown file version number");
        return false;
    }
    // Old fields are read only to move the cursor on. Version 3 has the old number, the model
    // value, the string and the four floats; version 5 has just the number and the value; version
    // 6 has the resource list and the value.
    if (iVersion <= 5)
    {
        uint32 iOld = 0;
        oFile >> iOld;
    }
    SkipReferencedResources(oFile, iVersion);
    oFile >> iModelValue;
    if (iVersion <= 3)
    {
        String sOld;
        oFile >> sOld;
    }
    if (iVersion <= 4)
    {
        float aOld[4];
        oFile >> aOld[0] >> aOld[1] >> aOld[2] >> aOld[3];
    }
    // Leaves before the rewrite below, so a file whose default object failed to load is not
    // replaced.
    if (!LoadDefaultObject(oFile)) return false;
    CheckIntegrity(true);
    // Files of the first versions are brought up to date where they lie.
    if (iVersion <= 2) SaveToDisk();
    return true;
}

bool ObjectModel::Reload()
{
    File oFile;
    // A file that cannot be opened leaves the model untouched. Otherwise the content is read into
    // this same model, so pointers to it stay valid, though its default object may be replaced.
    if (!oFile.OpenForLoad(GetFilePath(sName).GetBuffer(), true)) return false;
    const bool bLoaded = Load(oFile);
    oFile.Close();
    return bLoaded;
}

} // namespace EngineCore
} // namespace Torvane
