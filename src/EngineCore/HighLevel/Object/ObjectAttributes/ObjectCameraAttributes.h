//------------------------------------------------------------------------------
// The camera part of an object (type bit 0x1): what a scene is drawn through.
//
// So far it marks the object as a camera; the projection settings and the
// camera's section of the object record come with the renderer. A camera
// never adds to its object's bounding box.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectCameraAttributes : public ObjectAttributes
{
public:
    // Passes over the section.
    bool Load(File& oFile, uint8 /*iVersion*/) override
    {
        oFile.BeginReadSection();
        oFile.EndReadSection();
        return true;
    }
    // Nothing is written until the section's contents exist.
    bool Save(File& /*oFile*/) override { return false; }
    bool ComputeBoundingBox(Box& /*oBox*/) const override { return false; }
};

} // namespace EngineCore
} // namespace Torvane
