//------------------------------------------------------------------------------
// Occluder parts: triangles, their box, the section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributesSection.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

// Keeps a list of local-space triangles and a cached local box around them, and turns that box
// into a global one on request. Adding a triangle does not touch the cached box, so a caller that
// adds triangles must recompute it afterwards, as loading does. The global box is derived from the
// cached box alone, not from the triangles.
void ObjectOccluderAttributes::AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c)
{
    aTriangles.Add(Triangle{a, b, c});
}

void ObjectOccluderAttributes::ComputeLocalBoundingBox()
{
    if (aTriangles.IsEmpty())
    {
        oLocalBox = Box();
        return;
    }
    // Seeded with a real corner: extending the all-zero default box would pull the origin into it.
    oLocalBox = Box(aTriangles[0].a, aTriangles[0].a);
    for (uint32 i = 0; i < aTriangles.GetCount(); i++)
    {
        oLocalBox.Extend(aTriangles[i].a);
        oLocalBox.Extend(aTriangles[i].b);
        oLocalBox.Extend(aTriangles[i].c);
    }
}

bool ObjectOccluderAttributes::Copy(const Object* pSourceObject)
{
    // Emptied before the source is looked up, so a source without an occluder leaves no triangles.
    aTriangles.RemoveAll(true);
    const ObjectOccluderAttributes* pSource =
        pSourceObject ? static_cast<const ObjectOccluderAttributes*>(pSourceObject->GetAttributes(Object::kTypeOccluder))
                      : nullptr;
    if (!pSource) return true;
    aTriangles.Reserve(pSource->aTriangles.GetCount());
    for (uint32 i = 0; i < pSource->aTriangles.GetCount(); i++) aTriangles.Add(pSource->aTriangles[i]);
    oLocalBox = pSource->oLocalBox;
    return true;
}

bool ObjectOccluderAttributes::Load(File& oFile, uint8)
{
    ObjectAttributesSection oSection(oFile);
    uint32 iCount = 0;
    oFile >> iCount;
    const uint32 iRoom = oSection.BytesLeft();
    // Dividing the room avoids the overflow that multiplying a huge count by 36 could cause. With
    // 80 bytes left, 80 / 36 allows 2 triangles and a count of 3 is refused before anything is
    // reserved.
    if (oSection.Overran() || iCount > iRoom / kTriangleFileSize)
    {
        if (oSection.Close("occluder"))
            Log::ErrorF(Log::kCategoryLoadSave, "Occluder section holds %u triangles in %u bytes", iCount, iRoom);
        return false;
    }
    aTriangles.Reserve(aTriangles.GetCount() + iCount);
    for (uint32 i = 0; i < iCount; i++)
    {
        Vector3 a, b, c;
        oFile >> a >> b >> c;
        AddTriangle(a, b, c);
    }
    oSection.Close("occluder");
    // Covers the triangles present before the load as well as the new ones.
    ComputeLocalBoundingBox();
    return true;
}

bool ObjectOccluderAttributes::Save(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << aTriangles.GetCount();
    for (uint32 i = 0; i < aTriangles.GetCount(); i++)
        oFile << aTriangles[i].a << aTriangles[i].b << aTriangles[i].c;
    oFile.EndWriteSection();
    return true;
}

bool ObjectOccluderAttributes::ComputeBoundingBox(Box& oBox) const
{
    if (oLocalBox.IsNull())
    {
        oBox = Box();
        return false;
    }
    const Transform& oTransform = pOwner->GetTransform();
    for (uint32 i = 0; i < 8; i++)
    {
        // Bits 0, 1 and 2 of i pick maximum or minimum for x, y and z: i = 5 gives max x, min y,
        // max z. Eight corners are needed because under rotation the two extreme ones no longer
        // bound the box.
        Vector3 v((i & 1) ? oLocalBox.oMax.x : oLocalBox.oMin.x, (i & 2) ? oLocalBox.oMax.y : oLocalBox.oMin.y,
                  (i & 4) ? oLocalBox.oMax.z : oLocalBox.oMin.z);
        oTransform.LocalToGlobal(v, true, true, true, false);
        if (i == 0)
            oBox = Box(v, v);
        else
            oBox.Extend(v);
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
