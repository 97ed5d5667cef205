//------------------------------------------------------------------------------
// A scene object: what it is made of (one attribute part per bit of its type
// mask), the controllers that drive it, its placement, its place in a scene
// and under a group, the model it was made from and the resources it keeps
// loaded. Objects come from the ObjectFactory with one reference and go back
// to it when the last one is released. Identifiers with bit 31 set belong to
// runtime objects that the game made.
//
// Index:
//   references and identity     AddRef, Release, SetID, SetNeverActive
//   attribute parts             CreateAttributes, DestroyAttributes, CopyAttributes
//   controllers                 Create.../Destroy...Controller, CopyControllers
//   scene, parent, model        SetScene, SetParent, SetModel, CreateModel, Copy
//   linked resources            AddLinkedResource, CopyLinkedResources
//   frame and notifications     RunOneFrame, Update, OnActivate, Reinit
//   bounds and distance fade    UpdateBoundingVolumes, UpdateDistanceClipping
//   queries                     IsVisible, IsInFrustum, Search...
//   record                      LoadHeader, Load, Save, linked resources
//
// The parts are told of every event in the order of their type bits. The
// controllers are told in the orders given at each operation; a controller
// takes part only while its flag bit is set.
//
// A kind whose part class is missing leaves its bit clear when asked for,
// and a record's section of such a part is passed over. Main thread only.
//
// The object record, version 49 written, every version from 1 read:
//   type mask, version (uint8), uint8 0, uint16 0    the header; codes 1 to
//                                                    7 of versions 1 to 7
//                                                    are converted
//   ID, flags                                        uint32 each
//   (old name)          string                       versions 1 to 16
//   activation distance float32                      version 21 on
//   clip start          float32                      version 22 on
//   clip end, fade time float32 each                 version 26 on
//   transform options   uint32                       version 10 on
//   translation, rotation, scale                     in parent space
//   shear               3 x float32                  version 35 on
//   model name          string                       empty: no model
//   edition section     section                      empty without edition data
//   controller sections AI, animation, navigation, dynamics, sound, each
//                       present with its flag bit
//   part sections       one per type bit, in bit order
//   linked resources    section: uint32 count, then  version 44 on
//                       a uint8 type and a string
//                       name each
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class AIController;
class AnimController;
class DYNController;
class File;
class Frustum;
class NAVController;
class ObjectAttributes;
class ObjectEditionData;
class ObjectFactory;
class ObjectGroupAttributes;
class ObjectModel;
class Scene;
class SoundController;

class Object
{
public:
    // The attribute bits, in the order operations visit them.
    enum Type : uint32
    {
        kTypeCamera = 0x001,
        kTypeGroup = 0x002,
        kTypeLight = 0x004,
        kTypeSfx = 0x008,
        kTypeShape = 0x010,
        kTypeSensor = 0x020,
        kTypeOccluder = 0x040,
        kTypeCollider = 0x080,
        kTypeReflector = 0x100,
        kTypeProjector = 0x200,
        kTypeAll = 0x7FFFFFFF,
    };
    static constexpr uint32 kAttributeCount = 10;
    // Every part bit.
    static constexpr uint32 kPartBits = (1u << kAttributeCount) - 1;

    // The stored flags.
    enum Flag : uint32
    {
        // Visible only with every ancestor visible too.
        kFlagVisible = 0x00000001,
        kFlagActivateByDistance = 0x00000002,
        // Scene and group saves skip the object.
        kFlagTemporary = 0x00000004,
        kFlagDistanceClipping = 0x00000008,
        // Kept, copied and saved; nothing here depends on it.
        kFlagStatus10 = 0x00000010,
        kFlagHasParent = 0x00000020,
        kFlagHasAIController = 0x00000040,
        kFlagHasAnimController = 0x00000080,
        kFlagHasNAVController = 0x00000100,
        kFlagHasDYNController = 0x00000200,
        kFlagHasSoundController = 0x00000400,
        kFlagNeverOccluded = 0x00000800,
        // For the object and its descendants.
        kFlagNotReflected = 0x00001000,
        kFlagNotRefracted = 0x00002000,
        kFlagActivateInFrustumOnly = 0x00004000,
        // AI messages reach the object's instances also while it is inactive.
        kFlagAIWhileInactive = 0x00008000,
        kFlagLinkedToParentSkeletonJoint = 0x00010000,
        kFlagNeverActive = 0x00020000,
    };

    // Flags a copy or a model takes over: every flag but the parent, the
    // controller and the joint-link bits.
    static constexpr uint32 kStatusFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x800 | 0x1000 | 0x2000 | 0x4000 |
                                           0x8000 | 0x20000;

    enum RuntimeFlag : uint32
    {
        kRuntimeFlagActive = 0x1,
        // The game destroys the object at the end of the frame; the scene's
        // frame skips it, and script values that refer to it read as no
        // object.
        kRuntimeFlagDestructionPending = 0x2,
        kRuntimeFlagBoundingVolumesDirty = 0x4,
    };

    // The record's first eight bytes.
    struct FileHeader
    {
        uint32 iType;
        uint8 iVersion;
        uint8 iReserved8;
        uint16 iReserved16;
    };
    static constexpr uint8 kRecordVersion = 49;

    static constexpr uint32 kRuntimeIDFlag = 0x80000000;
    static constexpr uint32 kNoSector = 0xFFFFFFFF;
    static constexpr uint32 kNoJoint = 0xFFFFFFFF;

    // Made by the factory; in editor mode with its edition data.
    Object();
    // Drops the model, the parts, the edition data, the linked resources and
    // the controllers.
    ~Object();

    static ObjectFactory* GetFactory();

    //--------------------------------------------------------------------------
    // References: the creator's, a scene's, a parent's and every holder's
    //--------------------------------------------------------------------------
    void AddRef() { iRefCount++; }
    // The last release hands the object back to the factory.
    void Release();
    int32 GetRefCount() const { return iRefCount; }
    // The references that static handles hold, among the others: a static
    // handle's release gives back only one of these, never a reference that
    // another holder counts on.
    void AddStaticRef()
    {
        AddRef();
        iStaticRefCount++;
    }
    // False, releasing nothing, when no static reference is left.
    bool ReleaseStaticRef()
    {
        if (iStaticRefCount == 0) return false;
        iStaticRefCount--;
        Release();
        return true;
    }
    uint32 GetStaticRefCount() const { return iStaticRefCount; }

    uint32 GetID() const { return iID; }
    void SetID(uint32 i) { iID = i; }
    bool IsRuntime() const { return (iID & kRuntimeIDFlag) != 0; }
    // The name the editor gives the object; empty without edition data.
    const char* GetName() const;
    ObjectEditionData* GetEditionData() const { return pEditionData; }
    bool CreateEditionData();
    void DestroyEditionData();
    // Copies the other's edition data when both have one. True.
    bool CopyEditionData(const Object& oOther);

    //--------------------------------------------------------------------------
    // Attribute parts
    //--------------------------------------------------------------------------
    uint32 GetType() const { return iType; }
    bool HasAttributes(uint32 iMask) const { return (iType & iMask) != 0; }
    // Creates each missing part of the mask in bit order and tells it it is
    // attached; a part that cannot be made leaves its bit clear. When a part
    // was made the bounds are recomputed. True.
    bool CreateAttributes(uint32 iMask);
    // Destroys each present part of the mask, then recomputes the bounds.
    void DestroyAttributes(uint32 iMask);
    // Clears every type bit whose part is missing. True.
    bool CheckIntegrity(bool bFix);
    // Takes the other's type mask, then lets each part copy its
    // counterpart. True.
    bool CopyAttributes(const Object& oOther);
    // The part of one type bit, or null. Inline: the bindings reach a part
    // this way in every call on an object.
    ObjectAttributes* GetAttributes(uint32 iTypeBit) const
    {
        // One part bit, which the object has.
        if (!(iType & iTypeBit & kPartBits) || (iTypeBit & (iTypeBit - 1))) return nullptr;
        return aAttributes[__builtin_ctz(iTypeBit)];
    }
    ObjectGroupAttributes* GetGroupAttributes() const;

    //--------------------------------------------------------------------------
    // Flags and state
    //--------------------------------------------------------------------------
    uint32 GetFlags() const { return iFlags; }
    bool HasFlags(uint32 iMask) const { return (iFlags & iMask) == iMask; }
    // For the settings: the controller, parent and joint-link bits follow
    // their own operations.
    void AddFlags(uint32 iMask) { iFlags |= iMask; }
    void RemoveFlags(uint32 iMask) { iFlags &= ~iMask; }
    // Sets or clears each status bit to match the other's.
    void CopyStatusFlags(const Object& oOther);
    uint32 GetRuntimeFlags() const { return iRuntimeFlags; }
    void AddRuntimeFlags(uint32 iMask) { iRuntimeFlags |= iMask; }
    void RemoveRuntimeFlags(uint32 iMask) { iRuntimeFlags &= ~iMask; }
    bool IsActive() const { return (iRuntimeFlags & kRuntimeFlagActive) != 0; }
    bool IsBeingDestroyed() const { return (iRuntimeFlags & kRuntimeFlagDestructionPending) != 0; }
    // With bRecursive, on every group sub-object too, depth first.
    void SetNeverActive(bool bOn, bool bRecursive);

    float GetActivationDistance() const { return fActivationDistance; }
    void SetActivationDistance(float f) { fActivationDistance = f; }
    float GetDeactivationDistance() const { return fDeactivationDistance; }
    void SetDeactivationDistance(float f) { fDeactivationDistance = f; }

    //--------------------------------------------------------------------------
    // Controllers. Callers create only while the flag is clear; a controller
    // made again replaces the one there. False when memory runs out, with
    // the flag clear.
    //--------------------------------------------------------------------------
    bool CreateAIController();
    void DestroyAIController();
    AIController* GetAIController() const { return pAIController; }
    bool CreateAnimController();
    void DestroyAnimController();
    AnimController* GetAnimController() const { return pAnimController; }
    bool CreateNAVController();
    void DestroyNAVController();
    NAVController* GetNAVController() const { return pNAVController; }
    bool CreateDYNController();
    void DestroyDYNController();
    DYNController* GetDYNController() const { return pDYNController; }
    bool CreateSoundController();
    void DestroySoundController();
    SoundController* GetSoundController() const { return pSoundController; }
    // Makes the controllers present match the other's, then copies their
    // settings. True.
    bool CopyControllers(const Object& oOther);

    //--------------------------------------------------------------------------
    // Scene, parent and model
    //--------------------------------------------------------------------------
    Scene* GetScene() const { return pScene; }
    // Entering a scene takes a reference; leaving releases it, which may
    // destroy the object. Either way the controllers start afresh.
    void SetScene(Scene* p);
    Object* GetParent() const { return (iFlags & kFlagHasParent) ? pParent : nullptr; }
    // A parent holds a reference; unparenting releases it. The same parent
    // again, this object itself or one of its descendants change nothing.
    void SetParent(Object* p, bool bKeepGlobalPlacement);
    // True when this object is one of the other's ancestors.
    bool IsAncestorOf(const Object* pOther) const;
    // The joint of the parent's skinned shape that drives this object's
    // transform from now on; kNoJoint unlinks. Without such a parent only
    // the link is kept.
    void SetTransformLinkedToParentSkeletonJoint(uint32 iJointID);
    uint32 GetParentJointID() const { return iParentJointID; }
    ObjectModel* GetModel() const { return pModel; }
    // A model's own default object holds no reference on it. True.
    bool SetModel(ObjectModel* p);
    void DetachModel() { SetModel(nullptr); }
    // A new model whose default object copies this object; an object that
    // has a model keeps it.
    bool CreateModel();
    // Takes the settings, parts, controllers and linked resources of the
    // model's default object; false without one.
    bool UpdateFromModel();
    // Copies state, placement, distances, fade, flags, controllers, parts and
    // linked resources of the other (never its identifier, parent, scene,
    // sector or references). The copy's placement is its own: dirty and
    // under its own parent, if any. True.
    bool Copy(const Object& oOther, bool bWithModel);

    //--------------------------------------------------------------------------
    // Combining a group of static shapes into one mesh (ObjectCombine.cpp)
    //--------------------------------------------------------------------------
    // Merges the meshes of the group's sub-objects, placed in the group's
    // frame, into one new mesh on the target's shape part: subsets of one
    // vertex format, index presence, material and colour presence share a
    // subset while it stays below 0xFFFF vertices. The target also takes the
    // sub-objects' sensors, a collider when every sub-object has one, and the
    // group's placement. The mesh is a temporary resource (the target must
    // then be a runtime object) or a persistent one of the name. Refused,
    // with the target untouched, unless the group is a group part alone
    // whose sub-objects are plain static shapes: no camera, group, light,
    // sfx, reflector or projector part, no controller, no skinned mesh,
    // curves, light map or map and blend overrides, triangle lists only, and
    // colliders on all of them or none. False also when the target's parts
    // cannot be made; the target is then the caller's to dispose of.
    static bool CombineObjectsGroup(Object* pGroup, Object* pTarget, const String& sName, bool bTemporary);

    //--------------------------------------------------------------------------
    // Linked resources: kept loaded for the object, once each
    //--------------------------------------------------------------------------
    void AddLinkedResource(Resource* p);
    void RemoveAllLinkedResources();
    bool CopyLinkedResources(const Object& oOther);
    uint32 GetLinkedResourceCount() const { return aLinkedResources.GetCount(); }
    Resource* GetLinkedResourceAt(uint32 i) const { return aLinkedResources[i]; }

    //--------------------------------------------------------------------------
    // Frame and notifications
    //--------------------------------------------------------------------------
    // The navigation, sound, animation (from the camera object) and AI
    // controllers, then the effects part.
    void RunOneFrame(float fFrameTime, Object* pCamera);
    // Refreshes the transform when forced or dirty and the sub-objects in
    // turn (passing over those whose transforms and bounds, and their
    // descendants', are up to date); tells the parts and recomputes the
    // bounds after a change. True when this object or a sub-object was
    // updated.
    bool Update(bool bForce);
    // The caller changed the active bit.
    void OnActivate();
    void OnDeactivate();
    // Re-initialises the controllers, then the parts.
    void Reinit();

    //--------------------------------------------------------------------------
    // Placement, bounds and distance fade
    //--------------------------------------------------------------------------
    Transform& GetTransform() { return oTransform; }
    const Transform& GetTransform() const { return oTransform; }
    // Global; the unit box round the global translation when no part gives
    // one.
    const Box& GetBoundingBox() const { return oBoundingBox; }
    const Sphere& GetBoundingSphere() const { return oBoundingSphere; }
    // Distance of the sphere's centre from the world origin.
    float GetBoundingSphereDistanceFromOrigin() const { return fBoundingSphereDistanceFromOrigin; }
    uint32 GetSector() const { return iSector; }
    void SetSector(uint32 i) { iSector = i; }
    void UpdateBoundingVolumesInternal();
    // The sub-objects' bounds (with the out-of-date ones below them first),
    // then this object's when out of date.
    void UpdateBoundingVolumes();
    // Marks the bounds out of date, and with bUp every ancestor's, with
    // bDown every descendant's.
    void InvalidateBoundingVolumesInternal(bool bUp, bool bDown);
    void InvalidateBoundingVolumes(bool bWithDescendants) { InvalidateBoundingVolumesInternal(true, bWithDescendants); }

    float GetClipStart() const { return fClipStart; }
    void SetClipStart(float f) { fClipStart = f; }
    float GetClipEnd() const { return fClipEnd; }
    void SetClipEnd(float f) { fClipEnd = f; }
    float GetFadeTime() const { return fFadeTime; }
    void SetFadeTime(float f) { fFadeTime = f; }
    float GetFadePosition() const { return fFadePosition; }
    // 0 faded out to 1 fully visible.
    float GetFadeFactor() const { return fFadeFactor; }
    // Advances the distance fade by one frame at the camera distance; only
    // with the distance-clipping flag. A frame of 1000 s ends any fade.
    void UpdateDistanceClipping(float fCameraDistance, float fFrameTime);

    //--------------------------------------------------------------------------
    // Queries
    //--------------------------------------------------------------------------
    bool IsVisible() const;
    bool IsReflectable() const;
    bool IsRefractable() const;
    bool IsInFrustum(const Frustum& oFrustum) const;
    // From the global translation.
    float DistTo(const Vector3& v) const;
    float SqrDistTo(const Vector3& v) const;
    // Adds the models the object and its sub-objects are made from; true
    // when something was added.
    bool SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aModels) const;
    // Adds what the object needs: its model's, controllers' and parts'
    // resources and its linked resources. True when something was added.
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bSkipModel) const;

    //--------------------------------------------------------------------------
    // Record. Loading fails, with an error in the log, on a record whose data
    // ends before its fields or whose counts exceed the bytes that hold
    // them; sections a part or controller of the object cannot hold are
    // passed over.
    //--------------------------------------------------------------------------
    // Reads the header, converting old kind codes. False when the data ends
    // before it.
    static bool LoadHeader(File& oFile, FileHeader& oHeader);
    // A whole record: the parts are made again for its type mask.
    bool Load(File& oFile);
    // The body of a record of that version, into an object whose parts
    // match the record's type mask.
    bool Load(File& oFile, uint8 iVersion);
    // Writes a version 49 record; false when a part or controller cannot
    // write its section, the record then being incomplete.
    bool Save(File& oFile);
    bool SaveLinkedResources(File& oFile);
    // Nothing before version 44. Resources that cannot be found are left
    // out.
    bool LoadLinkedResources(File& oFile, uint8 iVersion);

private:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void OnModelChanged();
    void OnParentChanged();
    void OnSceneWillChange();
    void OnSceneChanged();
    void OnUpdate();
    // Marks every descendant's bounds out of date.
    void InvalidateDescendantsBoundingVolumes();
    // Tells the scene the object's kind or controllers changed.
    void UpdateSceneCache();
    bool IsDefaultObjectOf(const ObjectModel* pOf) const;
    // The body of a record whose type mask is iStoredType: a section of a
    // kind the object has no part for is passed over.
    bool LoadBody(File& oFile, uint8 iVersion, uint32 iStoredType);
    // The controllers of the stored flags, each made and loaded in turn.
    bool LoadControllers(File& oFile, uint8 iVersion, uint32 iStoredFlags);

    // What the update of a group reads of each sub-object comes first, and
    // together: the kind and state words, the box, then the transform, whose
    // flags and change mark lead it.
    uint32 iType;
    uint32 iFlags;
    uint32 iRuntimeFlags;
    int32 iRefCount;
    Box oBoundingBox;
    Transform oTransform;
    uint32 iID;
    uint32 iSector;
    float fActivationDistance;
    float fDeactivationDistance;
    float fClipStart;
    float fClipEnd;
    float fFadeTime;
    float fFadePosition;
    float fFadeFactor;
    ObjectModel* pModel;
    Object* pParent;
    Scene* pScene;
    Sphere oBoundingSphere;
    float fBoundingSphereDistanceFromOrigin;
    uint32 iParentJointID;
    ObjectAttributes* aAttributes[kAttributeCount];
    AIController* pAIController;
    AnimController* pAnimController;
    NAVController* pNAVController;
    DYNController* pDYNController;
    SoundController* pSoundController;
    Array<Resource*> aLinkedResources;
    ObjectEditionData* pEditionData;
    uint32 iStaticRefCount;
};

} // namespace EngineCore
} // namespace Torvane
