//------------------------------------------------------------------------------
// Dynamics controller: the object record's section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Torvane
{
namespace EngineCore
{

bool DYNController::Load(File& oFile, uint8)
{
    oFile.BeginReadSection();
    oFile.EndReadSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
