//------------------------------------------------------------------------------
// A scene: its objects by identifier, by tag and by kind, its active camera,
// the users whose current scene it is and its five managers. The scene
// factory makes and names scenes; the game and its users hold counted
// references, and the last release destroys the scene, which then leaves the
// factory's list.
//
// A scene's key, by which the game and AI messages refer to it, is the CRC-32
// of its name.
//
// Index:
//   life                      constructor, Release, destructor, Clear
//   identifiers               GenerateValidObjectID, ComputeNextValidObjectID
//   membership                AddObject, RemoveObject, CreateObject, ...
//   tags                      AddObjectTag, RemoveObjectTag, ...
//   kind tables               UpdateFastAccessCacheForObject, SceneObjectIterator
//   frame (SceneFrame.cpp)    RunOneFrame, SetPaused, Reinit, the refreshes
//   sensors (SceneSensors.cpp) UpdateSensors, the contact keys
//   queries (SceneQueries.cpp) counts, volumes, picks, rays, names,
//                             references, ComputeBoundingSphere
//
// Membership is held by the object itself (Object::SetScene takes a reference
// on entering and releases it on leaving); a tag holds one more reference.
// Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/HighLevel/Scene/ScenePreloading.h"
#include "EngineCore/HighLevel/Scene/SceneRenderSettings.h"
#include "EngineCore/Kernel/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class Frustum;
class Object;
class ObjectModel;
class Ray3;
class SceneDynamicsManager;
class SceneEditionManager;
class SceneFactory;
class SceneLightmapManager;
class SceneNavigationManager;
class SceneSectorManager;
class SceneSoundManager;
class Terrain;

class Scene : public RefCounter, public SceneRenderSettings
{
public:
    enum StateFlag : uint32
    {
        kStateLoaded = 0x02,
        kStatePersistent = 0x04,
        kStatePaused = 0x10,
        // The pending object messages go to the backup at the next frame.
        kStateAIMessagesToBackup = 0x20,
    };

    // The per-kind tables, in this order: the ten attribute kinds by type
    // bit, then the five controllers by flag bit.
    enum ObjectKind : uint32
    {
        kKindCamera,
        kKindGroup,
        kKindLight,
        kKindSfx,
        kKindShape,
        kKindSensor,
        kKindOccluder,
        kKindCollider,
        kKindReflector,
        kKindProjector,
        kKindAIController,
        kKindAnimController,
        kKindDYNController,
        kKindNAVController,
        kKindSoundController,
        kKindCount
    };
    // A set of objects keyed by their own address.
    typedef PointerHashTable<Object*> ObjectTable;

    // A frame identifier that always runs the frame.
    static constexpr uint32 kForceFrame = 0xFFFFFFFF;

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
    // Names the scene and makes it persistent through the factory; false
    // when a listed scene has the name.
    bool SetPersistant(const String& sTheName);
    void Optimize() {}

    //--------------------------------------------------------------------------
    // Identifiers
    //--------------------------------------------------------------------------
    // The next identifier, which is then incremented; the table is not
    // consulted.
    uint32 GenerateValidObjectID() { return iNextObjectID++; }
    // One above the greatest identifier in use (unsigned), 1 for none.
    void ComputeNextValidObjectID();
    uint32 GetNextObjectID() const { return iNextObjectID; }

    //--------------------------------------------------------------------------
    // Objects
    //--------------------------------------------------------------------------
    // With bNewID the object takes the next identifier, else keeps its own.
    // False for identifier 0 (with "Skipping object with invalid ID") and,
    // silently, for an identifier in use; a group brings its sub-objects
    // (false, with a warning, when one is refused: what was added stays).
    // Added objects are updated and, with an active camera, their distance
    // fade settled.
    bool AddObject(Object* pObject, bool bNewID);
    // A runtime object keeps its identifier; others get a new one.
    bool AddObject(Object* pObject);
    // Adds under the object's own identifier.
    bool RestoreObject(Object* pObject) { return AddObject(pObject, false); }
    bool AddGroupObjectSubObjects(Object* pGroup, bool bNewID);
    // Takes the object out: its tag, its entry, its kind tables; a group's
    // sub-objects go too (bRecursive, they stay in the group) or are
    // detached and stay in the scene. Leaving drops the scene's reference.
    bool RemoveObject(Object* pObject, bool bRecursive);
    // Flushes the particle updater first, so that no particle work refers to
    // the objects any more.
    bool RemoveAllObjects();
    // Objects without a parent that are temporary (flag or runtime
    // identifier), respectively imported in the editor; the AND of the
    // removals.
    bool RemoveAllTemporaryObjects();
    bool RemoveAllImportedObjects();
    // A new object from the object factory, added with the one-argument
    // AddObject. Once added the scene's membership keeps it alive; one the
    // scene refused still carries the factory's reference, the caller's.
    // Null when the factory fails.
    Object* CreateObject(uint32 iTypeMask);
    Object* CreateObject(ObjectModel* pModel);
    Object* CreateObject(const Object& oSource);
    Object* GetObjectWithID(uint32 iID) const;
    uint32 GetObjectCount() const { return oObjects.GetCount(); }
    // In ascending identifier order.
    Object* GetObjectAt(uint32 i) const { return oObjects.GetAt(i); }
    // Null when it could not be made.
    SceneSoundManager* GetSoundManager() const { return pSoundManager; }
    SceneNavigationManager* GetNavigationManager() const { return pNavigationManager; }
    SceneDynamicsManager* GetDynamicsManager() const { return pDynamicsManager; }
    SceneLightmapManager* GetLightmapManager() const { return pLightmapManager; }
    SceneSectorManager* GetSectorManager() const { return pSectorManager; }
    // The scene's terrain, owned; null when it has none. Creating one
    // destroys the former.
    bool CreateTerrain();
    void DestroyTerrain();
    Terrain* GetTerrain() const { return pTerrain; }
    // The scene holds a reference on its active camera; a new camera settles
    // every distance fade at once.
    void SetActiveCamera(Object* pCamera);
    Object* GetActiveCamera() const { return pActiveCamera; }

    //--------------------------------------------------------------------------
    // Tags: one per object, each used once
    //--------------------------------------------------------------------------
    // True when the tag is the object's already. False, with "Tag '%s'
    // already in use", when another object has it, and for no object of that
    // identifier. An object's former tag goes.
    bool AddObjectTag(const String& sTag, uint32 iObjectID);
    void RemoveObjectTag(const String& sTag);
    void RemoveAllObjectTags();
    Object* GetTaggedObject(const String& sTag) const;
    // Null for an object without a tag.
    const String* GetObjectTag(const Object* pObject) const;
    // In tag order.
    uint32 GetObjectTagCount() const { return oTags.GetCount(); }
    const String& GetObjectTagAt(uint32 i) const { return oTags.GetKeyAt(i); }
    Object* GetTaggedObjectAt(uint32 i) const { return oTags.GetAt(i); }

    //--------------------------------------------------------------------------
    // Kind tables
    //--------------------------------------------------------------------------
    // Files the object in each table whose bit it has and takes it out of the
    // others.
    void UpdateFastAccessCacheForObject(Object* pObject);
    void RemoveFastAccessCacheForObject(Object* pObject);
    void ClearFastAccessCacheForObject();
    const ObjectTable& GetFastAccessTable(ObjectKind eKind) const { return aFastAccess[eKind]; }
    // True when SceneObjectIterator finds an object for the mask.
    bool ContainsObjectsOfType(uint32 iMask) const;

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
    // Frame (SceneFrame.cpp)
    //--------------------------------------------------------------------------
    // Physics, activation and fading, notifications, the objects' steps, the
    // camera last, sensors, ocean; then the music, also while paused. At
    // most once per frame identifier, kForceFrame excepted.
    void RunOneFrame(float fElapsed, uint32 iFrameID);
    // Pausing backs up the objects' pending AI messages at the next frame;
    // resuming hands them back to the message manager.
    void SetPaused(bool bPaused);
    bool IsPaused() const { return (iStateFlags & kStatePaused) != 0; }
    // Re-initialises the objects and the managers, with log lines.
    void Reinit();
    // Clears the active bit of every active object, telling it.
    void DeactivateAllObjects();
    // Objects without a parent (the others through theirs).
    void UpdateAllObjects();
    // Settles the distance fade of every fading object at once.
    void ForceDistanceClippingHardUpdate();
    void ForceUpdateAllObjectsSectors();
    // The active objects with an enabled sensor, rebuilt each frame.
    uint32 GetSensorObjectCount() const { return aSensorObjects.GetCount(); }
    Object* GetSensorObjectAt(uint32 i) const { return aSensorObjects[i]; }
    // Advances the ocean (SceneOcean.cpp): places the reflector, runs the
    // wave clock and, once the last height-field job is done, moves the grid
    // with the camera, writes its heights and its normals or colours from
    // that job and queues the next one.
    void UpdateOcean(float fElapsed);
    const CommandBuffer& GetAIMessageBackup() const { return oAIMessageBackup; }

    //--------------------------------------------------------------------------
    // Life
    //--------------------------------------------------------------------------
    // Back to an empty scene: players, camera, managers' content, objects,
    // tags and kind tables go; the name, the factory's registration and the
    // preloading state stay. Tells the factory last.
    void Clear();

    //--------------------------------------------------------------------------
    // Sensors (SceneSensors.cpp) and queries (SceneQueries.cpp). The queries
    // walk the objects of an attribute mask as SceneObjectIterator does and
    // append to the caller's lists, which they never empty first.
    //--------------------------------------------------------------------------
    // Finds the overlapping sensor entries of the frame's sensor objects,
    // keeps each pair from frame to frame, and queues "onSensorCollisionBegin",
    // "onSensorCollision" and "onSensorCollisionEnd" to the AI models of both
    // objects through the current game's message manager.
    void UpdateSensors();
    uint32 GetSensorContactCount() const { return oSensorContacts.GetCount(); }
    // Ascending; the state is 1 for a contact that was not found again.
    const uint128& GetSensorContactKeyAt(uint32 i) const { return oSensorContacts.GetKeyAt(i); }
    int8 GetSensorContactStateAt(uint32 i) const { return oSensorContacts.GetAt(i); }
    // The contact key of sensor iSensorA of A and sensor iSensorB of B: from
    // the most significant word, the identifier and sensor of the object
    // with the smaller identifier, then those of the larger (A's on a tie).
    // Whole identifiers: an object's contacts are never taken for another's.
    static uint128 MakeSensorContactKey(uint32 iObjectA, uint8 iSensorA, uint32 iObjectB, uint8 iSensorB);

    uint32 SearchObjectCount(uint32 iTypeMask) const;
    // Temporary by flag or by runtime identifier.
    uint32 SearchTemporaryObjectCount(uint32 iTypeMask) const;
    uint32 SearchInGroupObjectCount(uint32 iTypeMask) const;
    // Neither temporary nor runtime nor in a group: what SaveObjects writes.
    uint32 SearchSaveableObjectCount(uint32 iTypeMask) const;

    // True when an object was appended.
    bool SearchAllObjects(uint32 iTypeMask, Array<Object*>& aOut) const;
    // Bounding spheres that meet the sphere (strictly).
    bool SearchCollidingObjects(uint32 iTypeMask, const Sphere& oSphere, Array<Object*>& aOut) const;
    // The object itself too, when it matches the mask.
    bool SearchCollidingObjects(uint32 iTypeMask, const Object* pObject, Array<Object*>& aOut) const;
    bool SearchCollidingObjects(uint32 iTypeMask, const Ray3& oRay, Array<Object*>& aOut) const;
    // True when any object matched the mask, inside the frustum or not.
    bool SearchAllObjectsInFrustum(uint32 iTypeMask, const Frustum& oFrustum, Array<Object*>& aOut) const;

    // The nearest enabled type-2 sensor entry of an active object that the
    // segment enters: the object, the distance from the segment's start (0
    // from inside) and the entry's identifier. No object, the largest float
    // and 0 when none; the second form takes only one identifier, the third
    // only those from iLow to iHigh.
    bool GetFirstHitSensorObject(const Ray3& oRay, Object*& pObject, float& fDistance, uint8& iSensorID);
    bool GetFirstHitSensorObjectWithID(const Ray3& oRay, Object*& pObject, float& fDistance, uint8 iSensorID);
    bool GetFirstHitSensorObjectWithIDInRange(const Ray3& oRay, Object*& pObject, float& fDistance,
                                              uint8& iSensorID, uint8 iLow, uint8 iHigh);

    // The nearest shape mesh hit of the objects whose bounding sphere the
    // segment meets. The normal reported is always (0, 1, 0).
    bool LaunchRay(uint32 iTypeMask, const Ray3& oRay, Object*& pObject, Vector3* pHitPoint, Vector3* pHitNormal);

    // Names are the edition names, which exist in editor mode only; an empty
    // name never matches. The flag has no effect.
    Object* SearchObjectWithName(uint32 iTypeMask, const String& sName, bool bUnused) const;
    bool SearchObjectsWitchNameBeginsWith(uint32 iTypeMask, const String& sText, Array<Object*>& aOut,
                                          bool bCaseSensitive) const;
    bool SearchObjectsWitchNameContains(uint32 iTypeMask, const String& sText, Array<Object*>& aOut,
                                        bool bCaseSensitive) const;
    // The name, without any " (n)" ending, numbered one above the highest
    // number other objects carry with it; the bare base when no name begins
    // with it; "New Object" for an empty name.
    String GenerateValidObjectName(const String& sName);
    // Objects take their model's name, then a numbered one, in identifier
    // order.
    void RebuildObjectsNames();

    // Appends each resource once: the objects', the sound manager's, the
    // background and sky-box textures and, while there is an ocean, its
    // foam map (modified ones only, when asked).
    bool SearchReferencedResources(uint32 iObjectType, Resource::Type eType, Array<ResourceRef>& aOut,
                                   bool bModifiedOnly, bool bPass, bool bSkipTerrain);
    // The references found with every flag off, then those whose non-empty
    // name lacks the text removed; false when nothing was found or the text
    // is empty.
    bool SearchReferencedResourcesWitchNameContains(uint32 iObjectType, Resource::Type eType, const String& sText,
                                                    Array<ResourceRef>& aOut, bool bCaseSensitive);
    bool SearchReferencedResourcesWitchNameBeginsWith(uint32 iObjectType, Resource::Type eType, const String& sText,
                                                      Array<ResourceRef>& aOut, bool bCaseSensitive);
    // The models the objects are made from, unless bTerrainOnly.
    bool SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aOut, bool bTerrainOnly);
    bool SearchReferencedObjectModelsWitchNameContains(uint32 iObjectType, const String& sText,
                                                       Array<ObjectModel*>& aOut, bool bCaseSensitive);
    bool SearchReferencedObjectModelsWitchNameBeginsWith(uint32 iObjectType, const String& sText,
                                                         Array<ObjectModel*>& aOut, bool bCaseSensitive);

    // Updates every object, then merges the bounding spheres of the objects
    // of the mask (without the active camera, when asked) round their mean
    // centre.
    Sphere ComputeBoundingSphere(uint32 iTypeMask, bool bExcludeActiveCamera);

private:
    friend class SceneObjectIterator;
    // The sensor pass's pair search, the contacts of one pair, and the
    // contacts the search found new taken into the table.
    void SearchSensorContacts();
    void NoteSensorContacts(const Object* pF, const Object* pG);
    void TakeNewSensorContacts();
    // The sensor picks, over the identifiers from iLow to iHigh.
    bool PickSensor(const Ray3& oRay, uint8 iLow, uint8 iHigh, Object*& pObject, float& fDistance, uint8& iSensorID);

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The index of the first identifier above iID; iHint is where iID was.
    uint32 GetIndexAfter(uint32 iID, uint32 iHint) const;
    // The two walks of the frame's object loop.
    void RunObjectsWithCamera(float fElapsed);
    void RunObjectsWithoutCamera(float fElapsed);
    // Steps the rest of the scene after the active camera, with its
    // ancestors.
    void RunActiveCamera(float fElapsed);
    // Fills the list with the parentless objects the test picks, then
    // removes them.
    bool RemoveAllObjectsWhere(bool (*pPick)(const Object*));

    String sName;
    uint32 iNameChecksum;
    uint32 iNextObjectID;
    Object* pActiveCamera;
    IntegerHashTable<Object*> oObjects;
    StringHashTable<Object*> oTags;
    PointerHashTable<String> oObjectTags;
    Array<Object*> aScratchObjects;
    Array<Object*> aSensorObjects;
    IntegerHashTable128<int8> oSensorContacts;
    // The contacts of the running pass that the table did not hold.
    Array<uint128> aNewSensorContacts;
    IntegerHashTable<uint32> oPlayers;
    ObjectTable aFastAccess[kKindCount];
    SceneSoundManager* pSoundManager;
    SceneNavigationManager* pNavigationManager;
    SceneDynamicsManager* pDynamicsManager;
    SceneLightmapManager* pLightmapManager;
    SceneSectorManager* pSectorManager;
    Terrain* pTerrain;
    uint32 iLastFrameID;
    uint32 iStateFlags;
    CommandBuffer oAIMessageBackup;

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

    //--------------------------------------------------------------------------
    // Ocean (SceneOcean.cpp; its section in SceneFile.cpp)
    //--------------------------------------------------------------------------
public:
    // Settings and resources. The renderer, the frame update and the script
    // bindings read them and write the plain settings directly.
    SceneOcean& GetOcean() { return oOcean; }
    const SceneOcean& GetOcean() const { return oOcean; }
    bool HasOcean() const { return oOcean.pMeshInstance != nullptr; }

    // How long creation and destruction wait for the ocean worker unless told
    // otherwise: until its job is done.
    static const uint32 kOceanWaitForever = 0xFFFFFFFF;
    // Destroys the current ocean (keeping the foam map), then, for a grid
    // size of 1 or a power of two up to 2048, stores the three values, draws
    // a new spectrum, builds the grid, the reflector with its render maps and
    // (shader path) the normal map, and computes the first height field. True
    // when the grid exists; a partial ocean is freed by the next destroy.
    // False, the current ocean kept, when it could not be destroyed.
    bool CreateOcean(uint16 iGridSize, float fCellSize, float fPatchLength,
                     uint32 iMaxWaitMilliseconds = kOceanWaitForever);
    // Waits until no height-field job is pending, then frees the surface and
    // its resources; the foam map too unless kept. The settings stay. A job
    // still running after the wait allowed keeps the ocean as it is, with a
    // warning, and answers false: its buffers are the worker's until it ends.
    bool DestroyOcean(bool bKeepFoamMap, uint32 iMaxWaitMilliseconds = kOceanWaitForever);
    // Every grid vertex back to rest: height 0, normal up, colour white.
    void FlattenOcean();
    // The height-field job: the spectrum at the current wave time, the
    // normalised height field and, on the shader path, the normal map with
    // its mip levels; then clears the pending flag. The camera position is
    // carried, not used.
    void UpdateOceanPrimaryData(const Vector3& vCameraPosition);

    // An equal value does nothing; a magnitude below 1e-6 flattens the grid.
    void SetOceanWavesAmplitude(float f);
    // The three below also write the reflector's colours and fog.
    void SetOceanReflectionColor(GFXColor c);
    void SetOceanUnderwaterFogColor(GFXColor c);
    void SetOceanUnderwaterFogDensity(float f);
    void SetOceanReflectorOffset(float f) { oOcean.fReflectorOffset = f; }
    void SetOceanNormalMapTiling(float f) { oOcean.fNormalMapTiling = f; }
    void SetOceanFoamMapTiling(float f) { oOcean.fFoamMapTiling = f; }
    void SetOceanNormalMapScrollingSpeed(const Vector2& v) { oOcean.vNormalMapScrollingSpeed = v; }
    void SetOceanFoamMapScrollingSpeed(const Vector2& v) { oOcean.vFoamMapScrollingSpeed = v; }
    // Holds one reference; null drops it.
    void SetOceanFoamMap(GFXTexture* p);
    // True takes the reflector's refraction map away; false gives it a new
    // 512 x 512 one when the device runs vertex and fragment programs.
    void SetOceanUseFramebufferForRefraction(bool b);
    // The water's height at a point within the grid's skirt: the mean
    // height plus the displacement interpolated between the four vertices
    // around it, found where they lie (inner cells, the outer rings' wider
    // ones, the skirt); beyond the skirt, and without an ocean, the mean
    // height.
    float GetOceanHeightAtPoint(float x, float z) const;
    // The interpolated vertex normal where the grid has normals (shader
    // path), not renormalised; (0, 1, 0) otherwise.
    Vector3 GetOceanNormalAtPoint(float x, float z) const;

private:
    SceneOcean oOcean;

    //--------------------------------------------------------------------------
    // Copy and object models (SceneCopy.cpp)
    //--------------------------------------------------------------------------
public:
    // Makes this scene a copy of the source: its objects with their
    // identifiers, hierarchies, tags and lightmaps, the active camera, the
    // terrain, the navigation, sound and sector data, every setting and the
    // ocean. True.
    bool Copy(const Scene& oSource);
    // Give the copy, and pairwise its children (up to the shorter list), the
    // source's identifier, its tag in the copy's scene, and its lightmap
    // with copies of the light-map coordinate buffers.
    static void CopyRecursivelyObjectHierarchyIDs(const Object* pSource, Object* pCopy);
    static void CopyRecursivelyObjectHierarchyTags(const Object* pSource, Object* pCopy);
    static void CopyRecursivelyObjectHierarchyLightmaps(const Object* pSource, Object* pCopy);
    // A model of the saveable objects: a group model that takes them out of
    // the scene when there are several, the object's own new model when
    // there is one; the caller holds a reference. Null, with a warning, for
    // none or for a single object that already has a model.
    ObjectModel* CreateObjectModel();

private:
    void CopyRenderSettings(const Scene& oSource);
    void CopyOcean(const Scene& oSource);

    //--------------------------------------------------------------------------
    // The scene editor's state
    //--------------------------------------------------------------------------
public:
    // Set by a host that edits the scene; the scene does not own it. Null in
    // the player, which never makes one.
    void SetEditionManager(SceneEditionManager* p) { pEditionManager = p; }
    SceneEditionManager* GetEditionManager() const { return pEditionManager; }

private:
    SceneEditionManager* pEditionManager = nullptr;
};

//------------------------------------------------------------------------------
// Walks a scene's objects by attribute mask. A mask of exactly one attribute
// bit walks that kind's table (by address); any other mask walks the object
// table by identifier, keeping every object for 0x7FFFFFFF, those without
// attributes for 0, else those sharing a bit with the mask.
//------------------------------------------------------------------------------
class SceneObjectIterator
{
public:
    explicit SceneObjectIterator(const Scene* pTheScene) : pScene(pTheScene), iIndex(0), iMask(0), pList(nullptr) {}

    Object* GetFirstObject(uint32 iTheMask);
    // Walks one of the scene's tables (the AI-driven objects, say) with the
    // mask.
    Object* GetFirstObjectIn(const Scene::ObjectTable& oList, uint32 iTheMask);
    // Null at the end.
    Object* GetNextObject() { return pList ? GetNextObjectFast() : GetNextObjectByID(); }

private:
    bool Accepts(const Object* pObject) const;
    Object* GetNextObjectFast();
    Object* GetNextObjectByID();

    const Scene* pScene;
    uint32 iIndex;
    uint32 iMask;
    const Scene::ObjectTable* pList;
};

} // namespace EngineCore
} // namespace Torvane
