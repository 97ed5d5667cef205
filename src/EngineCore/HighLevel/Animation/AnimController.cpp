//------------------------------------------------------------------------------
// Animation controller: frame, references and the object record's section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Animation/AnimController.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Torvane
{
namespace EngineCore
{

bool AnimController::RunOneFrame(float, Object*, bool)
{
    // Without a bank nothing moves.
    return true;
}

bool AnimController::SearchReferencedResources(Resource::Type, Array<ResourceRef>&, bool)
{
    return false;
}

bool AnimController::Load(File& oFile, uint8)
{
    oFile.BeginReadSection();
    oFile.EndReadSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
