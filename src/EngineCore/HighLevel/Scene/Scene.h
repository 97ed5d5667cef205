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

class Scene : public RefCounter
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
    // Reads the scene file; fails (with an error) until scene files are read.
    bool Load();
    // Back to an empty scene: players, camera and objects go; the name and
    // the factory's registration stay.
    void Clear();
    // Re-initialises the objects' controllers.
    void Reinit();
    bool StartPreloading(const Array<String>& aNames, uint8 iFlags);
    void StopPreloading(bool bCancel);
    // -1 when not preloading.
    float GetPreloadingStatus() const { return bPreloading ? 0.0f : -1.0f; }
    bool IsPreloading() const { return bPreloading; }
    // Advances the preloading by one frame's share.
    void StepPreloading() {}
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
    bool bPreloading;
    SceneSectorManager* pSectorManager;
};

} // namespace EngineCore
} // namespace Torvane
