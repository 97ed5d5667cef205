//------------------------------------------------------------------------------
// The scene file "scn": a magic ("NcX", "NcI" or "NcP") and a version byte,
// then the body, whose entries appear from a given version on:
//
//   referenced resources   section, v > 23 (read by the preloading)
//   visibility             section, v > 9
//   fog                    section
//   levels, saturation     sections, v > 16
//   contrast               section, v > 31
//   bloom                  section, v > 12
//   monochrome             section, v > 19
//   SSAO, depth outline    sections, v > 28
//   ambient                section, v >= 2
//   background             section, v > 2
//   sky box                section, v > 18
//   ocean                  section, v > 30
//   shadow                 section, v >= 4
//   objects                count and one section per object (v < 7: seven
//                          such lists, by kind)
//   active camera          uint32 identifier, v >= 6
//   tags                   section, v > 11
//   navigation             section, v >= 8
//   scene sound            section, v > 8
//   lightmaps              section, v > 15
//   terrain                section, v > 17
//   sectors                section, v > 21
//   edition data           section
//
// Version 40 is written, with the magic the file was read with. Inside a
// section a reader takes only what the section holds, in order: values it
// does not reach keep their current (reset) values, and what it does not
// know is skipped. A body that ends where its version promises an entry
// fails the load.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Stands for "no camera" in the file: SaveActiveCamera writes it when there is none to name, and
// LoadActiveCamera then looks nothing up.
const uint32 kNoActiveCamera = 0xFFFFFFFFu;
// The first buffer a save asks for; the file layer halves it when memory is
// short.
const uint32 kSaveBufferSize = 0x4000000;
// Files of this version or older are written again in the current format
// right after loading.
const uint8 kLastResavedVersion = 6;
// The old files' object lists, by kind: group, plain, camera, shape, light,
// sfx, sensor.
const uint32 kOldObjectKinds[] = {
    Object::kTypeGroup, 0, Object::kTypeCamera, Object::kTypeShape, Object::kTypeLight, Object::kTypeSfx,
    Object::kTypeSensor};

uint32 BytesLeft(const File& oFile)
{
    // The sizes are unsigned: without the test, a cursor past the end would wrap round to a huge
    // remainder instead of giving 0.
    return oFile.GetCursor() < oFile.GetSize() ? oFile.GetSize() - oFile.GetCursor() : 0;
}

// One section of the body being read: only its own bytes are read, and
// leaving it moves past whatever was not.
class SectionIn
{
public:
    // A section opens with a four-byte size. When fewer bytes are left it is not begun and iEnd
    // stays 0, so Left() gives 0 and each Get fails without touching the file.
    explicit SectionIn(File& o) : oFile(o), iEnd(0), bBegun(BytesLeft(o) >= 4)
    {
        if (!bBegun) return;
        oFile.BeginReadSection();
        // Taken once the size field is passed, as an absolute file position: with the cursor at
        // 104 and a size of 20, the section ends at 124.
        iEnd = oFile.GetCursor() + oFile.GetCurrentSectionSize();
    }
    ~SectionIn()
    {
        // Ends only what was begun, so that begin and end stay paired. Since this runs on leaving
        // the scope, a loader may return early or stop reading halfway and the next entry still
        // starts in the right place.
        if (bBegun) oFile.EndReadSection();
    }
    // What the settings loaders return: a missing section fails the load, while one that is merely
    // short does not.
    bool IsBegun() const { return bBegun; }
    bool IsEmpty() const { return Left() == 0; }
    // Worked out from the file's cursor rather than from a count of its own, because objects and
    // managers read straight from the file while a section is open. A cursor past the end gives 0.
    uint32 Left() const { return oFile.GetCursor() < iEnd ? iEnd - oFile.GetCursor() : 0; }

    // The sizes given to Take are those of the values in the file, and must match what the file's
    // own operator reads for the type.
    bool Get(float& f) { return Take(f, 4); }
    bool Get(uint32& i) { return Take(i, 4); }
    bool Get(uint16& i) { return Take(i, 2); }
    bool Get(uint8& i) { return Take(i, 1); }
    bool Get(GFXColor& c) { return Take(c, 4); }
    bool Get(Vector2& v) { return Take(v, 8); }
    bool Get(Vector3& v) { return Take(v, 12); }
    // Checks the length against the section before any character is read. On false the string is
    // unchanged and the cursor stands where it was, at the length.
    bool Get(String& s)
    {
        if (Left() < 4) return false;
        const uint32 iStart = oFile.GetCursor();
        uint32 iLength = 0;
        oFile >> iLength;
        // Steps back over the length just peeked at, since GetSecureString reads it again itself.
        oFile.SetCursor(iStart);
        // The cursor is back at the length, so Left() is at least 4 and the subtraction cannot
        // wrap, whereas adding 4 to a huge length could. With 24 bytes left, a length of 20 passes
        // and 21 is refused.
        if (iLength > Left() - 4) return false;
        oFile.GetSecureString(s, File::kNoStringLimit);
        return true;
    }

private:
    template <typename T>
    bool Take(T& x, uint32 iSize)
    {
        // On a short section neither the value nor the cursor changes. Callers chain their reads
        // with && so that the first failure stops the rest; going on could read a smaller value
        // from the wrong place.
        if (Left() < iSize) return false;
        oFile >> x;
        return true;
    }

    File& oFile;
    uint32 iEnd;
    bool bBegun;
};

// The name's folder part (up to and including its last slash; empty when
// there is none) and the rest.
void SplitName(const String& sName, String& sFolder, String& sFile)
{
    // "Pack/Sub/Main" has its last slash at index 8: the folder is the first 9 characters,
    // "Pack/Sub/", and the file is the 13 - 8 - 1 = 4 that remain, "Main".
    const int32 i = sName.FindLast("/");
    if (i < 0)
    {
        sFolder.Empty();
        sFile = sName;
        return;
    }
    sFolder = sName.Left((uint32)i + 1);
    sFile = sName.Mid((uint32)i + 1, sName.GetCharCount() - (uint32)i - 1);
}

String ScenesFolder()
{
    const SceneFactory* pFactory = Scene::GetFactory();
    // Without a factory the fallback is the directory a new factory starts with, so paths come out
    // alike.
    return pFactory ? pFactory->GetDirectory() : String("Scenes/");
}

const char* MagicOfKind(uint8 iKind)
{
    return iKind == 1 ? "NcP" : iKind == 2 ? "NcI" : "NcX";
}

// The pack name pushed for the time of one read: names inside the file
// resolve in the scene's own pack.
class PackNameScope
{
public:
    // Pushed even when the name has no folder part, so that the pop in the destructor has its
    // match whichever way the read ends.
    explicit PackNameScope(const String& sPack) { Kernel::GetInstance()->PushPackName(sPack); }
    ~PackNameScope() { Kernel::GetInstance()->PopPackName(); }
};

// For the log messages. Objects inside groups and runtime ones count too, so the figure may exceed
// the number of sections SaveObjects writes.
uint32 CountLastingObjects(const Scene& oScene)
{
    uint32 n = 0;
    for (uint32 i = 0; i < oScene.GetObjectCount(); i++)
        n += !oScene.GetObjectAt(i)->HasFlags(Object::kFlagTemporary);
    return n;
}

bool IsSaveable(const Object* p)
{
    // An object with a parent gets no section of its own, because it goes into the file with its
    // top group; writing it here as well would store it twice.
    return !p->HasFlags(Object::kFlagTemporary) && !p->IsRuntime() && !p->GetParent();
}

// An object the file holds: saved itself or inside its top group. What
// refers to another object (the active camera, tags) names only these, so
// that the file loads back to what was saved.
bool IsWritten(const Object* p)
{
    while (p && p->GetParent()) p = p->GetParent();
    // Null gives false, so an absent active camera can be passed in and the caller need not test
    // before using the pointer.
    return p && IsSaveable(p);
}
} // namespace

//------------------------------------------------------------------------------
// Names and paths
//------------------------------------------------------------------------------
String Scene::GetFilePath() const
{
    String sFolder, sFile;
    SplitName(sName, sFolder, sFile);
    // The scenes folder goes between the two parts: with the factory's default directory,
    // "Pack/Main" becomes the work path followed by "Pack/Scenes/Main.scn".
    return Kernel::GetInstance()->GetWorkPath() + sFolder + ScenesFolder() + sFile + ".scn";
}

bool Scene::HasSafeName() const
{
    const char* p = sName.GetBuffer();
    if (FileUtils::StaysInsideItsFolder(p)) return true;
    // The first character only chooses the wording of the warning; the name is refused either way.
    if (p[0] == '/' || p[0] == '\\')
        Log::WarningF(Log::kCategoryLoadSave, "Refusing scene name '%s': it is absolute", p);
    else
        Log::WarningF(Log::kCategoryLoadSave, "Refusing scene name '%s': it leaves its folder", p);
    return false;
}

//------------------------------------------------------------------------------
// Header
//------------------------------------------------------------------------------
bool Scene::OpenForLoadAndCheckHeader(File& oFile, uint8& iVersion, uint8 iNewestKnownVersion)
{
    // On true the file is open with the cursor at the first byte of the body, and iFileKind is
    // set. On false it is closed again or was never opened.
    if (sName.IsEmpty())
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to load a scene file an empty file name");
        return false;
    }
    if (!HasSafeName()) return false;
    const String sPath = GetFilePath();
    if (!oFile.OpenForLoad(sPath.GetBuffer(), true)) return false;

    String sMagic;
    // The magic is stored as a string with its length, as Save writes it; the limit of 3 keeps a
    // foreign file from asking for a long one.
    oFile.GetSecureString(sMagic, 3);
    if (sMagic == "NcX")
        iFileKind = 3;
    else if (sMagic == "NcI")
        iFileKind = 2;
    else if (sMagic == "NcP")
        iFileKind = 1;
    else
    {
        Log::WarningF(Log::kCategoryLoadSave, "Trying to load scene file '%s' with a bad magic number",
                      sPath.GetBuffer());
        oFile.Close();
        return false;
    }
    // The version byte must exist before it is read; a file cut off right after the magic is
    // turned down here.
    if (BytesLeft(oFile) < 1)
    {
        Log::WarningF(Log::kCategoryLoadSave, "Scene file '%s' ends inside its header", sPath.GetBuffer());
        oFile.Close();
        return false;
    }
    oFile >> iVersion;
    // A newer file is still tried: values added at the end of a known section are passed over when
    // the section is left.
    if (iVersion > iNewestKnownVersion)
        Log::WarningF(Log::kCategoryLoadSave,
                      "Trying to load file '%s' which has been saved in a more recent format...",
                      sPath.GetBuffer());
    return true;
}

//------------------------------------------------------------------------------
// Loading and saving by name
//------------------------------------------------------------------------------
bool Scene::Load()
{
    // Counts as success without reading anything. Reload takes the flag off first for this reason.
    if (IsLoaded())
    {
        Log::Warning(Log::kCategoryLoadSave, "Scene already loaded...");
        return true;
    }
    Timer oTimer;
    // Has to come before the body is read: values a short or older file does not hold stay as they
    // are, so they must be the reset ones and not those of an earlier load.
    Clear();

    uint8 iVersion = 0;
    File& oFile = oPreloading.oFile;
    if (oFile.IsOpen() && oFile.IsOpenForLoad())
    {
        // The preloading read the header and went on into the body.
        iVersion = oPreloading.iVersion;
        // LoadBody expects to start at the first entry, the referenced resources included, so the
        // cursor goes back to where the header ended.
        oFile.SetCursor(oPreloading.iBodyStart);
    }
    else if (!OpenForLoadAndCheckHeader(oFile, iVersion, kFileVersion))
        return false;

    const bool bRead = Load(oFile, iVersion);
    // Closed on success and failure alike, and before the Save below, which opens the same path
    // for writing.
    oFile.Close();
    if (!bRead)
    {
        Log::WarningF(Log::kCategoryLoadSave, "Scene '%s' could not be loaded", sName.GetBuffer());
        // Some entries may already have been taken in; clearing keeps a half-read scene from being
        // used.
        Clear();
        StopPreloading(false);
        return false;
    }

    UpdateAllObjects();
    // Files up to version 21 have no sectors section, and a later one may be empty: the tree is
    // then built here instead.
    if (pSectorManager && !pSectorManager->HasUsableTree())
    {
        Log::MessageF(Log::kCategoryLoadSave, "Sectorizing scene '%s'", sName.GetBuffer());
        if (!pSectorManager->Sectorize())
            Log::WarningF(Log::kCategoryLoadSave, "Scene '%s' sectorization failed", sName.GetBuffer());
    }
    // Comes after the sector step, so that the terrain works with the final tree, whether read
    // from the file or just built.
    if (pTerrain) pTerrain->GetChunkTree().UpdateNodesSectors();
    if (ObjectModelFactory* pModels = Kernel::GetInstance()->GetObjectModelFactory())
    {
        // Gives the preloading a reference on each model it was asked to hold, now that loading
        // the objects may have brought them in. A name that finds no model is passed over.
        for (uint32 i = 0; i < oPreloading.aModelNamesToHold.GetCount(); i++)
        {
            ObjectModel* pModel = pModels->SearchObjectModel(oPreloading.aModelNamesToHold[i]);
            // The reference is taken only after the model has entered the list, so each entry
            // stands for exactly one; a model already listed gets no second.
            if (pModel && !oPreloading.aHeldModels.Contains(pModel) &&
                oPreloading.aHeldModels.Add(pModel) >= 0)
                pModel->AddRef();
        }
    }

    oTimer.Update();
    Log::MessageF(Log::kCategoryLoadSave, "Scene '%s' loaded in %.1fs (%d objects, memory used: %d)",
                  sName.GetBuffer(), (double)oTimer.GetElapsed(), (int)CountLastingObjects(*this),
                  (int)Memory::GetAllocSize());
    Reinit();
    AddStateFlags(kStateLoaded);
    // Needs the file closed and the objects in place. Versions up to 6 are rewritten as the
    // current one; if that fails, the load still counts as done.
    if (iVersion <= kLastResavedVersion) Save();
    // Loading is not an edit: whatever raised the flag in the steps above, the scene starts out
    // unchanged.
    RemoveStateFlags(kStateUnsavedChanges);
    StopPreloading(false);
    // Last of all, so that the host's hook sees the scene flagged as loaded and the preloading
    // stopped.
    if (const SceneFactory* pFactory = GetFactory()) pFactory->OnSceneLoaded(this);
    return true;
}

bool Scene::Reload()
{
    // With the flag still set, Load would return at once. If the load then fails the flag stays
    // off and the scene is left cleared.
    RemoveStateFlags(kStateLoaded);
    return Load();
}

bool Scene::Save()
{
    if (sName.IsEmpty())
    {
        Log::Warning(Log::kCategoryLoadSave, "Trying to save a scene file an empty file name");
        return false;
    }
    if (!HasSafeName()) return false;
    // Brings identifiers back in line with their keys before anything is written: the camera and
    // the tags are stored by identifier, and a wrong one would lead to another object, or none, on
    // the next load.
    if (!CheckIntegrity(true))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Integrity check failed on scene '%s'", sName.GetBuffer());
        return false;
    }
    // The file a load reads: a name's folder part is the folder the scenes
    // folder lies in.
    const String sPath = GetFilePath();
    File oFile;
    if (!oFile.OpenForSave(sPath.GetBuffer(), true, kSaveBufferSize))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Could not save scene '%s' to '%s'", sName.GetBuffer(),
                    sPath.GetBuffer());
        return false;
    }
    // The same order as OpenForLoadAndCheckHeader reads: the magic as a string, then the version
    // byte.
    oFile << String(MagicOfKind(iFileKind)) << kFileVersion;
    if (!Save(oFile))
    {
        // Throws away what was written so far, so a failed save does not replace the file a load
        // would read.
        oFile.Discard();
        return false;
    }
    // The file is written through a buffer, so a failure may show only here. The unsaved flag is
    // therefore cleared after this test and not before.
    if (!oFile.Close())
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Could not save scene '%s' to '%s'", sName.GetBuffer(),
                    sPath.GetBuffer());
        return false;
    }
    RemoveStateFlags(kStateUnsavedChanges);
    Log::MessageF(Log::kCategoryLoadSave, "Saved scene '%s' ( %d objects )", sName.GetBuffer(),
                  (int)CountLastingObjects(*this));
    return true;
}

// The key an object is stored under is taken as right and the object's own identifier as the copy.
// With bCorrect the result is true, since each mismatch is mended; without it, one mismatch makes
// it false and the search goes on to log the others.
bool Scene::CheckIntegrity(bool bCorrect)
{
    bool bResult = true;
    for (uint32 i = 0; i < oObjects.GetCount(); i++)
    {
        Object* p = oObjects.GetAt(i);
        const uint32 iKey = oObjects.GetKeyAt(i);
        if (p->GetID() == iKey) continue;
        if (bCorrect)
        {
            p->SetID(iKey);
            Log::Warning(Log::kCategoryLoadSave, "Found bad object SceneID, problem corrected");
        }
        else
        {
            Log::Warning(Log::kCategoryLoadSave, "Found bad object SceneID, problem not corrected");
            bResult = false;
        }
    }
    return bResult;
}

//------------------------------------------------------------------------------
// The body
//------------------------------------------------------------------------------
bool Scene::Load(File& oFile, uint8 iVersion)
{
    String sFolder, sFile;
    SplitName(sName, sFolder, sFile);
    // Lasts until LoadBody has returned. LoadSettingsTexture puts the current pack name before the
    // names it finds in the file.
    PackNameScope oPack(sFolder);
    return LoadBody(oFile, iVersion);
}

// The order here must be that of Save(File&), entry by entry, because nothing in the file names an
// entry. Version 10, for example, has visibility, fog, ambient, background, shadow, objects,
// active camera, navigation, sound and edition data.
bool Scene::LoadBody(File& oFile, uint8 v)
{
    // Each entry present must at least begin; what an entry holds inside its
    // section is the entry's own affair.
    if (v > 23 && !SkipReferencedResources(oFile, v)) return false;
    if (v > 9 && !LoadVisibilitySettings(oFile, v)) return false;
    if (!LoadFogSettings(oFile, v)) return false;
    // The outer test spares older files the whole group; bloom itself needs no further test, as it
    // came with version 13.
    if (v > 12)
    {
        if (v > 16 && !(LoadLevelsSettings(oFile, v) && LoadSaturationSettings(oFile, v))) return false;
        if (v > 31 && !LoadContrastSettings(oFile, v)) return false;
        if (!LoadBloomSettings(oFile, v)) return false;
        if (v > 19 && !LoadMonochromeSettings(oFile, v)) return false;
        if (v > 28 && !(LoadSSAOSettings(oFile, v) && LoadDepthOutlineSettings(oFile, v))) return false;
    }
    if (v >= 2)
    {
        if (!LoadAmbientSettings(oFile, v)) return false;
        if (v > 2 && !LoadBackgroundSettings(oFile, v)) return false;
        if (v > 18 && !LoadSkyBoxSettings(oFile, v)) return false;
        if (v > 30 && !LoadOceanSettings(oFile, v)) return false;
    }
    if (v >= 4 && !LoadShadowSettings(oFile, v)) return false;
    // Must precede the camera and the tags, which refer to objects by identifier and need them in
    // the scene already.
    if (!LoadObjects(oFile, v)) return false;
    if (v >= 6 && !LoadActiveCamera(oFile)) return false;
    if (v > 11 && !LoadObjectTags(oFile, v)) return false;
    if (v >= 8)
    {
        if (!LoadNavigationData(oFile, v)) return false;
        if (v > 8 && !LoadSoundData(oFile, v)) return false;
        if (v > 15 && !LoadLightmapData(oFile, v)) return false;
        if (v > 17 && !LoadTerrainData(oFile, v)) return false;
        if (v > 21 && !LoadSectoringData(oFile, v)) return false;
    }
    // Without a version test: every file has to end with this section, or the load fails.
    return LoadEditionData(oFile, v);
}

bool Scene::Save(File& oFile)
{
    // The first failure stops the chain, and the caller then discards the file. Of these steps
    // only SaveObjects and SaveTerrainData can return false. A new entry needs its place here, the
    // same place in LoadBody behind a version test, and a higher kFileVersion.
    return SaveReferencedResources(oFile) && SaveVisibilitySettings(oFile) && SaveFogSettings(oFile) &&
           SaveLevelsSettings(oFile) && SaveSaturationSettings(oFile) && SaveContrastSettings(oFile) &&
           SaveBloomSettings(oFile) && SaveMonochromeSettings(oFile) && SaveSSAOSettings(oFile) &&
           SaveDepthOutlineSettings(oFile) && SaveAmbientSettings(oFile) && SaveBackgroundSettings(oFile) &&
           SaveSkyBoxSettings(oFile) && SaveOceanSettings(oFile) && SaveShadowSettings(oFile) &&
           SaveObjects(oFile) && SaveActiveCamera(oFile) && SaveObjectTags(oFile) &&
           SaveNavigationData(oFile) && SaveSoundData(oFile) && SaveLightmapData(oFile) &&
           SaveTerrainData(oFile) && SaveSectoringData(oFile) && SaveEditionData(oFile);
}

//------------------------------------------------------------------------------
// Referenced resources
//------------------------------------------------------------------------------
bool Scene::SkipReferencedResources(File& oFile, uint8)
{
    // The unnamed reader lives until the end of this statement: it enters the section, answers,
    // and on its destruction moves past the contents.
    return SectionIn(oFile).IsBegun();
}

bool Scene::SaveReferencedResources(File& oFile)
{
    Array<ResourceRef> aReferences;
    SearchReferencedResources(Object::kTypeAll, Resource::kTypeAll, aReferences, false, true, true);
    oFile.BeginWriteSection();
    oFile << aReferences.GetCount();
    // Each entry is one byte of type followed by the name in the form used for saving.
    for (uint32 i = 0; i < aReferences.GetCount(); i++)
        oFile << (uint8)aReferences[i].eType << Resource::GetNameForSave(aReferences[i].sName);
    oFile.EndWriteSection();
    return true;
}

//------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------
bool Scene::LoadVisibilitySettings(File& oFile, uint8 v)
{
    // Each version test ends the chain for files too old to hold what follows. Version 26 passes
    // the tests at 13 and 25, reads eight values and stops at the one at 26, before the normal
    // mapping fade. The outcome of the chain is dropped on purpose.
    SectionIn o(oFile);
    (void)(o.Get(fVisibilityThreshold1) && o.Get(fVisibilityThreshold2) &&
           (v <= 13 ||
            (o.Get(fShadowCasterMinScreenSize) && o.Get(fVisibilityThreshold3) &&
             (v <= 25 || (o.Get(fPerPixelLightingMinScreenSize) && o.Get(fSpecularLightingMinScreenSize) &&
                          o.Get(fSpecularLightingFadeScreenSize) && o.Get(fNormalMappingMinScreenSize) &&
                          (v <= 26 || (o.Get(fNormalMappingFadeScreenSize) &&
                                       (v <= 27 || (o.Get(fDynamicShadowsFadeDistance) &&
                                                    o.Get(fDynamicShadowsMaxDistance))))))))));
    return o.IsBegun();
}

bool Scene::SaveVisibilitySettings(File& oFile)
{
    oFile.BeginWriteSection();
    // In the order of the load, with no version test: the version written is above each limit
    // tested there, so all eleven values are expected.
    oFile << fVisibilityThreshold1 << fVisibilityThreshold2 << fShadowCasterMinScreenSize
          << fVisibilityThreshold3 << fPerPixelLightingMinScreenSize << fSpecularLightingMinScreenSize
          << fSpecularLightingFadeScreenSize << fNormalMappingMinScreenSize << fNormalMappingFadeScreenSize
          << fDynamicShadowsFadeDistance << fDynamicShadowsMaxDistance;
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadFogSettings(File& oFile, uint8 v)
{
    // Up to version 20 there are only the density and the colour; 21 to 37 add the flags and the
    // height level, and later ones the last two values.
    SectionIn o(oFile);
    (void)(o.Get(fFogDensity) && o.Get(cFogColor) &&
           (v <= 20 || (o.Get(iFogFlags) && o.Get(fHeightFogLevel) &&
                        (v <= 37 || (o.Get(fHeightFogDensityFactor) && o.Get(fDistanceFogStart))))));
    return o.IsBegun();
}

bool Scene::SaveFogSettings(File& oFile)
{
    oFile.BeginWriteSection();
    // Appending at the end is the way to extend a section: older readers skip the tail, and a
    // version test in the load covers older files.
    oFile << fFogDensity << cFogColor << iFogFlags << fHeightFogLevel << fHeightFogDensityFactor
          << fDistanceFogStart;
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadLevelsSettings(File& oFile, uint8)
{
    // A section of only 8 bytes would set the master and red levels and leave green and blue at
    // their reset values, and the load would go on.
    SectionIn o(oFile);
    (void)(o.Get(fLevelsMaster) && o.Get(fLevelsRed) && o.Get(fLevelsGreen) && o.Get(fLevelsBlue));
    return o.IsBegun();
}

bool Scene::SaveLevelsSettings(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << fLevelsMaster << fLevelsRed << fLevelsGreen << fLevelsBlue;
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadSaturationSettings(File& oFile, uint8)
{
    SectionIn o(oFile);
    (void)(o.Get(fSaturationMaster) && o.Get(fSaturationRed) && o.Get(fSaturationGreen) &&
           o.Get(fSaturationBlue));
    return o.IsBegun();
}

bool Scene::SaveSaturationSettings(File& oFile)
{
    oFile.BeginWriteSection();
    // Master first, then red, green and blue, as in the levels and monochrome sections.
    oFile << fSaturationMaster << fSaturationRed << fSaturationGreen << fSaturationBlue;
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadContrastSettings(File& oFile, uint8)
{
    // Two further values follow, which nothing reads.
    SectionIn o(oFile);
    o.Get(fContrastMaster);
    return o.IsBegun();
}

bool Scene::SaveContrastSettings(File& oFile)
{
    oFile.BeginWriteSection();
    // The two constants fill the places of the values the load passes over, so the section keeps
    // its layout of three.
    oFile << fContrastMaster << 1.0f << 1.0f;
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadBloomSettings(File& oFile, uint8 v)
{
    // Versions 13 and 14 hold three values, 15 to 24 add the colouring, and later ones the motion
    // blur.
    SectionIn o(oFile);
    (void)(o.Get(fBloomExposure) && o.Get(fBloomThreshold) && o.Get(fBloomKernelSize) &&
           (v <= 14 || (o.Get(fBloomColoring) && (v <= 24 || o.Get(fBloomMotionBlur)))));
    // Hands the value to its setter even when the file held none; it is then the value the scene
    // already had.
    SetBloomMotionBlur(fBloomMotionBlur);
    return o.IsBegun();
}

bool Scene::SaveBloomSettings(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << fBloomExposure << fBloomThreshold << fBloomKernelSize << fBloomColoring << fBloomMotionBlur;
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadMonochromeSettings(File& oFile, uint8)
{
    SectionIn o(oFile);
    (void)(o.Get(fMonochromeMaster) && o.Get(fMonochromeRed) && o.Get(fMonochromeGreen) &&
           o.Get(fMonochromeBlue));
    return o.IsBegun();
}

bool Scene::SaveMonochromeSettings(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << fMonochromeMaster << fMonochromeRed << fMonochromeGreen << fMonochromeBlue;
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadSSAOSettings(File& oFile, uint8)
{
    // The distance comes after the four strengths, so a section without it still gives those.
    SectionIn o(oFile);
    (void)(o.Get(fSSAOMaster) && o.Get(fSSAORed) && o.Get(fSSAOGreen) && o.Get(fSSAOBlue) &&
           o.Get(fSSAODistance));
    return o.IsBegun();
}

bool Scene::SaveSSAOSettings(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << fSSAOMaster << fSSAORed << fSSAOGreen << fSSAOBlue << fSSAODistance;
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadDepthOutlineSettings(File& oFile, uint8 v)
{
    // Files of versions 29 to 36 end with the threshold; the thickness and the fade and clip
    // distances are read from version 37 on.
    SectionIn o(oFile);
    (void)(o.Get(fDepthOutlineMaster) && o.Get(fDepthOutlineRed) && o.Get(fDepthOutlineGreen) &&
           o.Get(fDepthOutlineBlue) && o.Get(fDepthOutlineThreshold) &&
           (v <= 36 || (o.Get(fDepthOutlineThickness) && o.Get(fDepthOutlineFadeDistance) &&
                        o.Get(fDepthOutlineClipDistance))));
    return o.IsBegun();
}

bool Scene::SaveDepthOutlineSettings(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << fDepthOutlineMaster << fDepthOutlineRed << fDepthOutlineGreen << fDepthOutlineBlue
          << fDepthOutlineThreshold << fDepthOutlineThickness << fDepthOutlineFadeDistance
          << fDepthOutlineClipDistance;
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadAmbientSettings(File& oFile, uint8)
{
    SectionIn o(oFile);
    o.Get(cAmbientColor);
    return o.IsBegun();
}

bool Scene::SaveAmbientSettings(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << cAmbientColor;
    oFile.EndWriteSection();
    return true;
}

// The texture returned carries a reference that the caller must release. Null means either that
// the file names no texture, which is normal and brings no warning, or that it could not be had,
// which does; neither fails the load.
GFXTexture* Scene::LoadSettingsTexture(const String& sTexture, const char* pMissingWarning)
{
    if (sTexture.IsEmpty()) return nullptr;
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // The stored name is completed with the pack name pushed by Load: with "Pack/" pushed, "Sky"
    // is looked up as "Pack/Sky".
    Resource* p = pFactory ? pFactory->GetResource(Resource::kTypeTexture,
                                                   Kernel::GetInstance()->GetPackName() + sTexture)
                           : nullptr;
    if (!p) Log::Warning(Log::kCategoryLoadSave, pMissingWarning);
    return static_cast<GFXTexture*>(p);
}

bool Scene::LoadBackgroundSettings(File& oFile, uint8 v)
{
    SectionIn o(oFile);
    String sTexture;
    // Up to version 10 the section holds the colour alone. The name must be read before the offset
    // and scale, even if it is empty.
    if (o.Get(cBackgroundColor) && v > 10 && o.Get(sTexture))
    {
        if (GFXTexture* p = LoadSettingsTexture(sTexture, "Could not load texture"))
        {
            SetBackgroundTexture(p);
            // Gives back the reference that came from LoadSettingsTexture, once the setter has
            // been handed the texture.
            p->Release();
        }
        // Outside the test on the texture: offset and scale are taken even when the file names
        // none or it could not be loaded.
        if (v > 22) (void)(o.Get(vBackgroundTextureUVOffset) && o.Get(vBackgroundTextureUVScale));
    }
    return o.IsBegun();
}

bool Scene::SaveBackgroundSettings(File& oFile)
{
    oFile.BeginWriteSection();
    // Without a texture an empty name is written all the same, because the values after it are
    // found by position; the load takes an empty name as none.
    oFile << cBackgroundColor << (pBackgroundTexture ? pBackgroundTexture->GetNameForSave() : String())
          << vBackgroundTextureUVOffset << vBackgroundTextureUVScale;
    oFile.EndWriteSection();
    return true;
}

namespace
{
// The sky box's faces in file order: -X, -Y, -Z, +X, +Y, +Z.
const SceneRenderSettings::SkyBoxFace kSkyBoxFileOrder[SceneRenderSettings::kSkyBoxFaceCount] = {
    SceneRenderSettings::kSkyBoxNegativeX, SceneRenderSettings::kSkyBoxNegativeY,
    SceneRenderSettings::kSkyBoxNegativeZ, SceneRenderSettings::kSkyBoxPositiveX,
    SceneRenderSettings::kSkyBoxPositiveY, SceneRenderSettings::kSkyBoxPositiveZ};
} // namespace

bool Scene::LoadSkyBoxSettings(File& oFile, uint8)
{
    SectionIn o(oFile);
    if (o.Get(cSkyBoxColor))
    {
        for (uint32 i = 0; i < kSkyBoxFaceCount; i++)
        {
            String sTexture;
            // A name that cannot be read ends the loop, as the later ones could not be found
            // either. A texture that merely fails to load leaves its own face unset and the others
            // go on.
            if (!o.Get(sTexture)) break;
            if (GFXTexture* p = LoadSettingsTexture(sTexture, "Could not load skybox texture"))
            {
                // The loop index is a place in the file, not a face: the table translates it, and
                // SaveSkyBoxSettings uses the same table, so the two agree whatever the values of
                // the enum.
                SetSkyBoxTexture(kSkyBoxFileOrder[i], p);
                p->Release();
            }
        }
    }
    return o.IsBegun();
}

bool Scene::SaveSkyBoxSettings(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << cSkyBoxColor;
    for (uint32 i = 0; i < kSkyBoxFaceCount; i++)
    {
        const GFXTexture* p = GetSkyBoxTexture(kSkyBoxFileOrder[i]);
        // A face without a texture still writes an empty name, to keep the six places in line.
        oFile << (p ? p->GetNameForSave() : String());
    }
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadShadowSettings(File& oFile, uint8 v)
{
    // Versions 4 to 33 store the colour only; the attenuation then stays at its reset value.
    SectionIn o(oFile);
    (void)(o.Get(cShadowAmbientColor) && v > 33 && o.Get(iShadowNormalAttenuation));
    return o.IsBegun();
}

bool Scene::SaveShadowSettings(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << cShadowAmbientColor << iShadowNormalAttenuation;
    oFile.EndWriteSection();
    return true;
}

//------------------------------------------------------------------------------
// Ocean: every setting, whether the ocean exists and the foam map's name;
// versions above 32, 35 and 39 add the reflector offset, the depth
// attenuation factor and the flags. An ocean the file says exists is built
// from the loaded settings.
//------------------------------------------------------------------------------
bool Scene::LoadOceanSettings(File& oFile, uint8 v)
{
    SectionIn o(oFile);
    if (!o.IsBegun()) return false;
    // The settings go straight into the scene's ocean, whether or not one exists, so that they are
    // in place when CreateOcean runs.
    SceneOcean& s = oOcean;
    // Starts at 0, so a section too short to hold even this byte makes no ocean.
    uint8 iPresent = 0;
    String sFoamMap;
    // One chain in file order, stopping at the first value that is missing. Within it, version 36
    // reads the reflector offset and the depth attenuation factor but not the flags, which need
    // 40.
    if (o.Get(iPresent) && o.Get(s.vCenter) && o.Get(s.iGridSize) && o.Get(s.fCellSize) && o.Get(s.fWavesAmplitude) &&
        o.Get(s.fPatchLength) && o.Get(s.fWavesFrequency) && o.Get(s.vWind) && o.Get(s.cReflectionColor) &&
        o.Get(s.cUnderwaterFogColor) && o.Get(s.fUnderwaterFogDensity) && o.Get(s.fReflectionNoiseScale) &&
        o.Get(s.fRefractionNoiseScale) && o.Get(s.fSurfaceColorMaxDistance) && o.Get(s.fNormalMapTiling) &&
        o.Get(s.fFoamMapTiling) && o.Get(s.fFresnelPower) && o.Get(s.fFresnelBias) && o.Get(sFoamMap))
    {
        (void)(v > 32 && o.Get(s.fReflectorOffset) && v > 35 && o.Get(s.fDepthAttenuationFactor) && v > 39 &&
               o.Get(s.iFlags));
    }
    // If the chain stopped before the name, it is still empty: no texture is looked up and no
    // warning given.
    if (GFXTexture* p = LoadSettingsTexture(sFoamMap, "Could not load ocean foam texture"))
    {
        SetOceanFoamMap(p);
        p->Release();
    }
    // Comes last, when the settings and the foam map have been read.
    if (iPresent) CreateOcean(s.iGridSize, s.fCellSize, s.fPatchLength);
    return true;
}

bool Scene::SaveOceanSettings(File& oFile)
{
    const SceneOcean& s = oOcean;
    oFile.BeginWriteSection();
    // The byte tells whether the ocean exists. The settings follow even when it does not, so they
    // survive a save and a load.
    oFile << (uint8)(HasOcean() ? 1 : 0) << s.vCenter << s.iGridSize << s.fCellSize << s.fWavesAmplitude
          << s.fPatchLength << s.fWavesFrequency << s.vWind << s.cReflectionColor << s.cUnderwaterFogColor
          << s.fUnderwaterFogDensity << s.fReflectionNoiseScale << s.fRefractionNoiseScale
          << s.fSurfaceColorMaxDistance << s.fNormalMapTiling << s.fFoamMapTiling << s.fFresnelPower
          << s.fFresnelBias << (s.pFoamMap ? s.pFoamMap->GetNameForSave() : String()) << s.fReflectorOffset
          << s.fDepthAttenuationFactor << s.iFlags;
    oFile.EndWriteSection();
    return true;
}

//------------------------------------------------------------------------------
// Objects, active camera, tags
//------------------------------------------------------------------------------
namespace
{
// A new object read from the record of one object section; null, with the
// object released and a warning, when the record does not load.
Object* ReadObjectSection(File& oFile, const String& sScene)
{
    SectionIn o(oFile);
    // Also covers a section that could not begin, for which Left() is 0 as well. The caller takes
    // the null as "no object" and goes on to the next.
    if (o.IsEmpty()) return nullptr;
    ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();
    Object* p = pFactory ? pFactory->CreateObject((uint32)0, 0) : nullptr;
    if (!p) return nullptr;
    // The record is read straight from the file, not through the section's Get. Should it stop
    // early or fail, leaving the section still puts the cursor at the start of the next object.
    if (!p->Load(oFile))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Skipping an object of scene '%s' whose record does not load",
                      sScene.GetBuffer());
        p->Release();
        return nullptr;
    }
    // The one reference passes to the caller, who releases it after offering the object to the
    // scene.
    return p;
}

// How many object sections a count may promise: each takes at least its
// size field.
bool CountFits(const File& oFile, uint32 iCount, uint32 iEntrySize)
{
    // Divides what is left instead of multiplying the count, which could overflow. With 400 bytes
    // left and entries of 4, a count of 100 passes and 101 does not, so a damaged count cannot
    // start a loop of billions.
    return iCount <= BytesLeft(oFile) / iEntrySize;
}
} // namespace

bool Scene::LoadObjects(File& oFile, uint8 iVersion)
{
    if (iVersion < 7)
    {
        // Each of the seven lists starts with a count of its own, even when it is empty; a missing
        // one fails the load.
        for (uint32 k = 0; k < sizeof(kOldObjectKinds) / sizeof(kOldObjectKinds[0]); k++)
        {
            if (!LoadObjects(oFile, iVersion, kOldObjectKinds[k])) return false;
        }
        ComputeNextValidObjectID();
        return true;
    }

    if (BytesLeft(oFile) < 4) return false;
    uint32 iCount = 0;
    oFile >> iCount;
    if (!CountFits(oFile, iCount, 4))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Scene '%s' lists %u objects in %u bytes", sName.GetBuffer(),
                      iCount, BytesLeft(oFile));
        return false;
    }
    // Objects that could not be restored under the identifier they were saved with. They wait
    // until the others are in, so that a new identifier cannot take the place of one still to be
    // read: with 1, 1 and 2 in the file, the second 1 waits while 2 is restored.
    Array<Object*> aWaiting;
    for (uint32 i = 0; i < iCount; i++)
    {
        Object* p = ReadObjectSection(oFile, sName);
        // A record that does not load costs that one object, not the scene.
        if (!p) continue;
        // An object already in this scene needs no second place even if the restoring returned
        // false. In both cases only the reference from the reading is given up.
        if (RestoreObject(p) || p->GetScene() == this)
            p->Release();
        else
            aWaiting.Add(p);
    }
    // Has to follow the restored objects and precede the waiting ones, which get their identifiers
    // from here on.
    ComputeNextValidObjectID();
    for (uint32 i = 0; i < aWaiting.GetCount(); i++)
    {
        Object* p = aWaiting[i];
        if (AddObject(p))
            Log::WarningF(Log::kCategoryLoadSave, "Changed ID of object '%s' to %#.8x", p->GetName(),
                          p->GetID());
        // Released whether or not the scene took it: an object it refused has no further use here.
        p->Release();
    }
    return true;
}

bool Scene::LoadObjects(File& oFile, uint8, uint32)
{
    if (BytesLeft(oFile) < 4) return false;
    uint32 iCount = 0;
    oFile >> iCount;
    if (!CountFits(oFile, iCount, 4))
    {
        Log::WarningF(Log::kCategoryLoadSave, "Scene '%s' lists %u objects in %u bytes", sName.GetBuffer(),
                      iCount, BytesLeft(oFile));
        return false;
    }
    for (uint32 i = 0; i < iCount; i++)
    {
        Object* p = ReadObjectSection(oFile, sName);
        if (!p) continue;
        // Three steps in order: restore under the saved identifier, else leave it if it is in this
        // scene already, else add it under a new one. Unlike in the newer format, this is settled
        // object by object, with no waiting list.
        if (!RestoreObject(p) && p->GetScene() != this && AddObject(p, true))
            Log::WarningF(Log::kCategoryLoadSave, "Changed ID of object '%s'", p->GetName());
        p->Release();
    }
    return true;
}

bool Scene::SaveObjects(File& oFile)
{
    uint32 iCount = 0;
    // Must use the same test as the loop below, since a load reads exactly as many sections as the
    // count says. A top group with two children adds 1.
    for (uint32 i = 0; i < oObjects.GetCount(); i++) iCount += IsSaveable(oObjects.GetAt(i));
    oFile << iCount;
    bool bResult = true;
    for (uint32 i = 0; i < oObjects.GetCount(); i++)
    {
        Object* p = oObjects.GetAt(i);
        if (!IsSaveable(p)) continue;
        oFile.BeginWriteSection();
        // The save stands to the left of &&, so objects after a failed one are still written and
        // their sections stay complete; the failure is kept in bResult and makes the caller
        // discard the file.
        bResult = p->Save(oFile) && bResult;
        oFile.EndWriteSection();
    }
    return bResult;
}

bool Scene::LoadActiveCamera(File& oFile)
{
    // Done before the read, so that a file that ends here, or an identifier that leads nowhere,
    // leaves no active camera.
    SetActiveCamera(nullptr);
    // This entry is a bare identifier without a section around it, so its size is checked by hand.
    if (BytesLeft(oFile) < 4) return false;
    uint32 iID = 0;
    oFile >> iID;
    Object* p = iID != kNoActiveCamera ? GetObjectWithID(iID) : nullptr;
    // An identifier that belongs to something other than a camera is ignored and the load goes on.
    if (p && p->HasAttributes(Object::kTypeCamera)) SetActiveCamera(p);
    return true;
}

bool Scene::SaveActiveCamera(File& oFile)
{
    // A temporary or runtime camera is not in the file; naming it would leave an identifier that
    // finds nothing, or another object, on the next load.
    oFile << (IsWritten(pActiveCamera) ? pActiveCamera->GetID() : kNoActiveCamera);
    return true;
}

bool Scene::LoadObjectTags(File& oFile, uint8)
{
    SectionIn o(oFile);
    uint32 iCount = 0;
    if (o.Get(iCount))
    {
        // A pair takes at least an empty tag's length and an identifier.
        const uint32 iFits = o.Left() / 8;
        // A count beyond what fits is cut down rather than refused, unlike that of the objects:
        // with 40 bytes left at most 5 pairs are tried. The limit is fixed before the loop because
        // Left() shrinks with each pair.
        for (uint32 i = 0; i < iCount && i < iFits; i++)
        {
            String sTag;
            uint32 iID = 0;
            if (!o.Get(sTag) || !o.Get(iID)) break;
            // Tags are tied to objects by identifier, which is why they are read after the
            // objects.
            AddObjectTag(sTag, iID);
        }
    }
    return o.IsBegun();
}

bool Scene::SaveObjectTags(File& oFile)
{
    uint32 iCount = 0;
    // Counted with the test used for writing below, so that the count and the pairs agree when
    // some tagged objects are not in the file.
    for (uint32 i = 0; i < GetObjectTagCount(); i++) iCount += IsWritten(GetTaggedObjectAt(i));
    oFile.BeginWriteSection();
    oFile << iCount;
    for (uint32 i = 0; i < GetObjectTagCount(); i++)
    {
        if (IsWritten(GetTaggedObjectAt(i))) oFile << GetObjectTagAt(i) << GetTaggedObjectAt(i)->GetID();
    }
    oFile.EndWriteSection();
    return true;
}

//------------------------------------------------------------------------------
// The managers' sections: framed here, filled by their managers
//------------------------------------------------------------------------------
namespace
{
// Begins and ends with nothing between: the reader finds a section that is begun but empty, which
// differs from a missing one.
bool SaveEmptySection(File& oFile)
{
    oFile.BeginWriteSection();
    oFile.EndWriteSection();
    return true;
}
} // namespace


bool Scene::LoadNavigationData(File& oFile, uint8)
{
    // A section the manager refuses leaves the scene without a mesh, and the
    // scene loads on.
    SectionIn o(oFile);
    // The manager reads from the file itself and is not held to the section's bytes; the section's
    // end sets the cursor right afterwards. Without a manager the data is passed over.
    if (o.IsBegun() && !o.IsEmpty() && pNavigationManager) pNavigationManager->Load(oFile);
    return o.IsBegun();
}

bool Scene::SaveNavigationData(File& oFile)
{
    oFile.BeginWriteSection();
    // Without a manager the section stays empty but is still written, as the load requires one for
    // this version.
    if (pNavigationManager) pNavigationManager->Save(oFile);
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadSoundData(File& oFile, uint8)
{
    SectionIn o(oFile);
    // As with the navigation, an empty section or a missing manager leaves the sound as Clear left
    // it, and the load goes on.
    if (o.IsBegun() && !o.IsEmpty() && pSoundManager) pSoundManager->Load(oFile);
    return o.IsBegun();
}

bool Scene::SaveSoundData(File& oFile)
{
    oFile.BeginWriteSection();
    if (pSoundManager) pSoundManager->Save(oFile);
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadLightmapData(File& oFile, uint8)
{
    SectionIn o(oFile);
    // The manager is called only when there are bytes to read, so it never has to deal with an
    // empty section.
    if (o.IsBegun() && !o.IsEmpty() && pLightmapManager) pLightmapManager->Load(oFile);
    return o.IsBegun();
}

bool Scene::SaveLightmapData(File& oFile)
{
    oFile.BeginWriteSection();
    if (pLightmapManager) pLightmapManager->Save(oFile);
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadTerrainData(File& oFile, uint8)
{
    // An empty section: the scene has no terrain.
    SectionIn o(oFile);
    // The terrain must exist before it can read its data, so it is created first, and only when
    // the file holds some.
    if (o.IsBegun() && !o.IsEmpty() && CreateTerrain()) pTerrain->Load(oFile);
    return o.IsBegun();
}

bool Scene::SaveTerrainData(File& oFile)
{
    // A terrain that cannot be written fails the save, which keeps the old
    // file.
    oFile.BeginWriteSection();
    // The result is kept until the section has been ended, so that begin and end stay paired on
    // failure too. Having no terrain counts as saved.
    const bool bSaved = !pTerrain || pTerrain->Save(oFile);
    oFile.EndWriteSection();
    return bSaved;
}

bool Scene::LoadSectoringData(File& oFile, uint8 v)
{
    SectionIn o(oFile);
    // The one manager that is also told the file's version. If no usable tree comes of this,
    // Load() builds one after the body.
    if (o.IsBegun() && !o.IsEmpty() && pSectorManager) pSectorManager->Load(oFile, v);
    return o.IsBegun();
}

bool Scene::SaveSectoringData(File& oFile)
{
    oFile.BeginWriteSection();
    if (pSectorManager) pSectorManager->Save(oFile);
    oFile.EndWriteSection();
    return true;
}

bool Scene::LoadEditionData(File& oFile, uint8)
{
    SectionIn o(oFile);
    // Only reported: the contents, if there are any, are not read and are passed over with the
    // section.
    if (o.IsBegun() && o.IsEmpty()) Log::Message(Log::kCategoryLoadSave, "No edition data found");
    return o.IsBegun();
}

bool Scene::SaveEditionData(File& oFile)
{
    // Nothing is stored, but the section has to be there, since LoadBody ends with it in every
    // version.
    return SaveEmptySection(oFile);
}

} // namespace EngineCore
} // namespace Torvane
