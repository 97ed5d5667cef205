//------------------------------------------------------------------------------
// The occluder part of an object (type bit 0x40): triangles in the object's
// local space describing a hidden occluding surface, and their local box.
// The part keeps, copies, loads and saves them and gives the object its box;
// the editor draws them.
//
// Section: uint32 triangle count, then per triangle its corners a, b, c as
// three Vector3 (float32 x, y, z). Loading appends to the triangles present.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectOccluderAttributes : public ObjectAttributes
{
public:
    struct Triangle
    {
        Vector3 a, b, c;
    };
    // Three corners of three float32 each.
    static const uint32 kTriangleFileSize = 36;

    ObjectOccluderAttributes() {}
    ~ObjectOccluderAttributes() override {}

    // Appends the triangle; when the list cannot grow it is not added. The
    // local box is left as it is until ComputeLocalBoundingBox.
    void AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c);
    // All six zero without triangles; else the box of every corner.
    void ComputeLocalBoundingBox();

    uint32 GetTriangleCount() const { return aTriangles.GetCount(); }
    const Triangle& GetTriangleAt(uint32 i) const { return aTriangles[i]; }
    const Box& GetLocalBoundingBox() const { return oLocalBox; }

    // Empties the list, then takes the source's triangles and local box when
    // it has an occluder; without one the local box stays. True.
    bool Copy(const Object* pSource) override;
    // The section; a count the section's bytes cannot hold fails the load
    // with an error and adds nothing.
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;
    // The local box's eight corners in global space; false (and a zero box)
    // while the local box is all zero.
    bool ComputeBoundingBox(Box& oBox) const override;

private:
    Array<Triangle> aTriangles;
    Box oLocalBox;
};

} // namespace EngineCore
} // namespace Torvane
