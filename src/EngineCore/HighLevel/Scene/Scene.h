//------------------------------------------------------------------------------
// A scene: its objects by identifier, its active camera and the users whose
// current scene it is. The scene factory makes and names scenes; the game and
// its users hold counted references, and the last release destroys the scene,
// which then leaves the factory's list.
//
// A scene's key, by which the game and AI messages refer to it, is the CRC-32
// of its name.
//
// So far: membership of objects and players, the active camera, clearing, and
// the preloading state. Reading scene files and stepping the scene come with
// the scene subsystem: until then a load fails.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Scene/ScenePreloading.h"
#include "EngineCore/HighLevel/Scene/SceneRenderSettings.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class Object;
class ObjectModel;
class SceneFactory;
class SceneSectorManager;

class Scene : public RefCounter, public SceneRenderSettings
{
public:
    enum StateFlag : uint32
    {
        kStateLoaded = 0x02,
        kStatePersistent = 0x04,
    };

    Scene();
    ~Scene() override;
    void Release() override;

    static SceneFactory* GetFactory();

    const String& GetName() const { return sName; }
    void SetName(const String& s) { sName = s; }
    // The CRC-32 of the name, once the factory made the scene persistent.
    uint32 GetNameChecksum() const { return iNameChecksum; }
    void SetNameChecksum(uint32 i) { iNameChecksum = i; }
    uint32 GetStateFlags() const { return iStateFlags; }
    void AddStateFlags(uint32 i) { iStateFlags |= i; }
    void RemoveStateFlags(uint32 i) { iStateFlags &= ~i; }
    bool IsLoaded() const { return (iStateFlags & kStateLoaded) != 0; }

    //--------------------------------------------------------------------------
    // Objects
    //--------------------------------------------------------------------------
    // With bNewID the object takes the scene's next identifier. False for
    // identifier 0 (with "Skipping object with invalid ID") and, silently,
    // for an identifier in use. A group brings its sub-objects.
    bool AddObject(Object* pObject, bool bNewID);
    // A runtime object keeps its identifier; others get a new one.
    bool AddObject(Object* pObject);
    // Takes the object (and, recursively, its sub-objects; otherwise they
    // are detached) out of the scene, which drops the scene's reference.
    bool RemoveObject(Object* pObject, bool bRecursive);
    bool RemoveAllObjects();
    Object* GetObjectWithID(uint32 iID) const;
    uint32 GetObjectCount() const { return oObjects.GetCount(); }
    Object* GetObjectAt(uint32 i) const { return oObjects.GetAt(i); }
    // Clears the active bit of every object, telling those that change.
    void DeactivateAllObjects();
    // Files the object in the per-kind tables by its type mask and
    // controller flags; the tables come with the scene's frame.
    void UpdateFastAccessCacheForObject(Object*) {}
    // Null when it could not be made.
    SceneSectorManager* GetSectorManager() const { return pSectorManager; }
    // The scene holds a reference on its active camera.
    void SetActiveCamera(Object* pCamera);
    Object* GetActiveCamera() const { return pActiveCamera; }

    //--------------------------------------------------------------------------
    // Users whose current scene this is
    //--------------------------------------------------------------------------
    void AddPlayer(uint32 iID) { oPlayers.Add(iID, iID); }
    void RemovePlayer(uint32 iID) { oPlayers.Remove(iID); }
    void RemoveAllPlayers() { oPlayers.RemoveAll(); }
    bool HasPlayer(uint32 iID) const { return oPlayers.Contains(iID); }
    uint32 GetPlayerCount() const { return oPlayers.GetCount(); }
    uint32 GetPlayerAt(uint32 i) const { return oPlayers.GetKeyAt(i); }

    //--------------------------------------------------------------------------
    // Loading and life
    //--------------------------------------------------------------------------
    // Back to an empty scene: players, camera and objects go; the name and
    // the factory's registration stay.
    void Clear();
    // Re-initialises the objects' controllers.
    void Reinit();
    // Steps the objects' controllers; the frame number comes from the game.
    void RunOneFrame(float /*fElapsed*/, uint32 /*iFrame*/) {}

    // What the scene's objects refer to; nothing is listed yet.
    bool SearchReferencedResources(Resource::Type eType, Array<ResourceRef>& aOut, bool bModifiedOnly,
                                   bool bPass);
    bool SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aOut);

private:
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    String sName;
    uint32 iNameChecksum;
    uint32 iNextObjectID;
    Object* pActiveCamera;
    IntegerHashTable<Object*> oObjects;
    IntegerHashTable<uint32> oPlayers;
    uint32 iStateFlags;
    SceneSectorManager* pSectorManager;

    //--------------------------------------------------------------------------
    // Scene file (SceneFile.cpp) and preloading (ScenePreloading.cpp)
    //--------------------------------------------------------------------------
public:
    enum : uint32
    {
        kStateUnsavedChanges = 0x08,
    };
    // The version written; every version up to it is read.
    static const uint8 kFileVersion = 40;

    // Which magic the scene file carries: 1 "NcP", 2 "NcI", 3 "NcX".
    uint8 GetFileKind() const { return iFileKind; }
    void SetFileKind(uint8 i) { iFileKind = i; }
    // <work path><folder of the name>Scenes/<rest of the name>.scn
    String GetFilePath() const;
    // Names come from game files and scripts: an absolute name, or one with
    // a ".." part, is refused with a warning.
    bool HasSafeName() const;

    // Opens the scene's file and reads its header; a version above the
    // newest known one only warns.
    bool OpenForLoadAndCheckHeader(File& oFile, uint8& iVersion, uint8 iNewestKnownVersion);
    // Reads the body of a file of that version into the cleared scene.
    bool Load(File& oFile, uint8 iVersion);
    // Loads the scene of its name; true at once when it is loaded.
    bool Load();
    bool Reload();
    // Writes the body, every entry present.
    bool Save(File& oFile);
    // Writes the whole file under the work path.
    bool Save();
    // Each object's identifier against its key in the object table.
    bool CheckIntegrity(bool bCorrect);

    // Starts reading the scene file, the named object models and the
    // resources they list through the file manager's thread; at least one
    // step per frame.
    bool StartPreloading(const Array<String>& aModelNames, uint32 iStepsPerFrame);
    // One frame's share: the progress (0 to 1), or -1 when it failed and
    // stopped.
    float StepPreloading();
    // 1 when loaded or when nothing is being preloaded; 0 while the scene
    // or model files are read; then the share of resources held, at most
    // 0.99 until the last one is.
    float GetPreloadingStatus() const;
    bool IsPreloading() const;
    // Releases the held resources and forgets every list; the held models
    // too when asked.
    void StopPreloading(bool bReleaseModels);
    // Reads the resource entry of an open file into the pending list.
    bool LoadReferencedResources(File& oFile, uint8 iVersion);
    uint32 GetHeldObjectModelCount() const { return oPreloading.aHeldModels.GetCount(); }
    ObjectModel* GetHeldObjectModelAt(uint32 i) const { return oPreloading.aHeldModels[i]; }

private:
    bool LoadBody(File& oFile, uint8 iVersion);
    bool SkipReferencedResources(File& oFile, uint8 iVersion);
    bool SaveReferencedResources(File& oFile);
    bool LoadVisibilitySettings(File& oFile, uint8 iVersion);
    bool SaveVisibilitySettings(File& oFile);
    bool LoadFogSettings(File& oFile, uint8 iVersion);
    bool SaveFogSettings(File& oFile);
    bool LoadLevelsSettings(File& oFile, uint8 iVersion);
    bool SaveLevelsSettings(File& oFile);
    bool LoadSaturationSettings(File& oFile, uint8 iVersion);
    bool SaveSaturationSettings(File& oFile);
    bool LoadContrastSettings(File& oFile, uint8 iVersion);
    bool SaveContrastSettings(File& oFile);
    bool LoadBloomSettings(File& oFile, uint8 iVersion);
    bool SaveBloomSettings(File& oFile);
    bool LoadMonochromeSettings(File& oFile, uint8 iVersion);
    bool SaveMonochromeSettings(File& oFile);
    bool LoadSSAOSettings(File& oFile, uint8 iVersion);
    bool SaveSSAOSettings(File& oFile);
    bool LoadDepthOutlineSettings(File& oFile, uint8 iVersion);
    bool SaveDepthOutlineSettings(File& oFile);
    bool LoadAmbientSettings(File& oFile, uint8 iVersion);
    bool SaveAmbientSettings(File& oFile);
    bool LoadBackgroundSettings(File& oFile, uint8 iVersion);
    bool SaveBackgroundSettings(File& oFile);
    bool LoadSkyBoxSettings(File& oFile, uint8 iVersion);
    bool SaveSkyBoxSettings(File& oFile);
    bool LoadOceanSettings(File& oFile, uint8 iVersion);
    bool SaveOceanSettings(File& oFile);
    bool LoadShadowSettings(File& oFile, uint8 iVersion);
    bool SaveShadowSettings(File& oFile);
    bool LoadObjects(File& oFile, uint8 iVersion);
    // The old form: one list of one kind.
    bool LoadObjects(File& oFile, uint8 iVersion, uint32 iKind);
    bool SaveObjects(File& oFile);
    bool LoadActiveCamera(File& oFile);
    // The camera's identifier, or none when the file does not hold it.
    bool SaveActiveCamera(File& oFile);
    bool LoadObjectTags(File& oFile, uint8 iVersion);
    bool SaveObjectTags(File& oFile);
    bool LoadNavigationData(File& oFile, uint8 iVersion);
    bool SaveNavigationData(File& oFile);
    bool LoadSoundData(File& oFile, uint8 iVersion);
    bool SaveSoundData(File& oFile);
    bool LoadLightmapData(File& oFile, uint8 iVersion);
    bool SaveLightmapData(File& oFile);
    bool LoadTerrainData(File& oFile, uint8 iVersion);
    bool SaveTerrainData(File& oFile);
    bool LoadSectoringData(File& oFile, uint8 iVersion);
    bool SaveSectoringData(File& oFile);
    bool LoadEditionData(File& oFile, uint8 iVersion);
    bool SaveEditionData(File& oFile);
    // A texture of the file, looked up in the scene's pack; null, with the
    // warning, when missing.
    GFXTexture* LoadSettingsTexture(const String& sName, const char* pMissingWarning);
    // A resource the preloading waits for: true when it is there or has
    // nothing to read; otherwise its file is asked for.
    bool IsPreloadedResourceReady(const ResourceRef& oRef);
    // Opens the scene file for the preloading and notes where its body
    // begins.
    bool OpenPreloadedFile();

    uint8 iFileKind;
    ScenePreloading oPreloading;
};

} // namespace EngineCore
} // namespace Torvane
