//------------------------------------------------------------------------------
// The camera part of an object (type bit 0x1): what a scene is drawn through.
//
// So far it marks the object as a camera; the projection settings come with
// the renderer.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectCameraAttributes : public ObjectAttributes
{
};

} // namespace EngineCore
} // namespace Torvane
