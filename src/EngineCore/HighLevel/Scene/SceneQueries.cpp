//------------------------------------------------------------------------------
// What the scene answers about its objects without changing them: counts,
// searches by volume and frustum, the ray cast against shape meshes, names
// and the editor's numbered names, the resources and object models the scene
// uses, and the bounding sphere of the whole scene. The sensor picks live
// with the sensor pass (SceneSensors.cpp).
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Answers questions about a scene by walking its objects through one iterator: small helpers apply
// a lambda to the objects of a type mask, and the Scene methods supply the test. Searches append
// to the caller's array without emptying it, so results of several calls can be gathered in one
// list. The reference searches collect from the objects and then from the scene's other parts, and
// their name variants filter that list afterwards. Name searches read edition data and pass over
// objects without it. LaunchRay and GenerateValidObjectName both work in the member
// aScratchObjects, so one must not run while the other is still reading it.
const char* const kNewObjectName = "New Object";
// What ends a numbered name's base: " (" then the number and ")".
const char* const kNumberOpening = " (";

// Calls f on each object of the mask in iteration order.
template <typename F>
void ForEachObject(const Scene* pScene, uint32 iTypeMask, F f)
{
    // f has no way to stop the walk, so a search that ends at its first hit needs a loop of its
    // own, as in SearchObjectWithName.
    SceneObjectIterator it(pScene);
    for (Object* p = it.GetFirstObject(iTypeMask); p; p = it.GetNextObject()) f(p);
}

// Counts the objects of the mask for which fTakes returns true; the counting methods of Scene
// differ only in the predicate they pass.
template <typename F>
uint32 CountObjects(const Scene* pScene, uint32 iTypeMask, F fTakes)
{
    uint32 n = 0;
    ForEachObject(pScene, iTypeMask, [&](Object* p) { n += fTakes(p) ? 1 : 0; });
    return n;
}

// Either condition is enough: an object without the flag still counts as temporary when it reports
// itself as runtime.
bool IsTemporary(const Object* p)
{
    return (p->GetFlags() & Object::kFlagTemporary) || p->IsRuntime();
}

// Reads only the object's own flag; the parent is not looked up.
bool IsInGroup(const Object* p)
{
    return (p->GetFlags() & Object::kFlagHasParent) != 0;
}

// The text compared: as it is, or in lower case.
String Folded(const String& s, bool bCaseSensitive)
{
    // Works on a copy, because ToLower changes the string in place and the caller's text must stay
    // as it was.
    String o(s);
    if (!bCaseSensitive) o.ToLower();
    return o;
}

// Whether the name begins with (or contains) the already folded text.
bool NameMatches(const String& sName, const String& sFoldedText, bool bCaseSensitive, bool bBeginsWith)
{
    // Only the name is folded here. The text has to be folded by the caller with the same
    // bCaseSensitive, otherwise a capital in it could not match a lowered name.
    const String sFolded = Folded(sName, bCaseSensitive);
    return bBeginsWith ? sFolded.BeginsBy(sFoldedText) : sFolded.Contains(sFoldedText);
}

// Shared body of the two public name searches. The result tells whether this call added something,
// whatever aOut held before.
bool SearchObjectsByName(const Scene* pScene, uint32 iTypeMask, const String& sText, Array<Object*>& aOut,
                         bool bCaseSensitive, bool bBeginsWith)
{
    // An empty text finds nothing instead of matching every name.
    if (sText.IsEmpty()) return false;
    const String sFoldedText = Folded(sText, bCaseSensitive);
    bool bAdded = false;
    ForEachObject(pScene, iTypeMask, [&](Object* p) {
        const ObjectEditionData* pEdition = p->GetEditionData();
        // Leaves the lambda for this object only; the walk goes on with the next one. Each object
        // that reaches aOut therefore has edition data, which GenerateValidObjectName relies on.
        if (!pEdition || pEdition->GetName().IsEmpty()) return;
        if (!NameMatches(pEdition->GetName(), sFoldedText, bCaseSensitive, bBeginsWith)) return;
        aOut.Add(p);
        bAdded = true;
    });
    return bAdded;
}

// After a search that found something, removes the entries whose non-empty
// name does not match the text (those with an empty name stay); false when
// nothing was found or the text is empty.
template <typename T, typename GetName>
bool FilterFound(bool bFound, Array<T>& a, const String& sText, bool bCaseSensitive, bool bBeginsWith, GetName fName)
{
    // With an empty text the result is false, yet the entries already collected stay in the array
    // unfiltered.
    if (!bFound || sText.IsEmpty()) return false;
    const String sFoldedText = Folded(sText, bCaseSensitive);
    uint32 i = 0;
    // The whole array is filtered, including entries the caller had in it before the search. After
    // a removal i stays put, so that the entry now in that slot is tested too.
    while (i < a.GetCount())
    {
        const String& sName = fName(a[i]);
        if (!sName.IsEmpty() && !NameMatches(sName, sFoldedText, bCaseSensitive, bBeginsWith))
            a.RemoveAt(i);
        else
            i++;
    }
    // Still true when the filter has removed every entry: the value reports that the search found
    // something, so callers should look at the array's count.
    return true;
}

// Name getter handed to FilterFound for lists of resource references.
const String& NameOfReference(const ResourceRef& o)
{
    return o.sName;
}

// Name getter handed to FilterFound for lists of object models.
const String& NameOfModel(ObjectModel* p)
{
    return p->GetName();
}

// The n of "<base> (n)", read from the leading digits (0 without any); -1
// when the name has another form.
int32 NumberAfterBase(const String& sName, const String& sBase)
{
    // For the base "Door" the prefix is "Door (", 6 characters, so the digits of "Door (12)" start
    // at index 6 and the result is 12.
    const String sPrefix = sBase + kNumberOpening;
    const uint32 iPrefix = sPrefix.GetCharCount();
    const uint32 iLength = sName.GetCharCount();
    // The length test requires at least one character after the prefix, which the closing bracket
    // can fill: "Door ()" passes and gives 0, while "Door (" and "Doorway" give -1.
    if (iLength < iPrefix + 1 || !sName.BeginsBy(sPrefix) || sName.GetBuffer()[iLength - 1] != ')') return -1;
    // 64 bits leave room for the multiplication by ten, since n is at most 0x7FFFFFFE before each
    // step.
    int64 n = 0;
    for (const char* p = sName.GetBuffer() + iPrefix; *p >= '0' && *p <= '9'; p++)
    {
        n = n * 10 + (*p - '0');
        // Stops one below the largest int32, so that the caller can still add 1 without overflow.
        if (n > 0x7FFFFFFE) return 0x7FFFFFFE;
    }
    return (int32)n;
}

// Fixes the resource's own type to texture, while eType stays the type the caller asked for.
bool AddTextureReference(GFXTexture* p, Resource::Type eType, Array<ResourceRef>& aOut, bool bModifiedOnly)
{
    return Resource::AddReference(p, Resource::kTypeTexture, eType, aOut, bModifiedOnly);
}
} // namespace

//------------------------------------------------------------------------------
// Counts and searches by volume
//------------------------------------------------------------------------------
uint32 Scene::SearchObjectCount(uint32 iTypeMask) const
{
    return CountObjects(this, iTypeMask, [](const Object*) { return true; });
}

uint32 Scene::SearchTemporaryObjectCount(uint32 iTypeMask) const
{
    return CountObjects(this, iTypeMask, IsTemporary);
}

uint32 Scene::SearchInGroupObjectCount(uint32 iTypeMask) const
{
    return CountObjects(this, iTypeMask, IsInGroup);
}

uint32 Scene::SearchSaveableObjectCount(uint32 iTypeMask) const
{
    // An object may be both temporary and in a group, so this is not the total minus the other two
    // counts: of 10 objects with 3 temporary, 4 in a group and 1 of them both, 4 are saveable.
    return CountObjects(this, iTypeMask, [](const Object* p) { return !IsTemporary(p) && !IsInGroup(p); });
}

bool Scene::SearchAllObjects(uint32 iTypeMask, Array<Object*>& aOut) const
{
    bool bAdded = false;
    // Add stands on the left of the || so that it runs for each object; the other way round, the
    // first success would end the adding. A negative result from Add counts as not added.
    ForEachObject(this, iTypeMask, [&](Object* p) { bAdded = aOut.Add(p) >= 0 || bAdded; });
    return bAdded;
}

bool Scene::SearchCollidingObjects(uint32 iTypeMask, const Sphere& oSphere, Array<Object*>& aOut) const
{
    bool bAdded = false;
    ForEachObject(this, iTypeMask, [&](Object* p) {
        // Compares squared distances, which spares a square root. Spheres that merely touch do not
        // collide: with radii 1 and 2 and centres 3 apart, 9 >= 9 leaves the object out.
        const Sphere& o = p->GetBoundingSphere();
        const float fReach = o.fRadius + oSphere.fRadius;
        if (o.oCenter.SqrDistTo(oSphere.oCenter) >= fReach * fReach) return;
        aOut.Add(p);
        bAdded = true;
    });
    return bAdded;
}

bool Scene::SearchCollidingObjects(uint32 iTypeMask, const Object* pObject, Array<Object*>& aOut) const
{
    // A null object gives false. The object itself is not excluded, so it appears in its own
    // result when the mask includes it and its radius is not zero.
    return pObject && SearchCollidingObjects(iTypeMask, pObject->GetBoundingSphere(), aOut);
}

bool Scene::SearchCollidingObjects(uint32 iTypeMask, const Ray3& oRay, Array<Object*>& aOut) const
{
    bool bAdded = false;
    ForEachObject(this, iTypeMask, [&](Object* p) {
        // Tests the bounding sphere only, so an object can be listed although the ray misses its
        // mesh; LaunchRay does the finer test.
        if (!oRay.Intersect(p->GetBoundingSphere())) return;
        aOut.Add(p);
        bAdded = true;
    });
    return bAdded;
}

bool Scene::SearchAllObjectsInFrustum(uint32 iTypeMask, const Frustum& oFrustum, Array<Object*>& aOut) const
{
    bool bAny = false;
    ForEachObject(this, iTypeMask, [&](Object* p) {
        // Set before the frustum test: the result is true as soon as the mask has an object, even
        // if none lies in the frustum and aOut gains nothing. The other volume searches return
        // true only after adding something.
        bAny = true;
        if (p->IsInFrustum(oFrustum)) aOut.Add(p);
    });
    return bAny;
}

//------------------------------------------------------------------------------
// Ray cast against shape meshes
//------------------------------------------------------------------------------
bool Scene::LaunchRay(uint32 iTypeMask, const Ray3& oRay, Object*& pObject, Vector3* pHitPoint,
                      Vector3* pHitNormal)
{
    // Cleared first, so that the caller gets null on each path that returns false.
    pObject = nullptr;
    aScratchObjects.RemoveAll(false);
    // The bounding spheres narrow the candidates before the costlier mesh test. Nothing was added
    // when this returns early, so the scratch list is already empty.
    if (!SearchCollidingObjects(iTypeMask, oRay, aScratchObjects)) return false;
    // Mesh hits are squared distances from the segment's start.
    float fBest = (oRay.oEnd - oRay.oOrigin).GetSquaredLength();
    // fBest starts at the segment's squared length, so a mesh hit at or beyond the end is refused.
    // For a segment of length 10 it starts at 100; a hit at distance 5 brings it to 25, and later
    // objects must then be below 25.
    for (uint32 i = 0; i < aScratchObjects.GetCount(); i++)
    {
        Object* p = aScratchObjects[i];
        const ObjectShapeAttributes* pShape =
            static_cast<const ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
        uint32 iSubset = 0;
        float fValue = 0.0f;
        // Objects without shape attributes, or whose mesh the ray misses, are passed over before
        // fValue is read.
        if (!pShape || !pShape->SearchNearestIntersectingMeshSubset(oRay, iSubset, &fValue, nullptr)) continue;
        // The strict comparison keeps the object met first when two hits are equally far.
        if (fValue < fBest)
        {
            fBest = fValue;
            pObject = p;
        }
    }
    aScratchObjects.RemoveAll(false);
    if (!pObject) return false;
    // fBest is a squared distance, so its root is the factor along the direction: 25 places the
    // point 5 times the direction from the origin.
    if (pHitPoint) *pHitPoint = oRay.oOrigin + oRay.GetDirection() * std::sqrt(fBest);
    if (pHitNormal) *pHitNormal = Vector3(0.0f, 1.0f, 0.0f);
    return true;
}

//------------------------------------------------------------------------------
// Names
//------------------------------------------------------------------------------
Object* Scene::SearchObjectWithName(uint32 iTypeMask, const String& sName, bool) const
{
    // Without this, an empty text would equal the name of an unnamed object.
    if (sName.IsEmpty()) return nullptr;
    SceneObjectIterator it(this);
    for (Object* p = it.GetFirstObject(iTypeMask); p; p = it.GetNextObject())
    {
        const ObjectEditionData* pEdition = p->GetEditionData();
        // The whole name must be equal; the first match in iteration order wins when several
        // objects share it.
        if (pEdition && pEdition->GetName() == sName) return p;
    }
    return nullptr;
}

bool Scene::SearchObjectsWitchNameBeginsWith(uint32 iTypeMask, const String& sText, Array<Object*>& aOut,
                                             bool bCaseSensitive) const
{
    return SearchObjectsByName(this, iTypeMask, sText, aOut, bCaseSensitive, true);
}

bool Scene::SearchObjectsWitchNameContains(uint32 iTypeMask, const String& sText, Array<Object*>& aOut,
                                           bool bCaseSensitive) const
{
    return SearchObjectsByName(this, iTypeMask, sText, aOut, bCaseSensitive, false);
}

// Drops an existing number from the name, finds the highest number in use on that base and returns
// the next one. With "Door" and "Door (3)" in the scene, both names yield "Door (4)". The object
// is not renamed here; the caller sets the name.
String Scene::GenerateValidObjectName(const String& sName)
{
    if (sName.IsEmpty()) return String(kNewObjectName);
    String sBase(sName);
    if (sName.GetCharCount() >= 3)
    {
        // The last " (" is taken, so "Door (old) (2)" keeps the base "Door (old)". What follows it
        // is not checked for digits: "Door (old)" is cut to "Door".
        const int32 iCut = sName.FindLast(kNumberOpening);
        if (iCut >= 0) sBase = sName.Left((uint32)iCut);
    }
    aScratchObjects.RemoveAll(false);
    // No object name begins with the base, so it is free and needs no number.
    if (!SearchObjectsWitchNameBeginsWith(Object::kTypeAll, sBase, aScratchObjects, true)) return sBase;
    int32 iHighest = 0;
    for (uint32 i = 0; i < aScratchObjects.GetCount(); i++)
    {
        // Names that merely share the beginning, such as "Doorway", give -1 and never raise the
        // highest number. GetEditionData is not null here because the search skips objects without
        // it.
        const int32 n = NumberAfterBase(aScratchObjects[i]->GetEditionData()->GetName(), sBase);
        if (n > iHighest) iHighest = n;
    }
    aScratchObjects.RemoveAll(false);
    String sOut;
    sOut.Format("%s (%d)", sBase.GetBuffer(), iHighest + 1);
    return sOut;
}

// Names objects after their models and then numbers them. The first loop must finish before the
// second starts, or an old "Tree (7)" not yet reset would push the new numbers up.
void Scene::RebuildObjectsNames()
{
    for (uint32 i = 0; i < oObjects.GetCount(); i++)
    {
        Object* p = oObjects.GetAt(i);
        if (p->GetEditionData() && p->GetModel()) p->GetEditionData()->SetName(p->GetModel()->GetName());
    }
    for (uint32 i = 0; i < oObjects.GetCount(); i++)
    {
        Object* p = oObjects.GetAt(i);
        // Each new name is visible to the next search, and an object also finds its own current
        // name: three objects named "Tree" become "Tree (1)", "Tree (2)" and "Tree (3)". An empty
        // name becomes the default name, without a number.
        if (ObjectEditionData* pEdition = p->GetEditionData())
            pEdition->SetName(GenerateValidObjectName(pEdition->GetName()));
    }
}

//------------------------------------------------------------------------------
// Referenced resources and object models
//------------------------------------------------------------------------------
bool Scene::SearchReferencedResources(uint32 iObjectType, Resource::Type eType, Array<ResourceRef>& aOut,
                                      bool bModifiedOnly, bool bPass, bool bSkipTerrain)
{
    // iObjectType limits only the walk over the objects; the sources after it are asked whatever
    // the mask is. In each step the call stands left of || bAdded, so an earlier find does not
    // skip it.
    bool bAdded = false;
    ForEachObject(this, iObjectType, [&](Object* p) {
        bAdded = p->SearchReferencedResources(eType, aOut, bModifiedOnly, bPass) || bAdded;
    });
    if (pSoundManager) bAdded = pSoundManager->SearchReferencedResources(eType, aOut, bModifiedOnly) || bAdded;
    if (pDynamicsManager)
        bAdded = pDynamicsManager->SearchReferencedResources(eType, aOut, bModifiedOnly) || bAdded;
    if (eType == Resource::kTypeAll || eType == Resource::kTypeTexture)
    {
        bAdded = AddTextureReference(GetBackgroundTexture(), eType, aOut, bModifiedOnly) || bAdded;
        // Fixes the order in which the faces are appended, negative before positive on each axis,
        // which is the reverse of the enum's order within an axis.
        static const SkyBoxFace kFaces[kSkyBoxFaceCount] = {kSkyBoxNegativeX, kSkyBoxPositiveX,
                                                            kSkyBoxNegativeY, kSkyBoxPositiveY,
                                                            kSkyBoxNegativeZ, kSkyBoxPositiveZ};
        for (SkyBoxFace e : kFaces) bAdded = AddTextureReference(GetSkyBoxTexture(e), eType, aOut, bModifiedOnly) || bAdded;
    }
    if (pTerrain && !bSkipTerrain)
        bAdded = pTerrain->SearchReferencedResources(eType, aOut, bModifiedOnly, bPass) || bAdded;
    if (HasOcean() && (eType == Resource::kTypeAll || eType == Resource::kTypeTexture))
        bAdded = AddTextureReference(GetOcean().pFoamMap, eType, aOut, bModifiedOnly) || bAdded;
    return bAdded;
}

bool Scene::SearchReferencedResourcesWitchNameContains(uint32 iObjectType, Resource::Type eType,
                                                       const String& sText, Array<ResourceRef>& aOut,
                                                       bool bCaseSensitive)
{
    // Collects modified and unmodified resources, terrain included, since the two last flags and
    // bModifiedOnly are false; the name test then runs on the finished list.
    const bool bFound = SearchReferencedResources(iObjectType, eType, aOut, false, false, false);
    return FilterFound(bFound, aOut, sText, bCaseSensitive, false, NameOfReference);
}

bool Scene::SearchReferencedResourcesWitchNameBeginsWith(uint32 iObjectType, Resource::Type eType,
                                                         const String& sText, Array<ResourceRef>& aOut,
                                                         bool bCaseSensitive)
{
    const bool bFound = SearchReferencedResources(iObjectType, eType, aOut, false, false, false);
    return FilterFound(bFound, aOut, sText, bCaseSensitive, true, NameOfReference);
}

bool Scene::SearchReferencedObjectModels(uint32 iObjectType, Array<ObjectModel*>& aOut, bool bTerrainOnly)
{
    bool bAdded = false;
    // With bTerrainOnly the objects are left out and only the terrain, if there is one, is asked.
    if (!bTerrainOnly)
    {
        ForEachObject(this, iObjectType, [&](Object* p) {
            bAdded = p->SearchReferencedObjectModels(iObjectType, aOut) || bAdded;
        });
    }
    if (pTerrain) bAdded = pTerrain->SearchReferencedObjectModels(iObjectType, aOut) || bAdded;
    return bAdded;
}

bool Scene::SearchReferencedObjectModelsWitchNameContains(uint32 iObjectType, const String& sText,
                                                          Array<ObjectModel*>& aOut, bool bCaseSensitive)
{
    const bool bFound = SearchReferencedObjectModels(iObjectType, aOut, false);
    return FilterFound(bFound, aOut, sText, bCaseSensitive, false, NameOfModel);
}

bool Scene::SearchReferencedObjectModelsWitchNameBeginsWith(uint32 iObjectType, const String& sText,
                                                            Array<ObjectModel*>& aOut, bool bCaseSensitive)
{
    const bool bFound = SearchReferencedObjectModels(iObjectType, aOut, false);
    return FilterFound(bFound, aOut, sText, bCaseSensitive, true, NameOfModel);
}

//------------------------------------------------------------------------------
// Bounding sphere
//------------------------------------------------------------------------------
Sphere Scene::ComputeBoundingSphere(uint32 iTypeMask, bool bExcludeActiveCamera)
{
    // Runs before the spheres are read, since both walks below depend on the objects' current
    // bounds.
    UpdateAllObjects();
    // Null when nothing is to be skipped, which excludes no object because the walk ends at a null
    // pointer and never passes one on.
    const Object* pSkipped = bExcludeActiveCamera ? pActiveCamera : nullptr;
    Vector3 oSum(0.0f, 0.0f, 0.0f);
    uint32 n = 0;
    ForEachObject(this, iTypeMask, [&](Object* p) {
        if (p == pSkipped) return;
        oSum += p->GetBoundingSphere().oCenter;
        n++;
    });
    // Starts from the mean of the centres with radius 0: centres at x = 0 and x = 10 start it at x
    // = 5. Without objects the division is avoided and the result is a zero sphere at the origin.
    Sphere oOut(n ? oSum / (float)n : oSum, 0.0f);
    // A second walk is needed because the mean is known only after the first. It must skip the
    // same object, or the sphere would also enclose the excluded camera.
    ForEachObject(this, iTypeMask, [&](Object* p) {
        if (p != pSkipped) oOut.Extend(p->GetBoundingSphere());
    });
    return oOut;
}

} // namespace EngineCore
} // namespace Torvane
