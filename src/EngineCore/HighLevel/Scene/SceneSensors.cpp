//------------------------------------------------------------------------------
// The sensor pass: the frame's sensor objects are paired, their overlapping
// sensor entries kept as contacts from frame to frame, and the AI models of
// both objects told when a contact begins, lasts and ends.
//
// A contact's state: 3 found this frame for the first time, 2 found again,
// 1 carried over and not (yet) found. The events are queued as messages, so
// handlers hear them when the queue is flushed in the next frame.
//
// The pair search sorts the objects on their radial reach (the distance of
// the bounding sphere from the origin less its radius): an object can only
// meet later ones whose reach starts before its own sphere ends. Only
// enabled entries of type 2 take part, in the pass and in the ray picks.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <cmath>
#include <cstdlib>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const char* const kBeginHandler = "onSensorCollisionBegin";
const char* const kHandler = "onSensorCollision";
const char* const kEndHandler = "onSensorCollisionEnd";

enum ContactState : int8
{
    kContactGone = 0,
    kContactCarried = 1,
    kContactSeenAgain = 2,
    kContactNew = 3,
};

// A contact key's words: the high side's identifier and sensor, then the
// low side's. Whole identifiers: two objects never share a key's side.
enum KeyWord
{
    kKeyLowSensor = 0,
    kKeyLowObject = 1,
    kKeyHighSensor = 2,
    kKeyHighObject = 3,
};

typedef ObjectSensorAttributes::Sensor Sensor;
const uint8 kSensorTypeTested = kObjectSensorTypeDefault;

// An object's placement as the sensor tests take it: its global position
// and unit axes, without scale.
struct Frame
{
    explicit Frame(const Object* p)
        : oOrigin(p->GetTransform().GetTranslation(Transform::kSpaceGlobal)),
          aAxes{p->GetTransform().GetXAxis(Transform::kSpaceGlobal), p->GetTransform().GetYAxis(Transform::kSpaceGlobal),
                p->GetTransform().GetZAxis(Transform::kSpaceGlobal)}
    {
    }
    // A global point in the object's frame.
    Vector3 ToLocal(const Vector3& v) const
    {
        const Vector3 d = v - oOrigin;
        return Vector3(d.Dot(aAxes[0]), d.Dot(aAxes[1]), d.Dot(aAxes[2]));
    }
    Vector3 ToGlobal(const Vector3& v) const { return oOrigin + aAxes[0] * v.x + aAxes[1] * v.y + aAxes[2] * v.z; }

    Vector3 oOrigin;
    Vector3 aAxes[3];
};

const ObjectSensorAttributes* SensorsOf(const Object* p)
{
    return static_cast<const ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
}

bool IsTested(const Sensor& o)
{
    return o.IsActive() && o.iType == kSensorTypeTested;
}

// Where the object's bounding sphere begins, seen from the origin; a broken
// placement sorts last.
float RadialReach(const Object* p)
{
    const float f = p->GetBoundingSphereDistanceFromOrigin() - p->GetBoundingSphere().fRadius;
    return std::isnan(f) ? Math::kMaxFloat : f;
}

// Orders the sensor objects on their radial reach; equal reaches compare
// equal, so that the order is one the sort can rely on.
int SensorObject_SortFunc(const void* a, const void* b)
{
    const float fA = RadialReach(*static_cast<Object* const*>(a));
    const float fB = RadialReach(*static_cast<Object* const*>(b));
    return fA < fB ? -1 : (fA > fB ? 1 : 0);
}

// Orders contact keys as the contact table does.
int ContactKey_SortFunc(const void* a, const void* b)
{
    return HashTableOrder::By128::Compare(*static_cast<const uint128*>(a), *static_cast<const uint128*>(b));
}

bool BoxesOverlap(const Box& a, const Box& b)
{
    for (int i = 0; i < 3; i++)
    {
        if (!(a.oMin[i] <= b.oMax[i] && a.oMax[i] >= b.oMin[i])) return false;
    }
    return true;
}

// The squared distance from a point to a box, 0 inside.
float SqrDistToBox(const Vector3& v, const Box& b)
{
    float f = 0.0f;
    for (int i = 0; i < 3; i++)
    {
        const float d = v[i] < b.oMin[i] ? b.oMin[i] - v[i] : (v[i] > b.oMax[i] ? v[i] - b.oMax[i] : 0.0f);
        f += d * d;
    }
    return f;
}

// One side of a pair: the object, its frame and sensors.
struct Side
{
    explicit Side(const Object* p) : pObject(p), oFrame(p), pSensors(SensorsOf(p)) {}
    const Object* pObject;
    Frame oFrame;
    const ObjectSensorAttributes* pSensors;
};

bool SphereMeetsBox(const Sphere& oSphere, const Side& oBoxSide, uint32 iBox)
{
    const Vector3 v = oBoxSide.oFrame.ToLocal(oSphere.oCenter);
    return SqrDistToBox(v, oBoxSide.pSensors->GetSensorLocalBoxScaledAt(iBox)) <= oSphere.fRadius * oSphere.fRadius;
}

// A box entry as an oriented box: global centre, half extents and axes.
struct OrientedBox
{
    OrientedBox(const Side& o, uint32 i)
    {
        const Box b = o.pSensors->GetSensorLocalBoxScaledAt(i);
        const Vector3 c = o.oFrame.ToGlobal((b.oMin + b.oMax) / 2.0f);
        for (int k = 0; k < 3; k++)
        {
            aCentre[k] = c[k];
            aHalf[k] = std::fabs(b.oMax[k] - b.oMin[k]) / 2.0f;
            for (int j = 0; j < 3; j++) aAxes[3 * k + j] = o.oFrame.aAxes[k][j];
        }
    }
    float aHalf[3];
    float aCentre[3];
    float aAxes[9];
};

bool EntriesOverlap(const Side& f, uint32 k, const Side& g, uint32 l)
{
    const uint8 iShapeK = f.pSensors->GetSensorAt(k).iShape;
    const uint8 iShapeL = g.pSensors->GetSensorAt(l).iShape;
    const bool bSphereK = iShapeK == kObjectSensorShapeTypeSphere, bBoxK = iShapeK == kObjectSensorShapeTypeBox;
    const bool bSphereL = iShapeL == kObjectSensorShapeTypeSphere, bBoxL = iShapeL == kObjectSensorShapeTypeBox;
    if (bSphereK && bSphereL)
    {
        const Sphere a = f.pSensors->GetSensorSphereAt(k);
        const Sphere b = g.pSensors->GetSensorSphereAt(l);
        const float fReach = a.fRadius + b.fRadius;
        return a.oCenter.SqrDistTo(b.oCenter) < fReach * fReach;
    }
    if (bSphereK && bBoxL) return SphereMeetsBox(f.pSensors->GetSensorSphereAt(k), g, l);
    if (bBoxK && bSphereL) return SphereMeetsBox(g.pSensors->GetSensorSphereAt(l), f, k);
    if (bBoxK && bBoxL)
    {
        const OrientedBox a(f, k), b(g, l);
        return Math::TestOBBIntersection(a.aHalf, a.aCentre, a.aAxes, b.aHalf, b.aCentre, b.aAxes);
    }
    return false;
}

// Queues the handler to each enabled AI instance of the object whose model
// has it switched on.
void SendToInstances(MessageManager* pMessages, Object* pObject, const char* pHandler, uint8 iOwnSensor,
                     const Object* pOther, uint8 iOtherSensor)
{
    AIController* pController = pObject->GetAIController();
    for (uint32 i = 0; pController && i < pController->GetAIInstanceCount(); i++)
    {
        const AIInstance* pInstance = pController->GetAIInstanceAt(i);
        if (!pInstance || !pInstance->ReceivesEvent(pHandler)) continue;
        pMessages->PushMessageArgument(pHandler);
        pMessages->PushMessageArgument((float)iOwnSensor);
        pMessages->PushMessageArgument(pOther);
        pMessages->PushMessageArgument((float)iOtherSensor);
        pMessages->SendAIMessage(pObject, pInstance->GetModel()->GetShortName().GetBuffer(),
                                 MessageManager::kAIMessageTypeObjectEvent);
    }
}

// The events of one side of a contact in that state.
void SendContactEvents(MessageManager* pMessages, Object* pObject, int8 iState, uint8 iOwnSensor,
                       const Object* pOther, uint8 iOtherSensor)
{
    if (!pObject || !(pObject->GetFlags() & Object::kFlagHasAIController)) return;
    if (iState == kContactCarried)
    {
        SendToInstances(pMessages, pObject, kEndHandler, iOwnSensor, pOther, iOtherSensor);
        return;
    }
    if (iState == kContactNew) SendToInstances(pMessages, pObject, kBeginHandler, iOwnSensor, pOther, iOtherSensor);
    SendToInstances(pMessages, pObject, kHandler, iOwnSensor, pOther, iOtherSensor);
}
} // namespace

uint128 Scene::MakeSensorContactKey(uint32 iObjectA, uint8 iSensorA, uint32 iObjectB, uint8 iSensorB)
{
    // The larger identifier goes low; A on a tie.
    const bool bALow = iObjectA >= iObjectB;
    uint128 o;
    o.w[kKeyLowObject] = bALow ? iObjectA : iObjectB;
    o.w[kKeyLowSensor] = bALow ? iSensorA : iSensorB;
    o.w[kKeyHighObject] = bALow ? iObjectB : iObjectA;
    o.w[kKeyHighSensor] = bALow ? iSensorB : iSensorA;
    return o;
}

void Scene::NoteSensorContacts(const Object* pF, const Object* pG)
{
    const Side f(pF), g(pG);
    if (!f.pSensors || !g.pSensors) return;
    for (uint32 k = 0; k < f.pSensors->GetSensorCount(); k++)
    {
        const Sensor& a = f.pSensors->GetSensorAt(k);
        if (!IsTested(a)) continue;
        for (uint32 l = 0; l < g.pSensors->GetSensorCount(); l++)
        {
            const Sensor& b = g.pSensors->GetSensorAt(l);
            if (!IsTested(b) || !(a.iCategoryBits & b.iMaskBits) || !(b.iCategoryBits & a.iMaskBits)) continue;
            if (!EntriesOverlap(f, k, g, l)) continue;
            const uint128 iKey = MakeSensorContactKey(pF->GetID(), a.iID, pG->GetID(), b.iID);
            if (int8* pState = oSensorContacts.Get(iKey))
            {
                if (*pState != kContactNew) *pState = kContactSeenAgain;
            }
            else
                aNewSensorContacts.Add(iKey);
        }
    }
}

void Scene::SearchSensorContacts()
{
    const uint32 n = aSensorObjects.GetCount();
    if (n == 0) return;
    qsort(aSensorObjects.GetItems(), n, sizeof(Object*), SensorObject_SortFunc);
    for (uint32 i = 0; i < n; i++)
    {
        const Object* f = aSensorObjects[i];
        const float fEnd = f->GetBoundingSphereDistanceFromOrigin() + f->GetBoundingSphere().fRadius;
        const bool bAIF = (f->GetFlags() & Object::kFlagHasAIController) != 0;
        for (uint32 j = i + 1; j < n; j++)
        {
            const Object* g = aSensorObjects[j];
            if (RadialReach(g) > fEnd) break;
            if (!bAIF && !(g->GetFlags() & Object::kFlagHasAIController)) continue;
            // The box test first: it is the cheaper one and drops most pairs.
            if (!BoxesOverlap(f->GetBoundingBox(), g->GetBoundingBox())) continue;
            if (pSectorManager && !pSectorManager->AreSectorsOverlapping(f->GetSector(), g->GetSector())) continue;
            NoteSensorContacts(f, g);
        }
    }
    TakeNewSensorContacts();
}

void Scene::TakeNewSensorContacts()
{
    const uint32 nNew = aNewSensorContacts.GetCount();
    if (nNew == 0) return;
    // The new contacts in key order, merged with the table into a new one
    // in one pass: inserted one by one, each would move the table's later
    // contacts up. A key found twice (two sensors of one object with one
    // identifier) is taken once.
    qsort(aNewSensorContacts.GetItems(), nNew, sizeof(uint128), ContactKey_SortFunc);
    IntegerHashTable128<int8> oMerged;
    const uint32 nOld = oSensorContacts.GetCount();
    bool bMerged = true;
    for (uint32 i = 0, j = 0; bMerged && (i < nOld || j < nNew);)
    {
        if (j == nNew || (i < nOld && HashTableOrder::By128::Compare(oSensorContacts.GetKeyAt(i),
                                                                     aNewSensorContacts[j]) < 0))
        {
            bMerged = oMerged.Add(oSensorContacts.GetKeyAt(i), oSensorContacts.GetAt(i));
            i++;
            continue;
        }
        const uint128 iKey = aNewSensorContacts[j];
        while (j < nNew && aNewSensorContacts[j] == iKey) j++;
        bMerged = oMerged.Add(iKey, kContactNew);
    }
    if (bMerged)
        oSensorContacts = oMerged;
    else
    {
        // Without the room for a second table they go in one by one.
        for (uint32 j = 0; j < nNew; j++)
            if (!oSensorContacts.Contains(aNewSensorContacts[j]))
                oSensorContacts.Add(aNewSensorContacts[j], kContactNew);
    }
    aNewSensorContacts.RemoveAll();
}

void Scene::UpdateSensors()
{
    Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr;
    if (!pMessages) return;

    SearchSensorContacts();
    // Once a contact has ended, those that go on are taken into a new table
    // in one pass, in their order: removing each that ended would move all
    // after it down. A pass in which none ended makes no table.
    IntegerHashTable128<int8> oKept;
    bool bAnyEnded = false, bKeptAll = true;
    for (uint32 i = 0; i < oSensorContacts.GetCount(); i++)
    {
        const uint128 iKey = oSensorContacts.GetKeyAt(i);
        int8& iState = oSensorContacts.GetAt(i);
        Object* pHigh = GetObjectWithID(iKey.w[kKeyHighObject]);
        Object* pLow = GetObjectWithID(iKey.w[kKeyLowObject]);
        const uint8 iHighSensor = (uint8)iKey.w[kKeyHighSensor], iLowSensor = (uint8)iKey.w[kKeyLowSensor];
        SendContactEvents(pMessages, pHigh, iState, iHighSensor, pLow, iLowSensor);
        SendContactEvents(pMessages, pLow, iState, iLowSensor, pHigh, iHighSensor);
        if (iState == kContactCarried)
        {
            if (!bAnyEnded)
                for (uint32 k = 0; k < i; k++)
                    bKeptAll = bKeptAll && oKept.Add(oSensorContacts.GetKeyAt(k), kContactCarried);
            iState = kContactGone;
            bAnyEnded = true;
            continue;
        }
        iState = kContactCarried;
        if (bAnyEnded) bKeptAll = bKeptAll && oKept.Add(iKey, kContactCarried);
    }
    if (!bAnyEnded) return;
    if (bKeptAll)
    {
        oSensorContacts = oKept;
        return;
    }
    // Without the room for a second table the ended ones go one by one.
    for (uint32 i = 0; i < oSensorContacts.GetCount();)
    {
        if (oSensorContacts.GetAt(i) == kContactGone)
            oSensorContacts.RemoveAt(i);
        else
            i++;
    }
}

//------------------------------------------------------------------------------
// Ray picks
//------------------------------------------------------------------------------
bool Scene::PickSensor(const Ray3& oRay, uint8 iLow, uint8 iHigh, Object*& pObject, float& fDistance,
                       uint8& iSensorID)
{
    pObject = nullptr;
    fDistance = Math::kMaxFloat;
    iSensorID = 0;
    SceneObjectIterator it(this);
    for (Object* p = it.GetFirstObject(Object::kTypeSensor); p; p = it.GetNextObject())
    {
        if (!p->IsActive()) continue;
        if (p->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty) p->UpdateBoundingVolumes();
        // Ray3 answers squared distances.
        float fSquared = 0.0f;
        if (!oRay.Intersect(p->GetBoundingSphere(), fSquared) || std::sqrt(fSquared) >= fDistance) continue;
        const Side o(p);
        if (!o.pSensors) continue;
        // The segment in the object's frame, for its boxes.
        Ray3 oLocal;
        oLocal.oOrigin = o.oFrame.ToLocal(oRay.oOrigin);
        oLocal.oEnd = o.oFrame.ToLocal(oRay.oEnd);
        for (uint32 i = 0; i < o.pSensors->GetSensorCount(); i++)
        {
            const Sensor& s = o.pSensors->GetSensorAt(i);
            if (!IsTested(s) || s.iID < iLow || s.iID > iHigh) continue;
            bool bHit = false;
            if (s.iShape == kObjectSensorShapeTypeSphere)
                bHit = oRay.Intersect(o.pSensors->GetSensorSphereAt(i), fSquared);
            else if (s.iShape == kObjectSensorShapeTypeBox)
                bHit = oLocal.Intersect(o.pSensors->GetSensorLocalBoxScaledAt(i), fSquared);
            if (!bHit || std::sqrt(fSquared) >= fDistance) continue;
            pObject = p;
            fDistance = std::sqrt(fSquared);
            iSensorID = s.iID;
        }
    }
    return pObject != nullptr;
}

bool Scene::GetFirstHitSensorObject(const Ray3& oRay, Object*& pObject, float& fDistance, uint8& iSensorID)
{
    return PickSensor(oRay, 0, 0xFF, pObject, fDistance, iSensorID);
}

bool Scene::GetFirstHitSensorObjectWithID(const Ray3& oRay, Object*& pObject, float& fDistance, uint8 iSensorID)
{
    uint8 iFound = 0;
    return PickSensor(oRay, iSensorID, iSensorID, pObject, fDistance, iFound);
}

bool Scene::GetFirstHitSensorObjectWithIDInRange(const Ray3& oRay, Object*& pObject, float& fDistance,
                                                 uint8& iSensorID, uint8 iLow, uint8 iHigh)
{
    return PickSensor(oRay, iLow, iHigh, pObject, fDistance, iSensorID);
}

} // namespace EngineCore
} // namespace Torvane
